// The process's environment and command line.
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/platform.hpp"

namespace vorna::platform {

std::optional<std::string> environment_variable(std::string_view name) {
  // The name is copied only to get a NUL-terminated string for getenv.
  const char* value = std::getenv(std::string(name).c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

std::vector<std::string> process_args() {
  // Each argument in this file ends with a NUL byte; an unreadable file gives no arguments.
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.push_back(all.substr(start, end - start));
    // The final NUL moves start past the end, so no empty last argument appears, while an empty
    // argument between two NULs is kept.
    start = end + 1;
  }
  if (!args.empty()) args.erase(args.begin());  // the program path
  return args;
}

}  // namespace vorna::platform
