// Files on POSIX systems: whole reads, replacing a file while keeping what it
// is, folders, removal, and the system's error text.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>  // NOLINT(modernize-deprecated-headers): kill is POSIX's, not <csignal>'s
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <mutex>

#include "common/text.hpp"
#include "platform/platform.hpp"
#include "platform/temporary_names.hpp"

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
[[nodiscard]] std::expected<fs::path, int> write_target(const fs::path& path) {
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

// How long ago the process `pid` started, where the system tells (Linux's
// /proc): its start in clock ticks since boot against the time since boot.
std::optional<std::chrono::nanoseconds> process_age(pid_t pid) {
  Descriptor fd(::open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return std::nullopt;
  char buffer[1024];
  ssize_t got = ::read(fd.get(), buffer, sizeof buffer - 1);
  if (got <= 0) return std::nullopt;
  std::string_view text(buffer, static_cast<std::size_t>(got));
  // The command name in parentheses may hold blanks; the fields follow its last ')'.
  std::size_t end = text.rfind(')');
  if (end == std::string_view::npos) return std::nullopt;
  text.remove_prefix(end + 1);
  // Field 22, the start time, is the 20th after the name.
  for (int field = 0; field < 19; ++field) {
    std::size_t blank = text.find(' ', 1);
    if (blank == std::string_view::npos) return std::nullopt;
    text.remove_prefix(blank);
  }
  unsigned long long ticks = std::strtoull(std::string(text.substr(1, text.find(' ', 1))).c_str(), nullptr, 10);
  long per_second = ::sysconf(_SC_CLK_TCK);
  timespec since_boot{};
  if (per_second <= 0 || ::clock_gettime(CLOCK_BOOTTIME, &since_boot) != 0) return std::nullopt;
  const auto hz = static_cast<unsigned long long>(per_second);
  auto started = std::chrono::seconds(ticks / hz) +
                 std::chrono::nanoseconds(static_cast<std::int64_t>(ticks % hz * 1'000'000'000ULL / hz));
  auto now = std::chrono::seconds(since_boot.tv_sec) + std::chrono::nanoseconds(since_boot.tv_nsec);
  return now - started;
}

// Removes the temporary files of `folder` that a save which cannot finish any
// more left behind (temporary_is_stale; the process now holding a file's
// number may be this one). A file of a save that is still running is never
// touched.
void remove_stale_temporaries(const fs::path& folder, const TemporaryNames& names) {
  DIR* listing = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!listing) return;
  while (dirent* entry = ::readdir(listing)) {
    auto owner = temporary_owner(names, entry->d_name);
    if (!owner || *owner > static_cast<std::uint64_t>(std::numeric_limits<pid_t>::max())) continue;
    const auto pid = static_cast<pid_t>(*owner);
    fs::path file = folder / entry->d_name;
    struct stat info;
    if (::lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    const bool running = pid > 0 && (::kill(pid, 0) == 0 || errno != ESRCH);
    auto written = std::chrono::system_clock::time_point(std::chrono::seconds(info.st_mtim.tv_sec) +
                                                         std::chrono::nanoseconds(info.st_mtim.tv_nsec));
    auto file_age = std::chrono::system_clock::now() - written;
    if (temporary_is_stale(file_age, running, running ? process_age(pid) : std::nullopt)) ::unlink(file.c_str());
  }
  ::closedir(listing);
}

fs::path temporary_beside(const fs::path& folder, const TemporaryNames& names) {
  static std::atomic<std::uint64_t> counter{0};
  return (folder.empty() ? fs::path(".") : folder) /
         temporary_name(names, static_cast<std::uint64_t>(::getpid()), counter.fetch_add(1));
}

void flush_folder(const fs::path& folder) {
  Descriptor dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.valid()) ::fsync(dir.get());
}

// A file of `size` bytes would pass the process's file size limit (ulimit -f).
bool over_size_limit(std::size_t size) {
  rlimit limit{};
  return ::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
         static_cast<rlim_t>(size) > limit.rlim_cur;
}

// Sets a file's length where an error can only be reported, not mended.
void cut(int fd, off_t size) {
  if (::ftruncate(fd, size) != 0) return;
}

int pwrite_all(int fd, std::string_view bytes, off_t offset) {
  while (!bytes.empty()) {
    ssize_t wrote = ::pwrite(fd, bytes.data(), bytes.size(), offset);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (wrote == 0) return EIO;
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
    offset += wrote;
  }
  return 0;
}

int pread_all(int fd, std::string& into, std::size_t size) {
  into.resize(size);
  std::size_t done = 0;
  while (done < size) {
    ssize_t got = ::pread(fd, into.data() + done, size - done, static_cast<off_t>(done));
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  into.resize(done);
  return 0;
}

// Rewrites `target` itself: for a file that must stay the same file (hard
// links, an owner we cannot give a new file) or whose folder we may not write.
// Nothing is cut before the new bytes are safely down: the size limit and the
// blocks for the new length are made sure of first, the new bytes go over the
// old, the file is cut to its new length last. When a write fails, the old
// bytes it overwrote are put back and the old length restored.
[[nodiscard]] std::expected<void, std::string> write_in_place(const fs::path& target, std::string_view bytes,
                                                              FileAccess access) {
  if (over_size_limit(bytes.size())) return os_failure(EFBIG);
  // Read access too, for the old bytes; a file we may only write is rewritten
  // all the same, the space made sure of first.
  int opened = ::open(target.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY);
  const bool readable = opened >= 0;
  if (!readable && errno == EACCES) opened = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY);
  if (opened < 0) return os_failure(errno);
  Descriptor fd(opened);
  struct stat info;
  if (::fstat(fd.get(), &info) != 0) return os_failure(errno);
  const off_t old_size = info.st_size;
  const auto new_size = static_cast<off_t>(bytes.size());

  // Blocks for every byte of the new length, holes of a sparse file included.
  if (new_size > 0) {
    int error = ::posix_fallocate(fd.get(), 0, new_size);
    // A file system that cannot reserve blocks is written all the same.
    if (error != 0 && error != EOPNOTSUPP && error != EINVAL) {
      cut(fd.get(), old_size);  // a reservation that failed part-way may have grown it
      return os_failure(error);
    }
  }

  std::string old_bytes;
  if (readable) {
    if (int error = pread_all(fd.get(), old_bytes, static_cast<std::size_t>(std::min(old_size, new_size)))) {
      cut(fd.get(), old_size);
      return os_failure(error);
    }
  }
  auto put_back = [&](int error) {
    if (readable) (void)pwrite_all(fd.get(), old_bytes, 0);
    cut(fd.get(), old_size);
    ::fsync(fd.get());
    return os_failure(error);
  };
  if (int error = pwrite_all(fd.get(), bytes, 0)) return put_back(error);
  if (::ftruncate(fd.get(), new_size) != 0) return put_back(errno);
  if (access == FileAccess::owner_only) ::fchmod(fd.get(), 0600);
  if (::fsync(fd.get()) != 0) return os_failure(errno);
  if (int error = fd.close()) return os_failure(error);
  return {};
}

// Reads at most `max_bytes` of what `fd` holds; `whole` when its end came first.
int read_up_to(int fd, std::size_t max_bytes, FileStart& out) {
  char buffer[65536];
  for (;;) {
    std::size_t room = max_bytes - out.bytes.size();
    // One byte more than the room tells whether the file goes on.
    ssize_t got = ::read(fd, buffer, std::min(sizeof buffer, room + 1));
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (got == 0) {
      out.whole = true;
      return 0;
    }
    std::size_t take = std::min(static_cast<std::size_t>(got), room);
    out.bytes.append(buffer, take);
    if (static_cast<std::size_t>(got) > room) return 0;
  }
}

// Opens a regular file to read: what else is there is refused unread.
[[nodiscard]] std::expected<int, ReadError> open_to_read(const fs::path& path) {
  if (holds_nul(path)) return std::unexpected(ReadError{os_error_text(EINVAL)});
  // Not blocking in open: a FIFO without a writer would wait forever.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    int error = errno;
    return std::unexpected(ReadError{os_error_text(error), error == ENOENT});
  }
  struct stat info;
  int error = ::fstat(fd, &info) != 0 ? errno : S_ISDIR(info.st_mode) ? EISDIR : !S_ISREG(info.st_mode) ? EINVAL : 0;
  if (error) {
    ::close(fd);
    return std::unexpected(ReadError{os_error_text(error)});
  }
  return fd;
}

}  // namespace

[[nodiscard]] std::expected<FileStart, ReadError> read_file_start(const fs::path& path, std::size_t max_bytes) {
  auto opened = open_to_read(path);
  if (!opened) return std::unexpected(opened.error());
  Descriptor fd(*opened);
  FileStart start;
  if (int error = read_up_to(fd.get(), max_bytes, start)) return std::unexpected(ReadError{os_error_text(error)});
  return start;
}

[[nodiscard]] std::expected<std::string, std::string> read_file(const fs::path& path) {
  auto opened = open_to_read(path);
  if (!opened) return std::unexpected(opened.error().text);
  Descriptor fd(*opened);
  FileStart all;
  struct stat info;
  if (::fstat(fd.get(), &info) == 0 && info.st_size > 0) all.bytes.reserve(static_cast<std::size_t>(info.st_size));
  if (int error = read_up_to(fd.get(), std::numeric_limits<std::size_t>::max() - 1, all)) return os_failure(error);
  return std::move(all.bytes);
}

[[nodiscard]] std::expected<std::vector<FolderEntry>, std::string> list_folder(const fs::path& folder) {
  if (holds_nul(folder)) return os_failure(EINVAL);
  DIR* listing = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!listing) return os_failure(errno);
  std::vector<FolderEntry> entries;
  for (;;) {
    errno = 0;
    dirent* entry = ::readdir(listing);
    if (!entry) {
      int error = errno;
      ::closedir(listing);
      if (error) return os_failure(error);
      return entries;
    }
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    FolderEntry out{folder / entry->d_name, FolderEntry::Kind::unknown};
    struct stat info;
    if (::stat(out.path.c_str(), &info) == 0)
      out.kind = S_ISREG(info.st_mode)   ? FolderEntry::Kind::file
                 : S_ISDIR(info.st_mode) ? FolderEntry::Kind::folder
                                         : FolderEntry::Kind::other;
    entries.push_back(std::move(out));
  }
}

[[nodiscard]] std::expected<void, std::string> replace_file(const fs::path& path, std::string_view bytes,
                                                            const TemporaryNames& names, FileAccess access) {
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

  remove_stale_temporaries(folder, names);
  const fs::path temporary = temporary_beside(folder, names);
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

[[nodiscard]] std::expected<void, std::string> create_folders(const fs::path& path) {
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

[[nodiscard]] std::expected<void, std::string> remove_file(const fs::path& path) {
  if (holds_nul(path)) return os_failure(EINVAL);
  if (::unlink(path.c_str()) != 0) return os_failure(errno);
  return {};
}

}  // namespace vorna::platform
