#pragma once
// JSON values and command results shared by every module.
//
// nlohmann::json keeps object members in a std::map, so every object we write has
// its keys in ascending byte order, and a key parsed twice keeps its last value.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace vorna {

using Json = nlohmann::json;

// One command answer: a JSON value, or the exact error text the page receives.
using Result = std::expected<Json, std::string>;

// Takes one answer: of a page call (the bridge, a plugin or a command row), or
// of a service request. Each holder says on which thread it is called.
using Reply = std::function<void(Result)>;

inline std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }

// Why a text was not read as JSON.
struct JsonFailure {
  bool too_deep = false;  // an object or array reached the depth bound
  std::string reason;     // the reader's own message otherwise
};

// Reads exactly one JSON value (white space around it allowed, nothing else, no
// byte-order mark). With max_depth > 0, the first object or array nested
// `max_depth` levels deep stops the reader at once.
[[nodiscard]] std::expected<Json, JsonFailure> read_json(std::string_view text, int max_depth = 0);

// read_json without the reason.
std::optional<Json> parse_json_strict(std::string_view text, int max_depth = 0);

// Reads `text` as read_json does and writes it out again compactly, without
// building the value, so that a large text costs little more than its size: keys
// of every object in ascending byte order with the last of a repeated key kept,
// integers exact within 64 bits, other numbers as their shortest double-precision
// form (".0" added where it would read as an integer), and strings escaped as
// Json::dump escapes them. The result is a carried JSON text (below).
std::optional<Json> rewrite_json(std::string_view text, int max_depth);

// A JSON text carried inside a Json as it is, so that it is handed on without
// ever being built as a value. Every consumer that writes a Result out goes
// through json_text_of / append_json_text, which write it unchanged.
Json carried_json_text(std::vector<std::uint8_t> text);
bool is_carried_json_text(const Json& value);
// The compact JSON text of `value` (invalid UTF-8 in a built value replaced).
std::string json_text_of(const Json& value);
void append_json_text(std::string& out, const Json& value);
// The value itself: a carried text read back, anything else as it is.
Json json_value_of(const Json& value);

}  // namespace vorna
