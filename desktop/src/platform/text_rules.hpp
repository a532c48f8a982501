#pragma once
// Text rules for what the system hands us: file names, probe output, file
// content. Pure functions, the same on every platform.
#include <optional>
#include <string>
#include <string_view>

#include "common/text.hpp"

namespace vorna::platform {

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
