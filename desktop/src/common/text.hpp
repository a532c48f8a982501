#pragma once
// Small text helpers: percent-encoding of inserted URL pieces and OS error texts.
#include <string>
#include <string_view>
#include <system_error>

namespace vorna {

// Writes every byte other than A-Z a-z 0-9 - . _ ~ as %XX (upper-case hex); a
// piece that is exactly "." or ".." has its dots encoded too, so that it stays
// one segment of the path it is inserted into.
std::string percent_encode(std::string_view piece);

// The operating system's message for an error code followed by " (os error N)".
std::string os_error_text(int code);
std::string os_error_text(const std::error_code& code);

}  // namespace vorna
