#pragma once
// JSON values and command results shared by every module.
//
// nlohmann::json keeps object members in a std::map, so every object we write has
// its keys in ascending byte order, and a key parsed twice keeps its last value.
#include <concepts>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

namespace vorna {

using Json = nlohmann::json;

// What a command body computes: a JSON value, or the exact error text the page
// receives.
using Result = std::expected<Json, std::string>;

// A JSON text that is handed on as it is and never built as a value (a service
// answer, written out by rewrite_json). It is a type of its own so that it is
// never read as a value by mistake.
struct JsonText {
  std::string text;
};

// One answer to a call: a value, or a JSON text to be handed on unchanged.
// Write it out with append_json_text / json_text_of; json_value_of reads it.
class Answer {
 public:
  // Implicit both: a body's value or a service's text is an answer as it is.
  Answer() = default;  // null
  template <class T>
    requires(!std::same_as<std::remove_cvref_t<T>, Answer> && !std::same_as<std::remove_cvref_t<T>, JsonText> &&
             std::constructible_from<Json, T>)
  Answer(T&& value) : held_(std::in_place_type<Json>, std::forward<T>(value)) {}
  Answer(JsonText text) : held_(std::move(text)) {}

  // The value, or null when the answer is a text.
  const Json* value_if() const { return std::get_if<Json>(&held_); }
  // The text, or null when the answer is a value.
  const JsonText* text_if() const { return std::get_if<JsonText>(&held_); }

 private:
  std::variant<Json, JsonText> held_;
};

// Neither becomes a Json unread.
static_assert(!std::is_constructible_v<Json, const Answer&> && !std::is_constructible_v<Json, const JsonText&>);

// A call's answer, or the exact error text the page receives.
using AnswerResult = std::expected<Answer, std::string>;

// Takes one answer: of a page call (the bridge, a plugin or a command row), or
// of a service request. Each holder says on which thread it is called.
using Reply = std::function<void(AnswerResult)>;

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
// Json::dump escapes them.
std::optional<JsonText> rewrite_json(std::string_view text, int max_depth);

// The compact JSON text of a value (invalid UTF-8 in it replaced) or of an
// answer (a carried text unchanged).
std::string json_text_of(const Json& value);
std::string json_text_of(const Answer& answer);
void append_json_text(std::string& out, const Json& value);
void append_json_text(std::string& out, const Answer& answer);
// The answer's value: a carried text read back.
Json json_value_of(const Answer& answer);

}  // namespace vorna
