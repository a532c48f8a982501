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

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t n;
    std::uint32_t lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      n = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 2;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 3;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    if (i + n >= s.size()) return false;
    for (std::size_t k = 1; k <= n; ++k) {
      auto b = static_cast<unsigned char>(s[i + k]);
      std::uint32_t min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xBF;
      if (b < min || b > max) return false;
    }
    i += n + 1;
  }
  return true;
}

// White_Space characters, as code points.
bool is_white_space(std::uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

// The code point at the start of `s` (valid UTF-8) and its length in bytes.
std::pair<std::uint32_t, std::size_t> decode_first(std::string_view s) {
  auto c = static_cast<unsigned char>(s[0]);
  std::size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  std::uint32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
  for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[k]) & 0x3F);
  return {cp, n};
}

// The code point at the end of `s` (valid UTF-8) and its length in bytes.
std::pair<std::uint32_t, std::size_t> decode_last(std::string_view s) {
  std::size_t start = s.size() - 1;
  while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
  return {decode_first(s.substr(start)).first, s.size() - start};
}

std::string_view trim_white_space(std::string_view s) {
  while (!s.empty()) {
    auto [cp, n] = decode_first(s);
    if (!is_white_space(cp)) break;
    s.remove_prefix(n);
  }
  while (!s.empty()) {
    auto [cp, n] = decode_last(s);
    if (!is_white_space(cp)) break;
    s.remove_suffix(n);
  }
  return s;
}

std::string_view value_of(std::string_view rest) {
  rest = trim_white_space(rest);
  while (!rest.empty() && rest.front() == '=') rest.remove_prefix(1);
  rest = trim_white_space(rest);
  while (!rest.empty() && rest.front() == '"') rest.remove_prefix(1);
  while (!rest.empty() && rest.back() == '"') rest.remove_suffix(1);
  return rest;
}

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
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Creates `path` and its missing parents; an existing folder is fine. The error
// is errno of the step that failed (EEXIST when something else is in the way).
int create_dir_all(const fs::path& path) {
  if (path.empty()) return 0;
  if (::mkdir(path.c_str(), 0777) == 0) return 0;
  int error = errno;
  if (error != ENOENT) return is_dir(path) ? 0 : error;
  fs::path parent = path.parent_path();
  if (parent.empty() || parent == path) return error;
  if (int e = create_dir_all(parent)) return e;
  if (::mkdir(path.c_str(), 0777) == 0) return 0;
  error = errno;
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
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  int error = 0;
  if (!write_all(fd, content) || ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temp.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temp.c_str());
    return error;
  }
  if (int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return 0;
}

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
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    }
    if (line.size() >= 7 && line.starts_with("api_key")) {
      std::string_view value = value_of(line.substr(7));
      if (!value.empty()) return std::string(value);
    }
  }
  return std::unexpected(std::string(no_key_text));
}

std::expected<std::string, std::string> read_api_key() {
  auto text = read_file(api_key_path());
  if (!text || !valid_utf8(*text)) return std::unexpected(std::string(no_config_text));
  return parse_api_key(*text);
}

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
