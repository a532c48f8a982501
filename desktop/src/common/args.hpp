#pragma once
// Conversion of a page call's argument object into typed parameters.
//
// Each reader looks one key up and converts it; a failure is the complete
// rejection text the page receives:
//   invalid args `<key>` for command `<command>`: <reason>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"

namespace vorna::args {

template <class T>
using Read = std::expected<T, std::string>;

// The reader for each parameter type. Optional types accept null or an absent key.
template <class T>
[[nodiscard]] Read<T> read(const Json& args, std::string_view key, std::string_view command);

template <>
[[nodiscard]] Read<std::string> read<std::string>(const Json&, std::string_view, std::string_view);
template <>
[[nodiscard]] Read<std::optional<std::string>> read<std::optional<std::string>>(const Json&, std::string_view,
                                                                                std::string_view);
template <>
[[nodiscard]] Read<std::uint16_t> read<std::uint16_t>(const Json&, std::string_view, std::string_view);
template <>
[[nodiscard]] Read<std::optional<std::uint16_t>> read<std::optional<std::uint16_t>>(const Json&, std::string_view,
                                                                                    std::string_view);
template <>
[[nodiscard]] Read<std::int64_t> read<std::int64_t>(const Json&, std::string_view, std::string_view);
template <>
[[nodiscard]] Read<std::vector<std::string>> read<std::vector<std::string>>(const Json&, std::string_view,
                                                                            std::string_view);
template <>
[[nodiscard]] Read<Json> read<Json>(const Json&, std::string_view, std::string_view);

// "invalid args `key` for command `command`: reason"
std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason);

}  // namespace vorna::args
