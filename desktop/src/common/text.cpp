/*
 * Percent-encodes and decodes URL pieces, checks and repairs UTF-8, trims Unicode white space, and
 * turns a caught exception into error text. decode_at is the one UTF-8 reader: utf8_valid,
 * utf8_lossy and trim_white_space each walk the bytes by the length it answers, so all three agree
 * on where a sequence ends and what is ill-formed.
 */
#include "common/text.hpp"

#include <cstdint>
#include <cstring>
#include <utility>

namespace vorna {

std::string percent_encode(std::string_view piece) {
  static constexpr char hex[] = "0123456789ABCDEF";
  // A piece that is exactly "." or ".." would be read as a dot segment and move
  // the request to another path; written encoded it stays one plain segment.
  if (piece == "." || piece == "..") return piece == "." ? "%2E" : "%2E%2E";
  std::string out;
  out.reserve(piece.size());
  for (unsigned char c : piece) {
    // Only RFC 3986 unreserved bytes pass as they are; every other byte, UTF-8 bytes included,
    // becomes %XX in upper-case hex, e.g. a space 0x20 gives "%20" and 0xE9 gives "%E9".
    bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 0xF]);
    }
  }
  return out;
}

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A '%' without two hex digits after it is kept as it is, so "100%" and "%zz" come back
    // unchanged, while "a%2fb" gives "a/b".
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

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
  // low and high bound only the second byte: E0 needs A0 or more (no overlong form), ED at most 9F
  // (no surrogates), F0 at least 90 and F4 at most 8F (nothing above U+10FFFF). Later bytes take
  // 80..BF again.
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
    // Stray continuation bytes, the overlong leads C0 and C1, and F5 and up fail on their own
    // byte.
    return {1, 0, false};
  }
  for (std::size_t k = 1; k < length; ++k) {
    // The failure length k counts the bytes read so far, so a truncated E2 82 at the end gives one
    // U+FFFD, not two.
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

bool utf8_valid(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    Step step = decode_at(bytes, i);
    if (!step.ok) return false;
    i += step.length;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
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
    // Ill-formed bytes count as text, not white space. Empty or all-white input leaves begin at
    // size and end at 0, giving an empty view.
    if (!(step.ok && is_white_space(step.code))) {
      if (begin == text.size()) begin = i;
      end = i + step.length;
    }
    i += step.length;
  }
  if (begin >= end) return {};
  return text.substr(begin, end - begin);
}

std::string thrown_failure_text(std::exception_ptr error) {
  try {
    std::rethrow_exception(std::move(error));
  } catch (const std::exception& e) {
    return std::string("command failed: ") + e.what();
  } catch (...) {
    return "command failed";
  }
}

}  // namespace vorna
