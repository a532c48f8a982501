#pragma once
// The two values shared between the shell, deep-link intake and the commands.
// Each value has a lock of its own; no operation takes two of them.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "product/product.hpp"

namespace vorna {

struct ChannelState {
  static constexpr const char* type_name = "vorna_desktop_lib::ChannelState";

  std::mutex pid_mutex;
  std::optional<std::uint32_t> channel_pid;  // the running chat session: the id its launch answered
  std::mutex port_mutex;
  std::uint16_t channel_port = product::default_chat_port;  // port of the last session started
};

struct PendingDeepLinks {
  static constexpr const char* type_name = "vorna_desktop_lib::PendingDeepLinks";

  std::mutex mutex;
  std::vector<std::string> urls;  // accepted links not yet taken by the page, oldest first
};

}  // namespace vorna
