#include <windows.h>

#include <atomic>

#include "platform/platform.hpp"
#include "platform/windows/win_text.hpp"

namespace vorna::platform {

std::string path_text(const std::filesystem::path& path) { return windows::narrow(path.native()); }

std::filesystem::path path_from_text(std::string_view text) { return std::filesystem::path(windows::wide(text)); }

bool path_is_unicode(const std::filesystem::path& path) {
  const std::wstring& name = path.native();
  for (std::size_t i = 0; i < name.size(); ++i) {
    wchar_t c = name[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < name.size() && name[i + 1] >= 0xDC00 && name[i + 1] <= 0xDFFF) {
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      return false;
    }
  }
  return true;
}

bool path_exists(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::status(path, ec)) && !ec;
}

// A path with a NUL character would be cut short by the system.
static bool holds_nul(const std::filesystem::path& path) { return path.native().find(L'\0') != std::wstring::npos; }

std::expected<void, std::string> remove_file(const std::filesystem::path& path) {
  if (holds_nul(path)) return std::unexpected(windows::system_text(ERROR_INVALID_NAME));
  if (DeleteFileW(path.c_str())) return {};
  return std::unexpected(windows::system_text(GetLastError()));
}

std::expected<void, std::string> replace_file(const std::filesystem::path& path, std::string_view bytes) {
  if (holds_nul(path)) return std::unexpected(windows::system_text(ERROR_INVALID_NAME));
  std::error_code ec;
  std::filesystem::path target = path;
  if (std::filesystem::is_symlink(path, ec)) {
    auto real = std::filesystem::canonical(path, ec);
    if (!ec) target = real;
  }
  DWORD attributes = GetFileAttributesW(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
    return std::unexpected(windows::system_text(ERROR_ACCESS_DENIED));

  static std::atomic<unsigned> counter{0};
  std::filesystem::path folder = target.parent_path();
  // A short name of its own, so a target whose name is as long as the system
  // allows can still be replaced; it never ends with ".md".
  std::filesystem::path temporary =
      (folder.empty() ? std::filesystem::path(L".") : folder) /
      (L".vorna-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(counter.fetch_add(1)) + L".tmp");
  HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::unexpected(windows::system_text(GetLastError()));
  auto abandon = [&](DWORD code) {
    CloseHandle(file);
    DeleteFileW(temporary.c_str());
    return std::unexpected(windows::system_text(code));
  };
  for (std::size_t done = 0; done < bytes.size();) {
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    DWORD wrote = 0;
    if (!WriteFile(file, bytes.data() + done, chunk, &wrote, nullptr)) return abandon(GetLastError());
    done += wrote;
  }
  if (!FlushFileBuffers(file)) return abandon(GetLastError());
  CloseHandle(file);
  if (!MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DWORD code = GetLastError();
    DeleteFileW(temporary.c_str());
    return std::unexpected(windows::system_text(code));
  }
  return {};
}

}  // namespace vorna::platform
