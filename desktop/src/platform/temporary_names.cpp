#include "platform/temporary_names.hpp"

namespace vorna::platform {

namespace {

// A run of decimal digits, at most `most` of them.
std::optional<std::uint64_t> digits(std::string_view& rest, std::size_t most) {
  std::size_t n = 0;
  std::uint64_t value = 0;
  while (n < rest.size() && rest[n] >= '0' && rest[n] <= '9')
    value = value * 10 + static_cast<unsigned>(rest[n++] - '0');
  if (n == 0 || n > most) return std::nullopt;
  rest.remove_prefix(n);
  return value;
}

bool take(std::string_view& rest, std::string_view piece) {
  if (!rest.starts_with(piece)) return false;
  rest.remove_prefix(piece.size());
  return true;
}

// Process ids have at most 10 digits (32 bits); a counter or a random part may be longer.
constexpr std::size_t pid_digits = 10, other_digits = 20;

// Where a process's start cannot be told, a temporary file this old has no save behind it.
constexpr auto abandoned_after = std::chrono::hours(24);
// The clocks compared (the file's wall time, the process's start) may disagree
// by this much, and a file written in a process's first moments may carry a
// time just before its start.
constexpr auto clock_slack = std::chrono::seconds(2);

}  // namespace

std::string temporary_name(const TemporaryNames& names, std::uint64_t pid, std::uint64_t n) {
  return std::string(names.prefix) + std::to_string(pid) + "-" + std::to_string(n) + ".tmp";
}

std::optional<std::uint64_t> temporary_owner(const TemporaryNames& names, std::string_view name) {
  // An empty prefix would claim other programs' files.
  if (names.prefix.empty()) return std::nullopt;
  std::string_view rest = name;
  std::optional<std::uint64_t> pid;
  if (take(rest, names.prefix)) {
    pid = digits(rest, pid_digits);
    if (!pid || !take(rest, "-") || !digits(rest, other_digits)) return std::nullopt;
  } else if (!names.earlier_prefix.empty() && take(rest, names.earlier_prefix)) {
    pid = digits(rest, pid_digits);
    if (!pid || !take(rest, ".") || !digits(rest, other_digits) || !take(rest, ".") || !digits(rest, other_digits))
      return std::nullopt;
  } else {
    return std::nullopt;
  }
  if (rest != ".tmp") return std::nullopt;
  return pid;
}

bool temporary_is_stale(std::chrono::nanoseconds file_age, bool owner_running,
                        std::optional<std::chrono::nanoseconds> owner_age) {
  if (!owner_running) return true;
  if (owner_age) return file_age > *owner_age + clock_slack;
  return file_age > abandoned_after;
}

}  // namespace vorna::platform
