#pragma once
// Text rules for what the system hands us: file names, probe output, file
// content. Pure functions, the same on every platform.
#include <optional>
#include <string>
#include <string_view>

namespace vorna::platform {

// True when `bytes` is well-formed UTF-8 (no surrogates, no overlong forms).
bool is_valid_utf8(std::string_view bytes);

// `bytes` as UTF-8 text, each maximal ill-formed part replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// `text` (valid UTF-8) without the characters of the Unicode White_Space
// property at both ends.
std::string_view trim_white_space(std::string_view text);

// The first line of `text`: up to the first line feed, without it and without
// one carriage return just before it. Empty text has no first line.
std::optional<std::string_view> first_line(std::string_view text);

// A program-path search's answer from its output: the first line, decoded
// lossily and trimmed, when that is not empty.
std::optional<std::string> first_line_answer(std::string_view output);

// A shell's answer from its output: the whole output, decoded lossily and
// trimmed, when that is not empty.
std::optional<std::string> whole_output_answer(std::string_view output);

}  // namespace vorna::platform
