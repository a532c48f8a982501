// Files on POSIX systems: whole reads, replacing a file while keeping what it
// is, folders, removal, and the system's error text.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "common/text.hpp"
#include "platform/platform.hpp"
#include "platform/text_rules.hpp"

namespace vorna::platform {

namespace fs = std::filesystem;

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

std::string path_text(const fs::path& path) { return utf8_lossy(path.native()); }

fs::path path_from_text(std::string_view text) { return fs::path(std::string(text)); }

bool path_is_unicode(const fs::path& path) { return utf8_valid(path.native()); }

bool path_exists(const fs::path& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

namespace {

std::unexpected<std::string> os_failure(int code) { return std::unexpected(os_error_text(code)); }

// A path with a NUL byte would be cut short by the system; no such file can exist.
bool holds_nul(const fs::path& path) { return path.native().find('\0') != std::string::npos; }

class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes now and answers the close's errno (0 when it succeeded).
  int close() {
    int fd = fd_;
    fd_ = -1;
    return fd >= 0 && ::close(fd) != 0 ? errno : 0;
  }

 private:
  int fd_;
};

int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return 0;
}

// A write past the file size limit (ulimit -f) would end the process with
// SIGXFSZ; ignored, the write fails with EFBIG and the save reports it. Children
// get the default handling back when they start (see process.cpp).
void ignore_file_size_signal() {
  static std::once_flag once;
  std::call_once(once, [] { ::signal(SIGXFSZ, SIG_IGN); });
}

// The file a write to `path` lands on: links followed one by one (a relative
// link is read against its own folder), so a dangling link names the file to
// create. Gives up after as many links as the system itself follows.
std::expected<fs::path, int> write_target(const fs::path& path) {
  fs::path current = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat info;
    if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
    std::string link(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : PATH_MAX) + 1, '\0');
    ssize_t got = ::readlink(current.c_str(), link.data(), link.size());
    if (got < 0) return std::unexpected(errno);
    link.resize(static_cast<std::size_t>(got));
    fs::path next(link);
    current = next.is_absolute() ? next : current.parent_path() / next;
  }
  return std::unexpected(ELOOP);
}

// ---- our temporary files ----

// `.vorna-<pid>-<n>.tmp`, the name of every save's temporary file; an earlier
// version of the key file used `.config.<pid>.<n>.<random>.tmp`.
std::optional<pid_t> temporary_owner(std::string_view name) {
  auto digits = [](std::string_view& rest) -> std::optional<long> {
    std::size_t n = 0;
    while (n < rest.size() && rest[n] >= '0' && rest[n] <= '9') ++n;
    if (n == 0 || n > 9) return std::nullopt;
    long value = std::strtol(std::string(rest.substr(0, n)).c_str(), nullptr, 10);
    rest.remove_prefix(n);
    return value;
  };
  auto take = [](std::string_view& rest, std::string_view piece) {
    if (!rest.starts_with(piece)) return false;
    rest.remove_prefix(piece.size());
    return true;
  };
  std::string_view rest = name;
  std::optional<long> pid;
  if (take(rest, ".vorna-")) {
    if (!(pid = digits(rest)) || !take(rest, "-") || !digits(rest)) return std::nullopt;
  } else if (take(rest, ".config.")) {
    if (!(pid = digits(rest)) || !take(rest, ".") || !digits(rest) || !take(rest, ".")) return std::nullopt;
    // the random part may be longer than a pid
    while (!rest.empty() && rest.front() >= '0' && rest.front() <= '9') rest.remove_prefix(1);
  } else {
    return std::nullopt;
  }
  if (rest != ".tmp") return std::nullopt;
  return static_cast<pid_t>(*pid);
}

// When this process started, as near as the file clock tells.
const auto process_start = fs::file_time_type::clock::now();

// Removes the temporary files of `folder` that a save which cannot finish any
// more left behind: its process is gone, or it is this process and the file is
// older than this process (a pid used again after a restart). A file of a save
// that is still running is never touched.
void remove_stale_temporaries(const fs::path& folder) {
  DIR* listing = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!listing) return;
  const pid_t self = ::getpid();
  while (dirent* entry = ::readdir(listing)) {
    auto owner = temporary_owner(entry->d_name);
    if (!owner) continue;
    fs::path file = folder / entry->d_name;
    bool stale;
    if (*owner == self) {
      std::error_code ec;
      auto written = fs::last_write_time(file, ec);
      stale = !ec && written < process_start - std::chrono::seconds(2);
    } else {
      stale = ::kill(*owner, 0) != 0 && errno == ESRCH;
    }
    struct stat info;
    if (stale && ::lstat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode)) ::unlink(file.c_str());
  }
  ::closedir(listing);
}

fs::path temporary_beside(const fs::path& folder) {
  static std::atomic<unsigned> counter{0};
  // A short name of its own, so a target whose name is as long as the system
  // allows can still be replaced; it never ends with ".md".
  return (folder.empty() ? fs::path(".") : folder) /
         (".vorna-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1)) + ".tmp");
}

void flush_folder(const fs::path& folder) {
  Descriptor dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.valid()) ::fsync(dir.get());
}

// Truncates and rewrites `target` itself: for a file that must stay the same
// file (hard links, an owner we cannot give a new file) or whose folder we may
// not write. Not atomic: a failure part-way leaves the file cut short, as any
// truncating write would.
std::expected<void, std::string> write_in_place(const fs::path& target, std::string_view bytes, FileAccess access) {
  Descriptor fd(::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY));
  if (!fd.valid()) return os_failure(errno);
  if (access == FileAccess::owner_only) ::fchmod(fd.get(), 0600);
  if (int error = write_all(fd.get(), bytes)) return os_failure(error);
  if (::fsync(fd.get()) != 0) return os_failure(errno);
  if (int error = fd.close()) return os_failure(error);
  return {};
}

}  // namespace

std::expected<std::string, std::string> read_file(const fs::path& path) {
  if (holds_nul(path)) return os_failure(EINVAL);
  // Not blocking in open: a FIFO without a writer would wait forever.
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd.valid()) return os_failure(errno);
  struct stat info;
  if (::fstat(fd.get(), &info) != 0) return os_failure(errno);
  if (S_ISDIR(info.st_mode)) return os_failure(EISDIR);
  if (!S_ISREG(info.st_mode)) return os_failure(EINVAL);
  std::string text;
  if (info.st_size > 0) text.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[65536];
  for (;;) {
    ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return os_failure(errno);
    }
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

std::expected<void, std::string> replace_file(const fs::path& path, std::string_view bytes, FileAccess access) {
  if (holds_nul(path)) return os_failure(EINVAL);
  ignore_file_size_signal();
  auto resolved = write_target(path);
  if (!resolved) return os_failure(resolved.error());
  const fs::path target = *resolved;
  const fs::path folder = target.parent_path();

  struct stat existing;
  const bool existed = ::lstat(target.c_str(), &existing) == 0;
  if (existed && S_ISDIR(existing.st_mode)) return os_failure(EISDIR);
  const bool regular = existed && S_ISREG(existing.st_mode);
  if (regular) {
    // A file nobody may write is read-only for us too, even where the system
    // would let us (root); and one we may not write stays as it is.
    if ((existing.st_mode & 0222) == 0) return os_failure(EACCES);
    if (::access(target.c_str(), W_OK) != 0) return os_failure(errno);
    if (existing.st_nlink > 1) return write_in_place(target, bytes, access);
  }

  remove_stale_temporaries(folder);
  const fs::path temporary = temporary_beside(folder);
  Descriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd.valid()) {
    int error = errno;
    // A writable file in a folder we may not write: rewrite the file itself.
    if (regular && (error == EACCES || error == EPERM)) return write_in_place(target, bytes, access);
    return os_failure(error);
  }
  auto abandon = [&](int code) {
    fd.close();
    ::unlink(temporary.c_str());
    return os_failure(code);
  };

  if (access == FileAccess::owner_only) {
    // created 0600 already
  } else if (regular) {
    if ((existing.st_uid != ::geteuid() || existing.st_gid != ::getegid()) &&
        ::fchown(fd.get(), existing.st_uid, existing.st_gid) != 0) {
      // The replacement could not have the file's owner: keep the file itself.
      fd.close();
      ::unlink(temporary.c_str());
      return write_in_place(target, bytes, access);
    }
    if (::fchmod(fd.get(), existing.st_mode & 07777) != 0) return abandon(errno);
  } else {
    // A new file gets what a plain create would give it: 0666 less the umask.
    mode_t mask = ::umask(0);
    ::umask(mask);
    if (::fchmod(fd.get(), 0666 & ~mask) != 0) return abandon(errno);
  }

  if (int error = write_all(fd.get(), bytes)) return abandon(error);
  if (::fsync(fd.get()) != 0) return abandon(errno);
  if (int error = fd.close()) {
    ::unlink(temporary.c_str());
    return os_failure(error);
  }
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    int error = errno;
    ::unlink(temporary.c_str());
    return os_failure(error);
  }
  flush_folder(folder);
  return {};
}

std::expected<void, std::string> create_folders(const fs::path& path) {
  if (path.empty()) return {};
  if (holds_nul(path)) return os_failure(EINVAL);
  auto is_folder = [&] {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
  };
  if (::mkdir(path.c_str(), 0777) == 0) return {};
  int error = errno;
  if (error != ENOENT) {
    if (is_folder()) return {};
    return os_failure(error);
  }
  fs::path parent = path.parent_path();
  if (parent.empty() || parent == path) return os_failure(error);
  if (auto made = create_folders(parent); !made) return made;
  if (::mkdir(path.c_str(), 0777) == 0) return {};
  error = errno;
  if (is_folder()) return {};
  return os_failure(error);
}

std::expected<void, std::string> remove_file(const fs::path& path) {
  if (holds_nul(path)) return os_failure(EINVAL);
  if (::unlink(path.c_str()) != 0) return os_failure(errno);
  return {};
}

}  // namespace vorna::platform
