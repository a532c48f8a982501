#pragma once
// The values shared between the shell, deep-link intake and the commands. Each
// value has a lock of its own; no operation takes two of them.
#include <mutex>
#include <string>
#include <vector>

#include "workspace/workspace.hpp"

namespace vorna {

struct ChannelState {
  static constexpr const char* type_name = "vorna_desktop_lib::ChannelState";

  // The recorded chat session, which the next start stops, and the port of the
  // last session started.
  workspace::ChannelSession session;
};

struct PendingDeepLinks {
  static constexpr const char* type_name = "vorna_desktop_lib::PendingDeepLinks";

  std::mutex mutex;
  std::vector<std::string> urls;  // accepted links not yet taken by the page, oldest first
};

}  // namespace vorna
