"""A stand-in for the Vorna service over HTTPS on 127.0.0.1.

Usage: service.py <port> <certificate> <key> <answers.json> <log>
answers.json maps a request path (with its query) to the JSON answer; other
paths get 404 {"error": "Not found"}. Every request is one JSON line in the log:
method, path, authorization. Prints "ready" once it listens."""
import json
import ssl
import sys
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

port, cert, key, answers_path, log_path = sys.argv[1:6]
with open(answers_path, encoding="utf-8") as f:
    ANSWERS = json.load(f)


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def answer(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length).decode("utf-8", "replace") if length else None
        with open(log_path, "a", encoding="utf-8") as log:
            log.write(json.dumps({"method": self.command, "path": self.path,
                                  "authorization": self.headers.get("Authorization"), "body": body}) + "\n")
        found = self.path in ANSWERS
        data = json.dumps(ANSWERS[self.path] if found else {"error": "Not found"}).encode()
        self.send_response(200 if found else 404)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    do_GET = do_POST = do_PATCH = answer

    def log_message(self, *args):
        pass


server = ThreadingHTTPServer(("127.0.0.1", int(port)), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print("ready", flush=True)
server.serve_forever()
