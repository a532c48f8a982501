/*
 * Splits one bridge text into its key, command name and arguments lines and classifies it. A wrong
 * key or framing gives ForeignMessage; an unreadable name, oversize text or bad arguments give
 * RefusedCall; anything else gives a PageCall.
 */
#include "shell/bridge_message.hpp"

#include <algorithm>

namespace vorna::shell {
namespace {

std::string invalid_args(std::string_view name, std::string_view why) {
  return "invalid args for command `" + std::string(name) + "`: " + std::string(why);
}

// The arguments' JSON text, read with the depth bound (the reader stops at the
// first level too deep); the error says why not.
[[nodiscard]] std::expected<Json, std::string> read_args(std::string_view text) {
  auto value = read_json(text, max_argument_depth);
  if (value) return std::move(*value);
  // Depth is tested first and the reason text second, so a text that is too deep is reported as
  // such whatever else is wrong with it.
  if (value.error().too_deep)
    return std::unexpected("nested " + std::to_string(max_argument_depth) + " levels or deeper");
  if (value.error().reason.find("surrogate") != std::string::npos)
    return std::unexpected("a string holds a lone surrogate");
  return std::unexpected("not a JSON text");
}

}  // namespace

PageMessage read_page_message(std::string_view text, std::string_view key) {
  std::size_t key_end = text.find('\n');
  // The key line must match exactly, and an empty launch key matches nothing.
  if (key.empty() || key_end == std::string_view::npos || text.substr(0, key_end) != key) return ForeignMessage{};
  std::size_t name_end = text.find('\n', key_end + 1);
  if (name_end == std::string_view::npos) return ForeignMessage{};
  std::string_view name_text = text.substr(key_end + 1, name_end - key_end - 1);
  auto name_value = parse_json_strict(name_text);
  if (!name_value || !name_value->is_string())
    return RefusedCall{"invalid command name " + std::string(name_text.substr(0, 200))};
  std::string name = name_value->get<std::string>();
  // The size is checked only after the name is known, so the refusal can name the command; 16 MiB
  // shifted right by 20 prints as 16.
  if (text.size() > max_page_message)
    return RefusedCall{
        invalid_args(name, "the call is larger than " + std::to_string(max_page_message >> 20) + " MiB")};
  auto args = read_args(text.substr(name_end + 1));
  if (!args) return RefusedCall{invalid_args(name, args.error())};
  return PageCall{std::move(name), std::move(*args)};
}

}  // namespace vorna::shell
