#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "common/text.hpp"
#include "platform/platform.hpp"
#include "platform/text_rules.hpp"

namespace vorna::platform {

// A path with a NUL byte would be cut short by the system; no such file can exist.
static bool holds_nul(const std::filesystem::path& path) { return path.native().find('\0') != std::string::npos; }

std::expected<void, std::string> remove_file(const std::filesystem::path& path) {
  if (holds_nul(path)) return std::unexpected(os_error_text(EINVAL));
  if (unlink(path.c_str()) != 0) return std::unexpected(os_error_text(errno));
  return {};
}

std::string path_text(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

std::filesystem::path path_from_text(std::string_view text) { return std::filesystem::path(std::string(text)); }

bool path_is_unicode(const std::filesystem::path& path) { return utf8_valid(path.native()); }

bool path_exists(const std::filesystem::path& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

namespace {

std::unexpected<std::string> os_failure(int code) { return std::unexpected(os_error_text(code)); }

// A link is written through, like a rewrite in place would: its target is replaced.
std::filesystem::path resolved_target(const std::filesystem::path& path) {
  struct stat info;
  if (lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
    if (char* real = realpath(path.c_str(), nullptr)) {
      std::filesystem::path target(real);
      std::free(real);
      return target;
    }
  }
  return path;
}

}  // namespace

std::expected<void, std::string> replace_file(const std::filesystem::path& path, std::string_view bytes) {
  if (holds_nul(path)) return os_failure(EINVAL);
  const std::filesystem::path target = resolved_target(path);
  struct stat existing;
  const bool existed = stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
  // A file we may not write stays as it is, as it would for a rewrite in place.
  if (existed && access(target.c_str(), W_OK) != 0) return os_failure(errno);

  static std::atomic<unsigned> counter{0};
  std::filesystem::path folder = target.parent_path();
  // A short name of its own, so a target whose name is as long as the system
  // allows can still be replaced; it never ends with ".md".
  std::filesystem::path temporary = (folder.empty() ? std::filesystem::path(".") : folder) /
                                    (".vorna-" + std::to_string(getpid()) + "-" +
                                     std::to_string(counter.fetch_add(1)) + ".tmp");
  int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, existed ? (existing.st_mode & 07777) : 0666);
  if (fd < 0) return os_failure(errno);
  auto abandon = [&](int code) {
    close(fd);
    unlink(temporary.c_str());
    return os_failure(code);
  };
  if (existed && fchmod(fd, existing.st_mode & 07777) != 0) return abandon(errno);
  for (std::size_t done = 0; done < bytes.size();) {
    ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return abandon(errno);
    }
    done += static_cast<std::size_t>(wrote);
  }
  if (fsync(fd) != 0) return abandon(errno);
  if (close(fd) != 0) {
    int code = errno;
    unlink(temporary.c_str());
    return os_failure(code);
  }
  if (rename(temporary.c_str(), target.c_str()) != 0) {
    int code = errno;
    unlink(temporary.c_str());
    return os_failure(code);
  }
  return {};
}

}  // namespace vorna::platform
