#pragma once
// What an application reports about itself: name, semantic version and the like.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorna {

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre;    // pre-release part, empty when absent
  std::string build;  // build metadata, empty when absent

  static std::optional<SemVer> parse(std::string_view text);
  std::string to_string() const;  // major.minor.patch[-pre][+build]
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string package_name;
};

}  // namespace vorna
