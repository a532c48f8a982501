#include <winsock2.h>
#include <ws2tcpip.h>

#include "platform/platform.hpp"

namespace vorna::platform {

// The system's per-connection counts (SIO_TCP_INFO) are not declared by the
// headers this build has; the callers then count what their library sees.
std::optional<SocketTraffic> socket_traffic(std::intptr_t) { return std::nullopt; }

bool close_socket(std::intptr_t socket) { return closesocket(static_cast<SOCKET>(socket)) == 0; }

}  // namespace vorna::platform
