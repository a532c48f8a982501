#include <windows.h>
#include <shlobj.h>

#include "platform/platform.hpp"

namespace vorna::platform {

namespace windows {

std::optional<std::filesystem::path> known_folder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  std::optional<std::filesystem::path> out;
  if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path))) out = std::filesystem::path(path);
  CoTaskMemFree(path);
  return out;
}

}  // namespace windows

// The known folder Profile, asked anew each time; no environment variable.
std::optional<std::filesystem::path> home_dir() { return windows::known_folder(FOLDERID_Profile); }

}  // namespace vorna::platform
