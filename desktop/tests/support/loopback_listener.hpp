#pragma once
// A TCP socket listening on a free loopback port, for probes of "is anything
// listening there".
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace vorna::testing {

struct LoopbackSocket {
  int fd = -1;             // -1 when listening failed
  std::uint16_t port = 0;  // 0 when listening failed
};

// A TCP socket listening on a free port of 127.0.0.1.
inline LoopbackSocket listen_on_loopback(int backlog) {
  LoopbackSocket out;
  out.fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (out.fd < 0 || bind(out.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(out.fd, backlog) != 0 || getsockname(out.fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (out.fd >= 0) ::close(out.fd);
    return {};
  }
  out.port = ntohs(address.sin_port);
  return out;
}

class LoopbackListener {
 public:
  LoopbackListener() {
    LoopbackSocket socket = listen_on_loopback(4);
    fd_ = socket.fd;
    port_ = socket.port;
  }
  ~LoopbackListener() { close(); }
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  std::uint16_t port() const { return port_; }  // 0 when listening failed
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace vorna::testing
