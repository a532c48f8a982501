/*
 * Opens an address with the shell's open verb and reports a failed launch as the system's error
 * message.
 */
#include <windows.h>
#include <shellapi.h>

#include "platform/platform.hpp"
#include "platform/windows/win_text.hpp"

namespace vorna::platform {

[[nodiscard]] std::expected<void, std::string> open_url(const OpenableAddress& address) {
  auto result = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", windows::wide(address.text()).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  // ShellExecuteW signals success by answering a value above 32.
  if (result > 32) return {};
  return std::unexpected(windows::system_text(GetLastError()));
}

}  // namespace vorna::platform
