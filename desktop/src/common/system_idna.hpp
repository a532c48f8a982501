#pragma once
// The operating system's IDNA conversion, for a build without ICU (Windows).
// The URL parser calls it; the platform layer defines it
// (platform/windows/idna.cpp), so common itself makes no system call and sees
// no platform header: the Windows build links the platform library after it.
#include <optional>
#include <string>
#include <string_view>

namespace vorna::platform {

// The system's ToASCII of a UTF-8 domain name, as it answers it (not yet lower
// case); nothing when the system refuses the name. What is not UTF-8 counts
// as U+FFFD.
std::optional<std::string> system_idna_to_ascii(std::string_view domain);

}  // namespace vorna::platform
