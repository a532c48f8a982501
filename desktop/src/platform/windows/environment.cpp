// The process's environment and command line.
#include <windows.h>
#include <shellapi.h>

#include "platform/platform.hpp"
#include "platform/windows/win_text.hpp"

namespace vorna::platform {

std::optional<std::string> environment_variable(std::string_view name) {
  std::wstring wide_name = windows::wide(name);
  std::wstring value(64, L'\0');
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    DWORD length = GetEnvironmentVariableW(wide_name.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (length < value.size()) {  // the value without its terminator
      value.resize(length);
      return windows::narrow(value);
    }
    value.resize(length);  // the size it needs, terminator included
  }
}

std::vector<std::string> process_args() {
  int count = 0;
  wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> args;
  if (!words) return args;
  for (int i = 1; i < count; ++i) args.push_back(windows::narrow(words[i]));  // after the program path
  LocalFree(static_cast<void*>(words));
  return args;
}

}  // namespace vorna::platform
