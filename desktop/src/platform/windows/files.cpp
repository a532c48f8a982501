// Files on Windows: whole reads, replacing a file while keeping what it is,
// folders, removal, the system's error text, and a thread with a chosen stack.
#include <windows.h>

#include <atomic>
#include <cwchar>
#include <string>

#include "platform/platform.hpp"
#include "platform/windows/win_text.hpp"

namespace vorna::platform {

namespace fs = std::filesystem;

std::string os_error_text(int code) { return windows::system_text(static_cast<DWORD>(code)); }

std::string os_error_text(const std::error_code& code) {
  if (code.category() == std::system_category()) return windows::system_text(static_cast<DWORD>(code.value()));
  // The C run-time's errno values, as the standard library reports some failures.
  return code.message() + " (os error " + std::to_string(code.value()) + ")";
}

std::string path_text(const fs::path& path) { return windows::narrow(path.native()); }

fs::path path_from_text(std::string_view text) { return fs::path(windows::wide(text)); }

bool path_is_unicode(const fs::path& path) {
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

bool path_exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::status(path, ec)) && !ec;
}

namespace {

std::unexpected<std::string> os_failure(DWORD code) { return std::unexpected(windows::system_text(code)); }

// A path with a NUL character would be cut short by the system.
bool holds_nul(const fs::path& path) { return path.native().find(L'\0') != std::wstring::npos; }

struct Handle {
  HANDLE h = INVALID_HANDLE_VALUE;
  Handle() = default;
  explicit Handle(HANDLE handle) : h(handle) {}
  ~Handle() { close(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  bool valid() const { return h != INVALID_HANDLE_VALUE && h != nullptr; }
  // Closes now; false when the close failed (GetLastError set).
  bool close() {
    bool closed = true;
    if (valid()) closed = CloseHandle(h) != 0;
    h = INVALID_HANDLE_VALUE;
    return closed;
  }
};

DWORD write_all(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD wrote = 0;
    if (!WriteFile(file, bytes.data(), chunk, &wrote, nullptr)) return GetLastError();
    bytes.remove_prefix(wrote);
  }
  return ERROR_SUCCESS;
}

// The file a write to `path` lands on: a symbolic link is followed to its final
// target; a dangling one to the path it names (read by the standard library).
fs::path write_target(const fs::path& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return path;
  Handle followed(CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (followed.valid()) {
    DWORD size = GetFinalPathNameByHandleW(followed.h, nullptr, 0, FILE_NAME_NORMALIZED);
    if (size > 0) {
      std::wstring final_path(size, L'\0');
      size = GetFinalPathNameByHandleW(followed.h, final_path.data(), size, FILE_NAME_NORMALIZED);
      final_path.resize(size);
      return fs::path(final_path);
    }
    return path;
  }
  std::error_code ec;
  fs::path next = fs::read_symlink(path, ec);
  if (ec) return path;
  return next.is_absolute() ? next : path.parent_path() / next;
}

// ---- our temporary files ----

// `.vorna-<pid>-<n>.tmp`, or `.config.<pid>.<n>.<random>.tmp` of an earlier
// version of the key file: the process id, when `name` is one of them.
std::optional<DWORD> temporary_owner(std::wstring_view name) {
  auto digits = [](std::wstring_view& rest) -> std::optional<unsigned long> {
    std::size_t n = 0;
    while (n < rest.size() && rest[n] >= L'0' && rest[n] <= L'9') ++n;
    if (n == 0 || n > 10) return std::nullopt;
    unsigned long value = std::wcstoul(std::wstring(rest.substr(0, n)).c_str(), nullptr, 10);
    rest.remove_prefix(n);
    return value;
  };
  auto take = [](std::wstring_view& rest, std::wstring_view piece) {
    if (!rest.starts_with(piece)) return false;
    rest.remove_prefix(piece.size());
    return true;
  };
  std::wstring_view rest = name;
  std::optional<unsigned long> pid;
  if (take(rest, L".vorna-")) {
    if (!(pid = digits(rest)) || !take(rest, L"-") || !digits(rest)) return std::nullopt;
  } else if (take(rest, L".config.")) {
    if (!(pid = digits(rest)) || !take(rest, L".") || !digits(rest) || !take(rest, L".")) return std::nullopt;
    while (!rest.empty() && rest.front() >= L'0' && rest.front() <= L'9') rest.remove_prefix(1);
  } else {
    return std::nullopt;
  }
  if (rest != L".tmp") return std::nullopt;
  return static_cast<DWORD>(*pid);
}

bool process_gone(DWORD pid) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!process) return GetLastError() == ERROR_INVALID_PARAMETER;  // no such process
  DWORD code = 0;
  bool ended = GetExitCodeProcess(process, &code) && code != STILL_ACTIVE;
  CloseHandle(process);
  return ended;
}

// Removes the temporary files of `folder` that a save which cannot finish any
// more left behind: its process is gone, or it is this process and the file is
// older than this process. A file of a save still running is never touched.
void remove_stale_temporaries(const fs::path& folder) {
  const DWORD self = GetCurrentProcessId();
  FILETIME created{}, unused{};
  GetProcessTimes(GetCurrentProcess(), &created, &unused, &unused, &unused);
  for (const wchar_t* pattern : {L".vorna-*.tmp", L".config.*.tmp"}) {
    fs::path search = (folder.empty() ? fs::path(L".") : folder) / pattern;
    WIN32_FIND_DATAW found;
    HANDLE listing = FindFirstFileW(search.c_str(), &found);
    if (listing == INVALID_HANDLE_VALUE) continue;
    do {
      if (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) continue;
      auto owner = temporary_owner(found.cFileName);
      if (!owner) continue;
      bool stale = *owner == self ? CompareFileTime(&found.ftLastWriteTime, &created) < 0 : process_gone(*owner);
      if (stale) DeleteFileW(((folder.empty() ? fs::path(L".") : folder) / found.cFileName).c_str());
    } while (FindNextFileW(listing, &found));
    FindClose(listing);
  }
}

fs::path temporary_beside(const fs::path& folder) {
  static std::atomic<unsigned> counter{0};
  // A short name of its own, so a target whose name is as long as the system
  // allows can still be replaced; it never ends with ".md".
  return (folder.empty() ? fs::path(L".") : folder) /
         (L".vorna-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(counter.fetch_add(1)) + L".tmp");
}

// Truncates and rewrites `target` itself: for a file with more than one hard
// link, or in a folder we may not write. Not atomic.
std::expected<void, std::string> write_in_place(const fs::path& target, std::string_view bytes) {
  Handle file(CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, TRUNCATE_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return os_failure(GetLastError());
  if (DWORD error = write_all(file.h, bytes)) return os_failure(error);
  if (!FlushFileBuffers(file.h)) return os_failure(GetLastError());
  if (!file.close()) return os_failure(GetLastError());
  return {};
}

}  // namespace

std::expected<std::string, std::string> read_file(const fs::path& path) {
  if (holds_nul(path)) return os_failure(ERROR_INVALID_NAME);
  // A folder cannot be opened this way (access denied), as the system answers.
  Handle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return os_failure(GetLastError());
  // Only files on a disk: never a pipe or a device, which could wait forever.
  if (GetFileType(file.h) != FILE_TYPE_DISK) return os_failure(ERROR_INVALID_PARAMETER);
  std::string text;
  LARGE_INTEGER size{};
  if (GetFileSizeEx(file.h, &size) && size.QuadPart > 0) text.reserve(static_cast<std::size_t>(size.QuadPart));
  char buffer[65536];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file.h, buffer, sizeof buffer, &got, nullptr)) return os_failure(GetLastError());
    if (got == 0) break;
    text.append(buffer, got);
  }
  return text;
}

std::expected<void, std::string> replace_file(const fs::path& path, std::string_view bytes, FileAccess access) {
  if (holds_nul(path)) return os_failure(ERROR_INVALID_NAME);
  // The profile folder's inherited permissions already keep the owner's files
  // to the owner; `owner_only` asks nothing more here.
  (void)access;
  const fs::path target = write_target(path);
  const fs::path folder = target.parent_path();

  DWORD attributes = GetFileAttributesW(target.c_str());
  const bool existed = attributes != INVALID_FILE_ATTRIBUTES;
  if (existed && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return os_failure(ERROR_ACCESS_DENIED);
  if (existed && (attributes & FILE_ATTRIBUTE_READONLY)) return os_failure(ERROR_ACCESS_DENIED);
  if (existed) {
    Handle probe(CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!probe.valid()) return os_failure(GetLastError());  // a file we may not write stays as it is
    BY_HANDLE_FILE_INFORMATION information{};
    if (GetFileInformationByHandle(probe.h, &information) && information.nNumberOfLinks > 1) {
      probe.close();
      return write_in_place(target, bytes);
    }
  }

  remove_stale_temporaries(folder);
  const fs::path temporary = temporary_beside(folder);
  Handle file(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) {
    DWORD error = GetLastError();
    // A writable file in a folder we may not write: rewrite the file itself.
    if (existed && error == ERROR_ACCESS_DENIED) return write_in_place(target, bytes);
    return os_failure(error);
  }
  auto abandon = [&](DWORD code) {
    file.close();
    DeleteFileW(temporary.c_str());
    return os_failure(code);
  };
  if (DWORD error = write_all(file.h, bytes)) return abandon(error);
  if (!FlushFileBuffers(file.h)) return abandon(GetLastError());
  if (!file.close()) return abandon(GetLastError());

  // An existing file is replaced so that it keeps its attributes, owner and
  // permissions; a new one is moved into place.
  BOOL placed =
      existed
          ? ReplaceFileW(target.c_str(), temporary.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)
          : MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  if (!placed) {
    DWORD error = GetLastError();
    DeleteFileW(temporary.c_str());
    return os_failure(error);
  }
  return {};
}

std::expected<void, std::string> create_folders(const fs::path& path) {
  if (path.empty()) return {};
  if (holds_nul(path)) return os_failure(ERROR_INVALID_NAME);
  auto is_folder = [&] {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
  };
  if (CreateDirectoryW(path.c_str(), nullptr)) return {};
  DWORD error = GetLastError();
  if (error != ERROR_PATH_NOT_FOUND) {
    if (is_folder()) return {};
    return os_failure(error);
  }
  fs::path parent = path.parent_path();
  if (parent.empty() || parent == path) return os_failure(error);
  if (auto made = create_folders(parent); !made) return made;
  if (CreateDirectoryW(path.c_str(), nullptr)) return {};
  error = GetLastError();
  if (is_folder()) return {};
  return os_failure(error);
}

std::expected<void, std::string> remove_file(const fs::path& path) {
  if (holds_nul(path)) return os_failure(ERROR_INVALID_NAME);
  if (DeleteFileW(path.c_str())) return {};
  return os_failure(GetLastError());
}

namespace {

DWORD WINAPI run_body(LPVOID data) {
  (*static_cast<const std::function<void()>*>(data))();
  return 0;
}

}  // namespace

bool run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& body) {
  HANDLE thread = CreateThread(nullptr, stack_bytes, run_body, const_cast<std::function<void()>*>(&body),
                               STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (!thread) return false;
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  return true;
}

}  // namespace vorna::platform
