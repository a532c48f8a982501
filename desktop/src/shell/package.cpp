/*
 * Parses and prints semantic versions. Build metadata after the first '+' is split off first, then
 * the pre-release after the first '-', and what remains must be exactly three numeric identifiers.
 * identifiers_ok checks the dot-separated parts of both suffixes, and applies the leading-zero
 * rule only to the pre-release.
 */
#include "shell/package.hpp"

#include <charconv>

namespace vorna {
namespace {

// A numeric identifier: digits only, no leading zero unless it is "0".
std::optional<std::uint64_t> number(std::string_view s) {
  // "0" is allowed but "01" is not, and an empty part such as the middle of "1..3" fails here.
  if (s.empty() || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // from_chars fails or stops short on overflow past 64 bits, on a sign, or on trailing text such
  // as "3.4" in the patch slot, so the version is refused.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

bool identifiers_ok(std::string_view s, bool numeric_rule) {
  if (s.empty()) return false;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = s.find('.', start);
    // A trailing or doubled dot yields an empty part, which fails, so "rc." and "rc..1" are
    // refused.
    std::string_view part = s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (part.empty()) return false;
    bool all_digits = true;
    for (char c : part) {
      bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
      if (!alnum) return false;
      if (c < '0' || c > '9') all_digits = false;
    }
    if (numeric_rule && all_digits && part.size() > 1 && part[0] == '0') return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

}  // namespace

std::optional<SemVer> SemVer::parse(std::string_view text) {
  SemVer v;
  // "1.2.3-rc.1+b-7" gives build "b-7", then pre "rc.1", then 1, 2 and 3. Cutting '+' first keeps
  // dashes in the metadata out of the pre-release.
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    v.build = std::string(text.substr(plus + 1));
    if (!identifiers_ok(v.build, false)) return std::nullopt;
    text = text.substr(0, plus);
  }
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    v.pre = std::string(text.substr(dash + 1));
    if (!identifiers_ok(v.pre, true)) return std::nullopt;
    text = text.substr(0, dash);
  }
  auto d1 = text.find('.');
  if (d1 == std::string_view::npos) return std::nullopt;
  auto d2 = text.find('.', d1 + 1);
  if (d2 == std::string_view::npos) return std::nullopt;
  auto ma = number(text.substr(0, d1));
  auto mi = number(text.substr(d1 + 1, d2 - d1 - 1));
  auto pa = number(text.substr(d2 + 1));
  if (!ma || !mi || !pa) return std::nullopt;
  v.major = *ma;
  v.minor = *mi;
  v.patch = *pa;
  return v;
}

std::string SemVer::to_string() const {
  std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre.empty()) out += "-" + pre;
  if (!build.empty()) out += "+" + build;
  return out;
}

}  // namespace vorna
