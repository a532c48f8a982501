// Files on Windows: whole reads, replacing a file while keeping what it is,
// folders, removal, the system's error text, and a thread with a chosen stack.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <string>

#include "platform/platform.hpp"
#include "platform/temporary_names.hpp"
#include "platform/windows/win_text.hpp"
#include "platform/windows_rules.hpp"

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

namespace {

// A path as the file API takes it at any length: made full by the system
// (a relative one against the current folder), then in the long form, which
// turns the system's own clean-up off.
std::wstring sys(const fs::path& path) {
  return windows::file_api_path(path.native(), [](const std::wstring& given) -> std::optional<std::wstring> {
    DWORD size = GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
    if (size == 0) return std::nullopt;
    std::wstring full(size, L'\0');
    size = GetFullPathNameW(given.c_str(), size, full.data(), nullptr);
    if (size == 0 || size >= full.size()) return std::nullopt;
    full.resize(size);
    return full;
  });
}

}  // namespace

bool path_exists(const fs::path& path) {
  if (path.native().find(L'\0') != std::wstring::npos) return false;
  // Links followed: a dangling one does not count.
  HANDLE file = CreateFileW(sys(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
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
    if (wrote == 0) return ERROR_WRITE_FAULT;
    bytes.remove_prefix(wrote);
  }
  return ERROR_SUCCESS;
}

DWORD seek(HANDLE file, std::uint64_t offset) {
  LARGE_INTEGER to{};
  to.QuadPart = static_cast<LONGLONG>(offset);
  return SetFilePointerEx(file, to, nullptr, FILE_BEGIN) ? ERROR_SUCCESS : GetLastError();
}

// Sets the length of a file: where it ends now.
DWORD set_length(HANDLE file, std::uint64_t length) {
  if (DWORD error = seek(file, length)) return error;
  return SetEndOfFile(file) ? ERROR_SUCCESS : GetLastError();
}

// Reads at most `max_bytes` from where `file` stands; `whole` when its end came first.
DWORD read_up_to(HANDLE file, std::size_t max_bytes, FileStart& out) {
  char buffer[65536];
  for (;;) {
    std::size_t room = max_bytes - out.bytes.size();
    // One byte more than the room tells whether the file goes on.
    DWORD want = static_cast<DWORD>(std::min<std::size_t>(sizeof buffer, room + 1));
    DWORD got = 0;
    if (!ReadFile(file, buffer, want, &got, nullptr)) return GetLastError();
    if (got == 0) {
      out.whole = true;
      return ERROR_SUCCESS;
    }
    std::size_t take = std::min<std::size_t>(got, room);
    out.bytes.append(buffer, take);
    if (got > room) return ERROR_SUCCESS;
  }
}

// The file a write to `path` lands on: a symbolic link is followed to its final
// target; a dangling one to the path it names (read by the standard library).
fs::path write_target(const fs::path& path) {
  DWORD attributes = GetFileAttributesW(sys(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return path;
  Handle followed(CreateFileW(sys(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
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

std::chrono::system_clock::duration since(const FILETIME& time) {
  ULARGE_INTEGER ticks{};
  ticks.LowPart = time.dwLowDateTime;
  ticks.HighPart = time.dwHighDateTime;
  FILETIME now_time{};
  GetSystemTimeAsFileTime(&now_time);
  ULARGE_INTEGER now{};
  now.LowPart = now_time.dwLowDateTime;
  now.HighPart = now_time.dwHighDateTime;
  // 100-nanosecond ticks; a time still to come (another machine's clock) is now.
  if (now.QuadPart <= ticks.QuadPart) return {};
  auto gone = std::chrono::nanoseconds(static_cast<std::int64_t>((now.QuadPart - ticks.QuadPart) * 100));
  return std::chrono::duration_cast<std::chrono::system_clock::duration>(gone);
}

// Whether the save that wrote a temporary file at `written` cannot be running
// (temporary_is_stale), from what the system tells of the process `pid`.
bool save_gone(DWORD pid, const FILETIME& written) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!process) {
    // ERROR_INVALID_PARAMETER: no such process; otherwise one we may not look at.
    return temporary_is_stale(since(written), GetLastError() != ERROR_INVALID_PARAMETER, std::nullopt);
  }
  DWORD code = 0;
  FILETIME created{}, unused{};
  const bool running = !GetExitCodeProcess(process, &code) || code == STILL_ACTIVE;
  std::optional<std::chrono::nanoseconds> age;
  if (running && GetProcessTimes(process, &created, &unused, &unused, &unused)) age = since(created);
  CloseHandle(process);
  return temporary_is_stale(since(written), running, age);
}

// Removes the temporary files of `folder` that a save which cannot finish any
// more left behind. A file of a save still running is never touched.
void remove_stale_temporaries(const fs::path& folder, const TemporaryNames& names) {
  const fs::path here = folder.empty() ? fs::path(L".") : folder;
  for (std::string_view prefix : {names.prefix, names.earlier_prefix}) {
    if (prefix.empty()) continue;
    WIN32_FIND_DATAW found;
    HANDLE listing = FindFirstFileW(sys(here / (windows::wide(prefix) + L"*.tmp")).c_str(), &found);
    if (listing == INVALID_HANDLE_VALUE) continue;
    do {
      if (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) continue;
      auto owner = temporary_owner(names, windows::narrow(found.cFileName));
      if (!owner || *owner > 0xFFFFFFFFu) continue;
      if (save_gone(static_cast<DWORD>(*owner), found.ftLastWriteTime))
        DeleteFileW(sys(here / found.cFileName).c_str());
    } while (FindNextFileW(listing, &found));
    FindClose(listing);
  }
}

fs::path temporary_beside(const fs::path& folder, const TemporaryNames& names) {
  static std::atomic<std::uint64_t> counter{0};
  return (folder.empty() ? fs::path(L".") : folder) /
         windows::wide(temporary_name(names, GetCurrentProcessId(), counter.fetch_add(1)));
}

bool refused_for_sharing(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION || error == ERROR_UNABLE_TO_REMOVE_REPLACED;
}

// Rewrites `target` itself: for a file with more than one hard link, in a
// folder we may not write, or held open by a program that lets it be written
// but not replaced. Nothing is cut before the new bytes are down: the space for
// the new length is reserved first, the new bytes go over the old, the file is
// cut to its new length last. When a write fails, the old bytes it overwrote
// are put back and the old length restored.
[[nodiscard]] std::expected<void, std::string> write_in_place(const fs::path& target, std::string_view bytes) {
  // Others that hold the file open to read or write may go on doing so.
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
  Handle file(CreateFileW(sys(target).c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
  const bool readable = file.valid();
  if (!readable && GetLastError() == ERROR_ACCESS_DENIED)
    file.h =
        CreateFileW(sys(target).c_str(), GENERIC_WRITE, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (!file.valid()) return os_failure(GetLastError());
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.h, &size)) return os_failure(GetLastError());
  const std::uint64_t old_size = static_cast<std::uint64_t>(size.QuadPart), new_size = bytes.size();

  if (new_size > old_size) {
    FILE_ALLOCATION_INFO reserve{};
    reserve.AllocationSize.QuadPart = static_cast<LONGLONG>(new_size);
    if (!SetFileInformationByHandle(file.h, FileAllocationInfo, &reserve, sizeof reserve)) {
      DWORD error = GetLastError();
      // A file system that cannot reserve is written all the same.
      if (error != ERROR_INVALID_PARAMETER && error != ERROR_NOT_SUPPORTED && error != ERROR_INVALID_FUNCTION &&
          error != ERROR_CALL_NOT_IMPLEMENTED)
        return os_failure(error);
    }
  }

  FileStart old_bytes;
  if (readable) {
    if (DWORD error = read_up_to(file.h, static_cast<std::size_t>(std::min(old_size, new_size)), old_bytes))
      return os_failure(error);
  }
  auto put_back = [&](DWORD error) {
    if (readable && seek(file.h, 0) == ERROR_SUCCESS) write_all(file.h, old_bytes.bytes);
    set_length(file.h, old_size);
    FlushFileBuffers(file.h);
    return os_failure(error);
  };
  if (DWORD error = seek(file.h, 0)) return os_failure(error);
  if (DWORD error = write_all(file.h, bytes)) return put_back(error);
  if (DWORD error = set_length(file.h, new_size)) return put_back(error);
  if (!FlushFileBuffers(file.h)) return os_failure(GetLastError());
  if (!file.close()) return os_failure(GetLastError());
  return {};
}

// Opens a file on a disk to read; a pipe or a device is refused, as it could wait forever.
[[nodiscard]] std::expected<HANDLE, ReadError> open_to_read(const fs::path& path) {
  if (holds_nul(path)) return std::unexpected(ReadError{windows::system_text(ERROR_INVALID_NAME)});
  // A folder cannot be opened this way (access denied), as the system answers.
  HANDLE file = CreateFileW(sys(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    return std::unexpected(
        ReadError{windows::system_text(error), error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND});
  }
  if (GetFileType(file) != FILE_TYPE_DISK) {
    CloseHandle(file);
    return std::unexpected(ReadError{windows::system_text(ERROR_INVALID_PARAMETER)});
  }
  return file;
}

}  // namespace

[[nodiscard]] std::expected<FileStart, ReadError> read_file_start(const fs::path& path, std::size_t max_bytes) {
  auto opened = open_to_read(path);
  if (!opened) return std::unexpected(opened.error());
  Handle file(*opened);
  FileStart start;
  if (DWORD error = read_up_to(file.h, max_bytes, start))
    return std::unexpected(ReadError{windows::system_text(error)});
  return start;
}

[[nodiscard]] std::expected<std::string, std::string> read_file(const fs::path& path) {
  auto opened = open_to_read(path);
  if (!opened) return std::unexpected(opened.error().text);
  Handle file(*opened);
  FileStart all;
  LARGE_INTEGER size{};
  if (GetFileSizeEx(file.h, &size) && size.QuadPart > 0) all.bytes.reserve(static_cast<std::size_t>(size.QuadPart));
  if (DWORD error = read_up_to(file.h, static_cast<std::size_t>(-1) - 1, all)) return os_failure(error);
  return std::move(all.bytes);
}

[[nodiscard]] std::expected<std::vector<FolderEntry>, std::string> list_folder(const fs::path& folder) {
  if (holds_nul(folder)) return os_failure(ERROR_INVALID_NAME);
  const fs::path here = folder.empty() ? fs::path(L".") : folder;
  WIN32_FIND_DATAW found;
  HANDLE listing =
      FindFirstFileExW(sys(here / L"*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (listing == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) return std::vector<FolderEntry>{};  // a drive's empty root
    return os_failure(error);
  }
  std::vector<FolderEntry> entries;
  DWORD error = ERROR_SUCCESS;
  do {
    std::wstring_view name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    FolderEntry entry{folder / found.cFileName, FolderEntry::Kind::file};
    DWORD attributes = found.dwFileAttributes;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
      // A link: what it leads to, when it leads anywhere.
      Handle target(CreateFileW(sys(entry.path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
      BY_HANDLE_FILE_INFORMATION information{};
      if (target.valid() && GetFileInformationByHandle(target.h, &information))
        attributes = information.dwFileAttributes;
      else
        entry.kind = FolderEntry::Kind::unknown;
    }
    if (entry.kind != FolderEntry::Kind::unknown && (attributes & FILE_ATTRIBUTE_DIRECTORY))
      entry.kind = FolderEntry::Kind::folder;
    entries.push_back(std::move(entry));
  } while (FindNextFileW(listing, &found) || (error = GetLastError()) != ERROR_NO_MORE_FILES);
  FindClose(listing);
  if (error != ERROR_NO_MORE_FILES) return os_failure(error);
  return entries;
}

[[nodiscard]] std::expected<void, std::string> replace_file(const fs::path& path, std::string_view bytes,
                                                            const TemporaryNames& names, FileAccess access) {
  if (holds_nul(path)) return os_failure(ERROR_INVALID_NAME);
  // The profile folder's inherited permissions already keep the owner's files
  // to the owner; `owner_only` asks nothing more here.
  (void)access;
  const fs::path target = write_target(path);
  const fs::path folder = target.parent_path();

  DWORD attributes = GetFileAttributesW(sys(target).c_str());
  const bool existed = attributes != INVALID_FILE_ATTRIBUTES;
  if (existed && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return os_failure(ERROR_ACCESS_DENIED);
  if (existed && (attributes & FILE_ATTRIBUTE_READONLY)) return os_failure(ERROR_ACCESS_DENIED);
  if (existed) {
    // Replacing needs the right to delete: a program that holds the file open
    // (an editor, an indexer, a scanner) may let it be written but not deleted,
    // and then it is written in place.
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    Handle probe(CreateFileW(sys(target).c_str(), GENERIC_WRITE | DELETE, share, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
    bool held = false;
    if (!probe.valid()) {
      DWORD error = GetLastError();
      held = error == ERROR_SHARING_VIOLATION;
      if (held || error == ERROR_ACCESS_DENIED)
        probe.h = CreateFileW(sys(target).c_str(), GENERIC_WRITE, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
      if (!probe.valid()) return os_failure(GetLastError());  // a file we may not write stays as it is
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (held || (GetFileInformationByHandle(probe.h, &information) && information.nNumberOfLinks > 1)) {
      probe.close();
      return write_in_place(target, bytes);
    }
  }

  remove_stale_temporaries(folder, names);
  const fs::path temporary = temporary_beside(folder, names);
  Handle file(
      CreateFileW(sys(temporary).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) {
    DWORD error = GetLastError();
    // A writable file in a folder we may not write: rewrite the file itself.
    if (existed && error == ERROR_ACCESS_DENIED) return write_in_place(target, bytes);
    return os_failure(error);
  }
  auto abandon = [&](DWORD code) {
    file.close();
    DeleteFileW(sys(temporary).c_str());
    return os_failure(code);
  };
  if (DWORD error = write_all(file.h, bytes)) return abandon(error);
  if (!FlushFileBuffers(file.h)) return abandon(GetLastError());
  if (!file.close()) return abandon(GetLastError());

  // An existing file is replaced so that it keeps its attributes, owner and
  // permissions; a new one is moved into place.
  if (!existed) {
    if (MoveFileExW(sys(temporary).c_str(), sys(target).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      return {};
    DWORD error = GetLastError();
    DeleteFileW(sys(temporary).c_str());
    return os_failure(error);
  }
  if (ReplaceFileW(sys(target).c_str(), sys(temporary).c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                   nullptr))
    return {};
  DWORD error = GetLastError();
  if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT) {
    // The old file is gone and the new text is only under the temporary name:
    // it goes into place; where even that fails, it stays for the user.
    if (MoveFileExW(sys(temporary).c_str(), sys(target).c_str(), MOVEFILE_WRITE_THROUGH)) return {};
    return os_failure(GetLastError());
  }
  DeleteFileW(sys(temporary).c_str());
  // A program opened the file since we looked, letting it be written but not
  // replaced: write it in place.
  if (refused_for_sharing(error)) return write_in_place(target, bytes);
  return os_failure(error);
}

[[nodiscard]] std::expected<void, std::string> create_folders(const fs::path& path) {
  if (path.empty()) return {};
  if (holds_nul(path)) return os_failure(ERROR_INVALID_NAME);
  auto is_folder = [&] {
    DWORD attributes = GetFileAttributesW(sys(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
  };
  if (CreateDirectoryW(sys(path).c_str(), nullptr)) return {};
  DWORD error = GetLastError();
  if (error != ERROR_PATH_NOT_FOUND) {
    if (is_folder()) return {};
    return os_failure(error);
  }
  fs::path parent = path.parent_path();
  if (parent.empty() || parent == path) return os_failure(error);
  if (auto made = create_folders(parent); !made) return made;
  if (CreateDirectoryW(sys(path).c_str(), nullptr)) return {};
  error = GetLastError();
  if (is_folder()) return {};
  return os_failure(error);
}

[[nodiscard]] std::expected<void, std::string> remove_file(const fs::path& path) {
  if (holds_nul(path)) return os_failure(ERROR_INVALID_NAME);
  if (DeleteFileW(sys(path).c_str())) return {};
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
