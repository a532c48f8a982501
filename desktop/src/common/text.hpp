#pragma once
// Small text helpers: percent-encoding and decoding, lossy UTF-8 and the failure
// text of a thrown exception.
#include <exception>
#include <string>
#include <string_view>
#include <system_error>

namespace vorna {

// Writes every byte other than A-Z a-z 0-9 - . _ ~ as %XX (upper-case hex); a
// piece that is exactly "." or ".." has its dots encoded too, so that it stays
// one segment of the path it is inserted into.
std::string percent_encode(std::string_view piece);

// Decodes every "%" followed by two hexadecimal digits into its byte; any other
// "%" stays as written. The result may be invalid UTF-8.
std::string percent_decode(std::string_view text);

// `bytes` as UTF-8 text, each maximal invalid subpart replaced by U+FFFD (as the
// Encoding Standard's UTF-8 decoder does).
std::string utf8_lossy(std::string_view bytes);

// True when `bytes` is well-formed UTF-8 (no surrogates, no overlong forms,
// nothing above U+10FFFF).
bool utf8_valid(std::string_view bytes);

// `text` without the characters of the Unicode White_Space property at either
// end. A byte-order mark or a zero-width space is no white space.
std::string_view trim_white_space(std::string_view text);

// The answer to a call whose handler threw: "command failed: <what()>", or
// "command failed" for an exception that is no std::exception.
std::string thrown_failure_text(std::exception_ptr error);

}  // namespace vorna
