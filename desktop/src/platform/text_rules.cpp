/*
 * Turns what the system hands back into optional answers: output is decoded lossily, cut at its
 * first line feed or taken whole, trimmed, and gives nothing when empty.
 */
#include "platform/text_rules.hpp"

#include "common/text.hpp"

namespace vorna::platform {

std::optional<std::string_view> first_line(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::string_view line = text.substr(0, text.find('\n'));
  // The carriage return is dropped only when a line feed follows it: for "ab\r\n" the line is
  // "ab", while a lone "ab\r" stays as it is.
  if (line.size() < text.size() && !line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

std::optional<std::string> first_line_answer(std::string_view output) {
  std::string text = utf8_lossy(output);
  auto line = first_line(text);
  if (!line) return std::nullopt;
  std::string_view trimmed = trim_white_space(*line);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::optional<std::string> whole_output_answer(std::string_view output) {
  std::string text = utf8_lossy(output);
  std::string_view trimmed = trim_white_space(text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace vorna::platform
