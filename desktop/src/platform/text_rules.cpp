#include "platform/text_rules.hpp"

#include <cstdint>

namespace vorna::platform {

namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// Decodes the sequence at `i`. Answers its length and code point, or the length
// of the maximal ill-formed part (at least 1) with `ok` false.
struct Step {
  std::size_t length;
  char32_t code;
  bool ok;
};

Step decode_at(std::string_view s, std::size_t i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = byte(i);
  if (c < 0x80) return {1, c, true};
  std::size_t length;
  unsigned char low = 0x80, high = 0xBF;
  char32_t code;
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
    code = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    code = c & 0x0F;
    if (c == 0xE0) low = 0xA0;
    if (c == 0xED) high = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    code = c & 0x07;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;
  } else {
    return {1, 0, false};
  }
  for (std::size_t k = 1; k < length; ++k) {
    if (i + k >= s.size()) return {k, 0, false};
    unsigned char next = byte(i + k);
    if (next < low || next > high) return {k, 0, false};
    low = 0x80;
    high = 0xBF;
    code = (code << 6) | (next & 0x3F);
  }
  return {length, code, true};
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    Step step = decode_at(bytes, i);
    if (!step.ok) return false;
    i += step.length;
  }
  return true;
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    Step step = decode_at(bytes, i);
    if (step.ok)
      out.append(bytes.substr(i, step.length));
    else
      out.append(replacement);
    i += step.length;
  }
  return out;
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = text.size(), end = 0;
  for (std::size_t i = 0; i < text.size();) {
    Step step = decode_at(text, i);
    if (!(step.ok && is_white_space(step.code))) {
      if (begin == text.size()) begin = i;
      end = i + step.length;
    }
    i += step.length;
  }
  if (begin >= end) return {};
  return text.substr(begin, end - begin);
}

std::optional<std::string_view> first_line(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::string_view line = text.substr(0, text.find('\n'));
  if (line.size() < text.size() && !line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

std::optional<std::string> first_line_answer(std::string_view output) {
  std::string text = lossy_utf8(output);
  auto line = first_line(text);
  if (!line) return std::nullopt;
  std::string_view trimmed = trim_white_space(*line);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::optional<std::string> whole_output_answer(std::string_view output) {
  std::string text = lossy_utf8(output);
  std::string_view trimmed = trim_white_space(text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace vorna::platform
