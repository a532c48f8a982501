#pragma once
// A TLS server on a loopback port, with the test PKI's certificate, whose every
// connection runs a script of the test's own on a thread of its own: for answers
// an HTTP server library will not give (silence, trickles, endless bodies, very
// large request heads).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/ssl.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/local_service.hpp"
#include "support/loopback_listener.hpp"

namespace vorna::testing {

class ScriptedServer {
 public:
  class Connection {
   public:
    // The request head (through the blank line); empty when the client left first.
    std::string read_head() {
      std::string head;
      char buffer[16384];
      while (head.find("\r\n\r\n") == std::string::npos) {
        int got = SSL_read(ssl_, buffer, sizeof buffer);
        if (got <= 0) return {};
        head.append(buffer, static_cast<std::size_t>(got));
      }
      server_.heads_.fetch_add(1);
      return head.substr(0, head.find("\r\n\r\n") + 4);
    }
    // False once the client is gone or the server stops.
    bool write(std::string_view data) {
      return !server_.stopping_ &&
             SSL_write(ssl_, data.data(), static_cast<int>(data.size())) == static_cast<int>(data.size());
    }
    // Sleeps `time`; false when the server stops meanwhile.
    bool pause(std::chrono::milliseconds time) {
      auto until = std::chrono::steady_clock::now() + time;
      while (!server_.stopping_ && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      return !server_.stopping_;
    }
    // Says nothing more until the server stops.
    void hold() {
      while (pause(std::chrono::seconds(1))) {
      }
    }

   private:
    friend class ScriptedServer;
    Connection(ScriptedServer& server, SSL* ssl) : server_(server), ssl_(ssl) {}
    ScriptedServer& server_;
    SSL* ssl_;
  };
  using Script = std::function<void(Connection&)>;

  // With `tls` false, connections are accepted and never spoken to (not even the
  // TLS handshake); the script is not run.
  explicit ScriptedServer(Script script, bool tls = true) : script_(std::move(script)), tls_(tls) {
    ::signal(SIGPIPE, SIG_IGN);  // a client that leaves must not end the test
    ctx_ = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(ctx_, TestPki::instance().server_cert);
    SSL_CTX_use_PrivateKey(ctx_, TestPki::instance().server_key);
    const LoopbackSocket socket = listen_on_loopback(64);
    if (socket.fd < 0) throw std::runtime_error("cannot start the scripted server");
    listener_ = socket.fd;
    port_ = socket.port;
    acceptor_ = std::thread([this] { accept_loop(); });
  }
  ~ScriptedServer() {
    stopping_ = true;
    acceptor_.join();
    {
      std::lock_guard lock(mutex_);
      for (int fd : clients_) ::shutdown(fd, SHUT_RDWR);
    }
    for (auto& t : threads_) t.join();
    for (int fd : clients_) ::close(fd);
    ::close(listener_);
    SSL_CTX_free(ctx_);
  }
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  std::string origin() const { return "https://127.0.0.1:" + std::to_string(port_); }
  int connections() const { return connections_; }
  int heads() const { return heads_; }

 private:
  void accept_loop() {
    while (!stopping_) {
      pollfd p{listener_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) continue;
      std::lock_guard lock(mutex_);
      clients_.push_back(fd);
      connections_.fetch_add(1);
      threads_.emplace_back([this, fd] { serve(fd); });
    }
  }

  void serve(int fd) {
    if (!tls_) return;
    SSL* ssl = SSL_new(ctx_);
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) == 1) {
      Connection connection(*this, ssl);
      script_(connection);
      SSL_shutdown(ssl);
    }
    SSL_free(ssl);
    ::shutdown(fd, SHUT_RDWR);
  }

  Script script_;
  bool tls_;
  SSL_CTX* ctx_ = nullptr;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0}, heads_{0};
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<int> clients_;
  std::vector<std::thread> threads_;
};

}  // namespace vorna::testing
