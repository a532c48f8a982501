#pragma once
// The names of a save's temporary files, the same on every platform: built
// when a save starts, recognised when a later save tidies the folder. Pure.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorna::platform {

// The caller's names: the platform knows no product, so the prefix comes from
// above. `earlier_prefix`, when not empty, also recognises the names an earlier
// version used: `<earlier_prefix><pid>.<n>.<random>.tmp`.
struct TemporaryNames {
  std::string_view prefix;  // `<prefix><pid>-<n>.tmp`; never empty
  std::string_view earlier_prefix = {};
};

// `<prefix><pid>-<n>.tmp`: short, so a target whose name is as long as the
// system allows can still be replaced, and never ending with a target's
// extension.
std::string temporary_name(const TemporaryNames& names, std::uint64_t pid, std::uint64_t n);

// The process id in one of our temporary names, or nothing when `name` is not one.
std::optional<std::uint64_t> temporary_owner(const TemporaryNames& names, std::string_view name);

// Whether a temporary file belongs to a save that cannot finish any more, from
// what the system tells of the process now holding the file's number: none is
// running (`owner_running` false), or it started after the file was last
// written (`owner_age`, how long ago it started; nothing where the system does
// not tell). `file_age` is how long ago the file was last written.
bool temporary_is_stale(std::chrono::nanoseconds file_age, bool owner_running,
                        std::optional<std::chrono::nanoseconds> owner_age);

}  // namespace vorna::platform
