#pragma once
// JSON values and command results shared by every module.
//
// nlohmann::json keeps object members in a std::map, so every object we write has
// its keys in ascending byte order, and a key parsed twice keeps its last value.
#include <expected>
#include <string>

#include <nlohmann/json.hpp>

namespace vorna {

using Json = nlohmann::json;

// One command answer: a JSON value, or the exact error text the page receives.
using Result = std::expected<Json, std::string>;

inline std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }

// Parses exactly one JSON value (white space around it allowed, nothing else).
// Objects nested `max_depth` levels or deeper are refused when max_depth > 0.
std::optional<Json> parse_json_strict(std::string_view text, int max_depth = 0);

}  // namespace vorna
