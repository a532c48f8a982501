/*
 * Reads and writes the service key, kept as an "api_key" line in a "config" file under ".vorna" in
 * the home folder. read_api_key reads the whole file with plain POSIX calls and then lets
 * parse_api_key scan it line by line for the first usable value. save_api_key creates the missing
 * folders, writes one line to a temporary file in the same folder, syncs it and renames it over
 * the old file, so a reader sees the old content or the new, never a partial write. Saving
 * replaces the whole file, so any other lines are dropped. System failures come back as
 * os_error_text of the failing step's errno.
 */
#include "service/key_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <random>

#include "common/text.hpp"
#include "platform/platform.hpp"

namespace vorna::service {
namespace {

namespace fs = std::filesystem;

// Strips blanks, any run of "=", blanks again, then quotes at either end, so ` = "k1"` and `=k1`
// both give "k1".
std::string_view value_of(std::string_view rest) {
  rest = trim_white_space(rest);
  while (!rest.empty() && rest.front() == '=') rest.remove_prefix(1);
  rest = trim_white_space(rest);
  while (!rest.empty() && rest.front() == '"') rest.remove_prefix(1);
  while (!rest.empty() && rest.back() == '"') rest.remove_suffix(1);
  return rest;
}

// Reads in 4096-byte chunks until end of file and retries reads cut short by a signal; on failure
// the descriptor is closed before errno is returned.
std::expected<std::string, int> read_file(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno);
  std::string text;
  char buffer[4096];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      int error = errno;
      ::close(fd);
      return std::unexpected(error);
    }
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return text;
}

bool is_dir(const fs::path& path) {
  struct stat st{};
  // stat follows symbolic links, so a link to a folder counts as a folder.
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Creates `path` and its missing parents; an existing folder is fine. The error
// is errno of the step that failed (EEXIST when something else is in the way).
int create_dir_all(const fs::path& path) {
  // An empty path means there is nothing left to create, which ends the recursion for relative
  // paths.
  if (path.empty()) return 0;
  if (::mkdir(path.c_str(), 0777) == 0) return 0;
  int error = errno;
  // Only a missing parent is worth recursing on; EEXIST is success only when a folder is what
  // exists, so a plain file named ".vorna" fails.
  if (error != ENOENT) return is_dir(path) ? 0 : error;
  fs::path parent = path.parent_path();
  // The top of the path was reached and still could not be made.
  if (parent.empty() || parent == path) return error;
  if (int e = create_dir_all(parent)) return e;
  if (::mkdir(path.c_str(), 0777) == 0) return 0;
  error = errno;
  // Another process may have created the folder between the two mkdir calls, which is why EEXIST
  // is checked again here.
  return is_dir(path) ? 0 : error;
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t put = ::write(fd, data.data(), data.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

// The process id, a per-process counter and 32 random bits keep concurrent writers in different
// threads or processes from choosing the same name.
std::string temp_name() {
  static std::atomic<unsigned> counter{0};
  thread_local std::mt19937_64 random{std::random_device{}()};
  return ".config." + std::to_string(::getpid()) + "." + std::to_string(counter++) + "." +
         std::to_string(random() & 0xFFFFFFFFu) + ".tmp";
}

// Writes `content` to a new file in `dir` (owner read/write only) and renames it
// over `target`. Returns errno of the failed step, 0 on success.
int replace_file(const fs::path& dir, const fs::path& target, std::string_view content) {
  fs::path temp = dir / temp_name();
  // O_EXCL makes a name collision fail instead of sharing a file; mode 0600 keeps the key readable
  // by its owner only.
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  int error = 0;
  // fsync before the rename so the file that takes the target's place already has its content on
  // disk.
  if (!write_all(fd, content) || ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temp.c_str(), target.c_str()) != 0) error = errno;
  // On any failure the temporary file is removed so no stray ".tmp" files remain; after a
  // successful rename it no longer exists under its temporary name.
  if (error != 0) {
    ::unlink(temp.c_str());
    return error;
  }
  // Syncing the folder makes the rename itself durable; this step's failure does not fail the
  // save.
  if (int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return 0;
}

// With no home folder the path is the relative ".vorna", resolved against the current folder.
fs::path product_dir() { return platform::home_dir().value_or(fs::path()) / ".vorna"; }

}  // namespace

fs::path api_key_path() { return product_dir() / "config"; }

std::expected<std::string, std::string> parse_api_key(std::string_view text) {
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (end == std::string_view::npos) {
      text = {};
    } else {
      text.remove_prefix(end + 1);
      // A "\r" is dropped only from lines that end in "\n", so files saved with CRLF endings parse
      // the same way.
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    }
    // The name must start the line; the first line whose value is non-empty wins, so `api_key =
    // ""` followed by `api_key = "k"` gives "k".
    if (line.size() >= 7 && line.starts_with("api_key")) {
      std::string_view value = value_of(line.substr(7));
      if (!value.empty()) return std::string(value);
    }
  }
  return std::unexpected(std::string(no_key_text));
}

std::expected<std::string, std::string> read_api_key() {
  auto text = read_file(api_key_path());
  // A missing or unreadable file and text that is not valid UTF-8 all give the same
  // no_config_text.
  if (!text || !utf8_valid(*text)) return std::unexpected(std::string(no_config_text));
  return parse_api_key(*text);
}

// For "k1" this gives `api_key = "k1"` plus a newline, which parse_api_key reads back as "k1".
std::string api_key_line(std::string_view key) {
  std::string line = "api_key = \"";
  line += key;
  line += "\"\n";
  return line;
}

std::expected<void, std::string> save_api_key(std::string_view key) {
  fs::path dir = product_dir();
  if (int error = create_dir_all(dir)) return std::unexpected(os_error_text(error));
  if (int error = replace_file(dir, dir / "config", api_key_line(key))) return std::unexpected(os_error_text(error));
  return {};
}

}  // namespace vorna::service
