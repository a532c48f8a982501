// The mcp.json reader: any file content in the agent folder of a private home
// answers a JSON value that serialises (the file's value, or {} when it is not
// one strict JSON value within the depth limit).
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "fuzz_support.hpp"
#include "workspace/workspace.hpp"

using namespace vorna;
namespace fs = std::filesystem;

namespace {

fs::path& home() {
  static fs::path path;
  return path;
}

void remove_home() {
  std::error_code ec;
  fs::remove_all(home(), ec);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string tmpl = (fs::temp_directory_path() / "vorna-fuzz-mcp-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) std::abort();
  home() = tmpl;
  fs::create_directories(home() / ".claude");
  setenv("HOME", tmpl.c_str(), 1);
  std::atexit(remove_home);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A new file each time: rewriting one in place makes ext4 flush it to disk.
  const fs::path file = home() / ".claude" / "mcp.json";
  fs::remove(file);
  {
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  Result servers = workspace::get_mcp_servers();
  fuzz::check(servers.has_value(), "reading mcp.json never fails");
  (void)servers->dump();
  return 0;
}
