#pragma once
// The page-call message of the bridge, free of any toolkit. The bridge script
// sends one text per call: this launch's key, the command name as a JSON string
// and the arguments as a JSON text, each on a line of its own (JSON text never
// holds a raw line break). The name is read before the arguments, so a call
// whose arguments cannot be read is still answered, naming its command.
#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

#include "common/json.hpp"

namespace vorna::shell {

// The largest page message the bridge reads: a larger one is refused unread.
inline constexpr std::size_t max_page_message = 16 * 1024 * 1024;
// Arguments nested this many levels or deeper are refused (writing them out
// again recurses once per level).
inline constexpr int max_argument_depth = 128;

// A call to run.
struct PageCall {
  std::string name;
  Json args;
};
// A call of this launch that is answered with `text` and never runs.
struct RefusedCall {
  std::string text;
};
// Not a call of this launch (no key, another key, not our framing): no answer.
struct ForeignMessage {};

using PageMessage = std::variant<PageCall, RefusedCall, ForeignMessage>;

// Reads one page message. `key` is this launch's key.
PageMessage read_page_message(std::string_view text, std::string_view key);

}  // namespace vorna::shell
