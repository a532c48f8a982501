#include "common/text.hpp"

#include <cstring>

namespace vorna {

std::string percent_encode(std::string_view piece) {
  static constexpr char hex[] = "0123456789ABCDEF";
  // A piece that is exactly "." or ".." would be read as a dot segment and move
  // the request to another path; written encoded it stays one plain segment.
  if (piece == "." || piece == "..") return piece == "." ? "%2E" : "%2E%2E";
  std::string out;
  out.reserve(piece.size());
  for (unsigned char c : piece) {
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

std::string os_error_text(int code) {
  char buffer[256];
  // GNU strerror_r returns the message (possibly a static string), not an int.
  const char* message = strerror_r(code, buffer, sizeof buffer);
  return std::string(message) + " (os error " + std::to_string(code) + ")";
}

std::string os_error_text(const std::error_code& code) {
  if (code.category() == std::system_category() || code.category() == std::generic_category())
    return os_error_text(code.value());
  return code.message();
}

}  // namespace vorna
