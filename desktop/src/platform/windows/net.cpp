#include <winsock2.h>
#include <ws2tcpip.h>

#include <mutex>

#include "platform/platform.hpp"

namespace vorna::platform {

bool loopback_port_open(std::uint16_t port) {
  static std::once_flag started;
  std::call_once(started, [] {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  });
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool connected = connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  closesocket(s);
  return connected;
}

// The system's per-connection counts (SIO_TCP_INFO) are not declared by the
// headers this build has; the callers then count what their library sees.
std::optional<SocketTraffic> socket_traffic(std::intptr_t) { return std::nullopt; }

bool close_socket(std::intptr_t socket) { return closesocket(static_cast<SOCKET>(socket)) == 0; }

}  // namespace vorna::platform
