/*
 * Converts one key of a page call's argument object into a typed value or into the complete
 * rejection text. Each `read` specialisation pairs `required` or `optional` with one converter:
 * `text`, `texts`, `integer<T>`, or a pass-through for `Json`. `required` refuses an absent key,
 * while `optional` treats absent and null both as not given. The converters name the offending
 * value through `describe`. A string port therefore yields "invalid args `port` for command `c`:
 * invalid type: string \"8787\", expected u16".
 */
#include "common/args.hpp"

#include <limits>
#include <type_traits>

namespace vorna::args {
namespace {

// How the JSON reader describes the value it found, e.g. "string \"8787\"" or
// "floating point `12.5`".
std::string describe(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::string:
      // `dump` keeps the quotes and escapes of the string.
      return "string " + v.dump();
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer `" + v.dump() + "`";
    case Json::value_t::number_float: {
      std::string text = v.dump();
      // Adds ".0" when the dump shows neither point nor exponent, so that a float is never
      // described like an integer: 12 becomes `12.0`.
      if (text.find_first_of(".eE") == std::string::npos) text += ".0";
      return "floating point `" + text + "`";
    }
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

std::string invalid_type(const Json& v, std::string_view expected) {
  return "invalid type: " + describe(v) + ", expected " + std::string(expected);
}

std::string invalid_value(const Json& v, std::string_view expected) {
  return "invalid value: " + describe(v) + ", expected " + std::string(expected);
}

// The reason repeats key and command, for example "invalid args `port` for command `c`: command c
// missing required key port".
std::string missing(std::string_view key, std::string_view command) {
  return invalid_args(key, command, "command " + std::string(command) + " missing required key " + std::string(key));
}

const Json* find(const Json& args, std::string_view key) {
  // Arguments that are not an object, such as an array or null, have no keys. Required keys then
  // report missing, and optional ones read as not given.
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  return it == args.end() ? nullptr : &*it;
}

// Integers only when written without fraction or exponent: the reader keeps
// those as integer kinds, everything else is a float.
template <class T>
[[nodiscard]] Read<T> integer(const Json& v, std::string_view key, std::string_view command) {
  // Only these two instantiations are used, and the name appears only in messages.
  constexpr std::string_view expected = std::is_same_v<T, std::uint16_t> ? "u16" : "i64";
  // Non-negative integers arrive as the unsigned kind, so only the upper bound is checked. For
  // example, 70000 for a u16 exceeds 65535 and is an invalid value.
  if (v.is_number_unsigned()) {
    auto n = v.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
      return std::unexpected(invalid_args(key, command, invalid_value(v, expected)));
    return static_cast<T>(n);
  }
  if (v.is_number_integer()) {
    auto n = v.get<std::int64_t>();
    // Negative values arrive here: -1 for a u16 falls below the minimum of 0. The `n > 0` guard
    // keeps a negative `n` out of the unsigned comparison, where it would wrap.
    if (n < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
        (n > 0 && static_cast<std::uint64_t>(n) > static_cast<std::uint64_t>(std::numeric_limits<T>::max())))
      return std::unexpected(invalid_args(key, command, invalid_value(v, expected)));
    return static_cast<T>(n);
  }
  // Floats, strings, booleans, null and containers all end here. For a u16, 12.5 gives "invalid
  // type: floating point `12.5`, expected u16".
  return std::unexpected(invalid_args(key, command, invalid_type(v, expected)));
}

[[nodiscard]] Read<std::string> text(const Json& v, std::string_view key, std::string_view command) {
  if (!v.is_string()) return std::unexpected(invalid_args(key, command, invalid_type(v, "a string")));
  return v.get<std::string>();
}

[[nodiscard]] Read<std::vector<std::string>> texts(const Json& v, std::string_view key, std::string_view command) {
  if (!v.is_array()) return std::unexpected(invalid_args(key, command, invalid_type(v, "a sequence")));
  std::vector<std::string> out;
  out.reserve(v.size());
  for (const Json& item : v) {
    auto one = text(item, key, command);
    // The first element that is not a string rejects the whole array. The message names the
    // array's key, not the element's position.
    if (!one) return std::unexpected(one.error());
    out.push_back(std::move(*one));
  }
  return out;
}

// A key the command needs: missing is refused, anything else converted.
template <class Convert>
[[nodiscard]] auto required(const Json& args, std::string_view key, std::string_view command, Convert convert)
    -> decltype(convert(args, key, command)) {
  const Json* v = find(args, key);
  // A key that is present but null still reaches the converter. A required text set to null is
  // therefore refused as "invalid type: null, expected a string".
  if (!v) return std::unexpected(missing(key, command));
  return convert(*v, key, command);
}

// A key that may be absent or null (both: not given); anything else converted.
template <class Convert>
[[nodiscard]] auto optional(const Json& args, std::string_view key, std::string_view command, Convert convert)
    -> Read<std::optional<typename decltype(convert(args, key, command))::value_type>> {
  using T = typename decltype(convert(args, key, command))::value_type;
  const Json* v = find(args, key);
  // Absent and null both give an empty optional, so the page cannot tell the command apart from
  // the two.
  if (!v || v->is_null()) return std::optional<T>{};
  auto value = convert(*v, key, command);
  if (!value) return std::unexpected(value.error());
  return std::optional<T>{std::move(*value)};
}

}  // namespace

std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason) {
  std::string out = "invalid args `";
  out.append(key).append("` for command `").append(command).append("`: ").append(reason);
  return out;
}

template <>
[[nodiscard]] Read<std::string> read<std::string>(const Json& args, std::string_view key, std::string_view command) {
  return required(args, key, command, text);
}

template <>
[[nodiscard]] Read<std::optional<std::string>> read<std::optional<std::string>>(const Json& args, std::string_view key,
                                                                                std::string_view command) {
  return optional(args, key, command, text);
}

template <>
[[nodiscard]] Read<std::uint16_t> read<std::uint16_t>(const Json& args, std::string_view key,
                                                      std::string_view command) {
  return required(args, key, command, integer<std::uint16_t>);
}

template <>
[[nodiscard]] Read<std::optional<std::uint16_t>> read<std::optional<std::uint16_t>>(const Json& args,
                                                                                    std::string_view key,
                                                                                    std::string_view command) {
  return optional(args, key, command, integer<std::uint16_t>);
}

template <>
[[nodiscard]] Read<std::int64_t> read<std::int64_t>(const Json& args, std::string_view key, std::string_view command) {
  return required(args, key, command, integer<std::int64_t>);
}

template <>
[[nodiscard]] Read<std::vector<std::string>> read<std::vector<std::string>>(const Json& args, std::string_view key,
                                                                            std::string_view command) {
  return required(args, key, command, texts);
}

template <>
[[nodiscard]] Read<Json> read<Json>(const Json& args, std::string_view key, std::string_view command) {
  // Any present value is accepted as it is, null included. Only an absent key is refused.
  return required(args, key, command, [](const Json& v, std::string_view, std::string_view) { return Read<Json>(v); });
}

}  // namespace vorna::args
