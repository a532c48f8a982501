// International domain names on Windows: the system's own IDNA conversion,
// which stands in for ICU in the URL parser of this build.
#include <windows.h>

#include "common/system_idna.hpp"
#include "platform/windows/win_text.hpp"

namespace vorna::platform {

std::optional<std::string> system_idna_to_ascii(std::string_view domain) {
  if (domain.empty() || domain.size() > 0x7FFFFFFF / 2) return std::nullopt;
  const std::wstring wide = windows::wide(domain);  // what is not UTF-8 becomes U+FFFD
  const int chars = static_cast<int>(wide.size());
  const int length = IdnToAscii(0, wide.data(), chars, nullptr, 0);
  if (length <= 0) return std::nullopt;
  std::wstring ascii(static_cast<std::size_t>(length), L'\0');
  if (IdnToAscii(0, wide.data(), chars, ascii.data(), length) != length) return std::nullopt;
  return windows::narrow(ascii);
}

}  // namespace vorna::platform
