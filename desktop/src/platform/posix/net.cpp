/*
 * Reads a TCP socket's kernel byte counters through TCP_INFO, and closes sockets whose descriptors
 * are carried as integers.
 */
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/platform.hpp"

namespace vorna::platform {

std::optional<SocketTraffic> socket_traffic(std::intptr_t socket) {
  tcp_info info{};
  socklen_t length = sizeof info;
  if (getsockopt(static_cast<int>(socket), IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return std::nullopt;
  // Kernels older than 4.1 fill a shorter record without these counts.
  if (length < offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received) return std::nullopt;
  // The length check above also covers tcpi_bytes_acked, which the record lays out just before the
  // received count.
  return SocketTraffic{info.tcpi_bytes_received, info.tcpi_bytes_acked};
}

bool close_socket(std::intptr_t socket) { return close(static_cast<int>(socket)) == 0; }

}  // namespace vorna::platform
