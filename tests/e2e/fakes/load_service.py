"""A stand-in for the Vorna service that misbehaves under load, over HTTPS on
127.0.0.1.

Usage: load_service.py <port> <certificate> <key>
A device-code poll with the code "hold" is read and never answered; one with
"large" gets a JSON array of 8,336,000 zeros (~15.9 MiB); anything else gets
404 {"error": "Not found"}. Prints "ready" once it listens."""
import ssl
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

port, cert, key = sys.argv[1:4]
LARGE = ("[" + ",".join(["0"] * 8_336_000) + "]").encode()
NEVER = threading.Event()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_GET(self):
        if self.path.endswith("?code=hold"):
            NEVER.wait()
            return
        large = self.path.endswith("?code=large")
        data = LARGE if large else b'{"error":"Not found"}'
        self.send_response(200 if large else 404)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def log_message(self, *args):
        pass


class Server(ThreadingHTTPServer):
    daemon_threads = True
    request_queue_size = 256


server = Server(("127.0.0.1", int(port)), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print("ready", flush=True)
server.serve_forever()
