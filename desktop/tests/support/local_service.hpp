/*
 * Runs an HTTPS server and a tunnelling proxy on loopback for tests. TestPki builds one throw-away
 * P-256 root per process, signs a server certificate with it, and keeps the root only as PEM text
 * for clients to trust. LocalService serves GET, POST and PATCH on any path from a background
 * thread. Each request is recorded under a mutex and answered by whatever responder the test
 * installed last. ConnectProxy accepts connections on a free loopback port, runs one thread per
 * connection, records each request line, and after a successful CONNECT relays bytes both ways.
 */
#pragma once
// A stand-in for the service in tests: a real HTTPS server on a loopback address
// with a certificate from a throw-away root authority made at start, which
// records every request it receives and answers as the test tells it. Also a
// minimal CONNECT proxy.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <httplib.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/env.hpp"
#include "support/files.hpp"
#include "support/loopback_listener.hpp"

namespace vorna::testing {

// Root authority and one server certificate valid for 127.0.0.1, 127.0.0.2 and localhost.
class TestPki {
 public:
  // A function-local static, so it is built once on first use, and that initialisation is
  // thread-safe; every server in the process then presents a certificate under the same root.
  static const TestPki& instance() {
    static const TestPki pki;
    return pki;
  }
  std::string ca_pem;
  X509* server_cert = nullptr;
  EVP_PKEY* server_key = nullptr;

  // TestPki owns the server certificate and key; the root's certificate and key never outlive the
  // constructor.
  ~TestPki() {
    X509_free(server_cert);
    EVP_PKEY_free(server_key);
  }
  TestPki(const TestPki&) = delete;
  TestPki& operator=(const TestPki&) = delete;

 private:
  // Order matters: the root is self-signed first, because the server certificate needs both the
  // root's key and its certificate as issuer. The root key is then freed, so nothing else can be
  // signed.
  TestPki() {
    // The root's key and certificate are needed only to sign the server's.
    EVP_PKEY* ca_key = EVP_EC_gen("P-256");
    X509* ca = make_cert(ca_key, ca_key, nullptr, "Vorna Test Root", true);
    server_key = EVP_EC_gen("P-256");
    server_cert = make_cert(server_key, ca_key, ca, "127.0.0.1", false);
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, ca);
    char* data = nullptr;
    // The memory BIO's data is not NUL-terminated, so it is copied by the returned length.
    long size = BIO_get_mem_data(bio, &data);
    ca_pem.assign(data, static_cast<std::size_t>(size));
    BIO_free(bio);
    X509_free(ca);
    EVP_PKEY_free(ca_key);
  }

  // Builds an extension from its text form and throws when the text does not parse; X509_add_ext
  // takes a copy, so the local one is freed.
  static void add_ext(X509* cert, X509V3_CTX* ctx, int nid, const char* value) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, ctx, nid, value);
    if (!ext) throw std::runtime_error("extension");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
  }

  // With `issuer` null the certificate is self-signed: its subject becomes its issuer name and it
  // is its own issuer in the extension context. The root is serial 1 and the server certificate
  // serial 2.
  static X509* make_cert(EVP_PKEY* key, EVP_PKEY* issuer_key, X509* issuer, const char* cn, bool ca) {
    static long serial = 1;
    X509* cert = X509_new();
    // The value 2 means X.509 version 3, which extensions require.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial++);
    // Valid from one hour before now until seven days after.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 7 * 86400);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
    X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer ? issuer : cert, cert, nullptr, nullptr, 0);
    if (ca) {
      add_ext(cert, &ctx, NID_basic_constraints, "critical,CA:TRUE");
      add_ext(cert, &ctx, NID_key_usage, "critical,keyCertSign,cRLSign");
      add_ext(cert, &ctx, NID_subject_key_identifier, "hash");
    } else {
      add_ext(cert, &ctx, NID_basic_constraints, "CA:FALSE");
      // Covers every host LocalService is expected to take, so either loopback address or
      // localhost verifies against the root.
      add_ext(cert, &ctx, NID_subject_alt_name, "IP:127.0.0.1,IP:127.0.0.2,DNS:localhost");
      add_ext(cert, &ctx, NID_ext_key_usage, "serverAuth");
      // "keyid" is copied from the issuer's subject key identifier, which the root adds for
      // exactly this.
      add_ext(cert, &ctx, NID_authority_key_identifier, "keyid");
    }
    X509_sign(cert, issuer_key, EVP_sha256());
    return cert;
  }
};

// One request as the server saw it.
struct Received {
  std::string method;
  std::string target;                                                    // path and query, as sent
  // Case-insensitive ordering, so header("content-type") also finds "Content-Type".
  std::multimap<std::string, std::string, httplib::detail::ci> headers;  // without httplib's own REMOTE_/LOCAL_ entries
  std::string body;

  // For a repeated header, multimap find may return any one of its values.
  std::optional<std::string> header(const std::string& name) const {
    auto it = headers.find(name);
    if (it == headers.end()) return std::nullopt;
    return it->second;
  }
  // Names in the map's case-insensitive order, lowercased, with repeated headers listed once per
  // value.
  std::vector<std::string> header_names() const {
    std::vector<std::string> names;
    for (const auto& [name, value] : headers) {
      std::string lower;
      for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      names.push_back(lower);
    }
    return names;
  }
};

// How the server answers: status, content type and body.
struct Answer {
  int status = 200;
  std::string body = R"({"ok":true})";
  std::string content_type = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;
  // Example: an 11-byte body announces a length of 111, so the client waits for 100 more bytes and
  // then sees the connection close.
  bool cut_short = false;  // announce more body than is sent, then close
};

class LocalService {
 public:
  // `host` must be one the server certificate names, or clients will reject it.
  explicit LocalService(std::string host = "127.0.0.1")
      : host_(std::move(host)), server_(TestPki::instance().server_cert, TestPki::instance().server_key) {
    auto handler = [this](const httplib::Request& req, httplib::Response& res) {
      Received got{req.method, req.target, {}, req.body};
      for (const auto& [name, value] : req.headers)
        if (!name.starts_with("REMOTE_") && !name.starts_with("LOCAL_")) got.headers.emplace(name, value);
      Answer answer;
      {
        // Recording and choosing the responder share one lock, so each request is answered by the
        // responder set at the moment it was recorded. The reply itself is built outside the lock.
        std::lock_guard lock(mutex_);
        received_.push_back(got);
        // With no responder set, every request gets a 200 with {"ok":true}.
        answer = responder_ ? responder_(got) : Answer{};
      }
      res.status = answer.status;
      for (const auto& [name, value] : answer.headers) res.set_header(name, value);
      if (answer.cut_short) {
        // The provider writes the whole body at offset 0 and returns false at the next offset,
        // which ends the stream before the announced length.
        res.set_content_provider(answer.body.size() + 100, answer.content_type,
                                 [body = answer.body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                   if (offset == 0) sink.write(body.data(), body.size());
                                   return offset == 0;
                                 });
      } else if (!answer.body.empty() || answer.status != 204) {
        res.set_content(answer.body, answer.content_type);
      }
    };
    // Matches every path, newlines included.
    const std::string any = R"([\s\S]*)";
    server_.Get(any, handler);
    server_.Post(any, handler);
    server_.Patch(any, handler);
    // Binding before the listener thread starts means port() is known as soon as the constructor
    // returns.
    port_ = server_.bind_to_any_port(host_);
    if (port_ <= 0) throw std::runtime_error("cannot bind the test server");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  // Stopping ends listen_after_bind, so the join cannot hang, and it happens before the members
  // the handler uses are destroyed.
  ~LocalService() {
    server_.stop();
    thread_.join();
  }

  std::string origin() const { return "https://" + host_ + ":" + std::to_string(port_); }
  int port() const { return port_; }

  void answer(std::function<Answer(const Received&)> responder) {
    std::lock_guard lock(mutex_);
    responder_ = std::move(responder);
  }
  // The fixed answer is copied into the responder and given to every request.
  void answer(Answer fixed) {
    answer([fixed](const Received&) { return fixed; });
  }
  std::vector<Received> received() const {
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  std::string host_;
  httplib::SSLServer server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<Received> received_;
  std::function<Answer(const Received&)> responder_;
};

// An HTTP proxy that only tunnels (CONNECT), recording each tunnel's target.
class ConnectProxy {
 public:
  ConnectProxy() {
    const LoopbackSocket socket = listen_on_loopback(16);
    if (socket.fd < 0) throw std::runtime_error("cannot start the proxy");
    listener_ = socket.fd;
    port_ = socket.port;
    thread_ = std::thread([this] { accept_loop(); });
  }
  // Shutting the socket down wakes the blocked accept. Each tunnel join then waits until that
  // tunnel's pump sees one side close.
  ~ConnectProxy() {
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    thread_.join();
    for (auto& t : tunnels_) t.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<std::string> targets() const {
    std::lock_guard lock(mutex_);
    return targets_;
  }

 private:
  // Only this thread adds to tunnels_, and the destructor reads the vector only after joining it.
  void accept_loop() {
    while (!stopping_) {
      int client = ::accept(listener_, nullptr, nullptr);
      if (client < 0) return;
      tunnels_.emplace_back([this, client] { tunnel(client); });
    }
  }

  // The head is read one byte at a time so no tunnelled bytes after the blank line are consumed.
  void tunnel(int client) {
    std::string head;
    char c;
    while (head.find("\r\n\r\n") == std::string::npos && ::read(client, &c, 1) == 1) head += c;
    // "CONNECT host:port HTTP/1.1"
    std::size_t a = head.find(' '), b = head.find(' ', a + 1);
    std::string target = a == std::string::npos || b == std::string::npos ? "" : head.substr(a + 1, b - a - 1);
    {
      std::lock_guard lock(mutex_);
      targets_.push_back(head.substr(0, a) + " " + target);
    }
    std::size_t colon = target.rfind(':');
    int upstream = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // Only IPv4 literal targets are reached; a host name such as localhost fails inet_pton and
    // gets a 502.
    bool ok = head.starts_with("CONNECT ") && colon != std::string::npos &&
              ::inet_pton(AF_INET, target.substr(0, colon).c_str(), &addr.sin_addr) == 1;
    if (ok) {
      addr.sin_port = htons(static_cast<uint16_t>(std::stoi(target.substr(colon + 1))));
      ok = ::connect(upstream, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    std::string reply = ok ? "HTTP/1.1 200 Connection established\r\n\r\n" : "HTTP/1.1 502 Bad Gateway\r\n\r\n";
    (void)!::write(client, reply.data(), reply.size());
    if (ok) pump(client, upstream);
    ::close(upstream);
    ::close(client);
  }

  // Copies whichever side is readable to the other side. It returns when either side closes or
  // errors, or a write is short, and the caller then closes both sockets.
  static void pump(int a, int b) {
    pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
    char buffer[16384];
    for (;;) {
      if (::poll(fds, 2, -1) <= 0) return;
      for (int i = 0; i < 2; ++i) {
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
        if (got <= 0) return;
        if (::write(fds[1 - i].fd, buffer, static_cast<std::size_t>(got)) != got) return;
      }
    }
  }

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  std::vector<std::thread> tunnels_;
  mutable std::mutex mutex_;
  std::vector<std::string> targets_;
};

}  // namespace vorna::testing
