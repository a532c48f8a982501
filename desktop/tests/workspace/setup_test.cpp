// The setup report over a temporary home folder.
#include <gtest/gtest.h>

#include "workspace/workspace.hpp"
#include "workspace/workspace_fixture.hpp"

using namespace vorna::testing;
namespace ws = vorna::workspace;

namespace {

class SetupReport : public WorkspaceTest {};

TEST_F(SetupReport, MembersFromToolKeyAndBrandFile) {
  // Brand::folder makes brand.yml a directory instead of a file, and the third case still expects
  // brand_configured to be true.
  enum class Brand { none, file, folder };
  struct Case {
    bool claude;
    std::optional<std::string> key_file;
    Brand brand;
    std::string report;
  } cases[] = {
      {true, "api_key = \"k-1\"\n", Brand::none,
       R"({"api_key_configured":true,"brand_configured":false,"claude_installed":true,"ready":true})"},
      {false, "api_key = \"k-1\"\n", Brand::file,
       R"({"api_key_configured":true,"brand_configured":true,"claude_installed":false,"ready":false})"},
      {true, "api_key = \"\"\n", Brand::folder,
       R"({"api_key_configured":false,"brand_configured":true,"claude_installed":true,"ready":false})"},
      {false, std::nullopt, Brand::none,
       R"({"api_key_configured":false,"brand_configured":false,"claude_installed":false,"ready":false})"},
  };
  for (const auto& c : cases) {
    // Each case starts with no .vorna folder and no claude script on the PATH folder, so nothing
    // from an earlier case carries over.
    fs::remove_all(home() / ".vorna");
    fs::remove(root() / "bin" / "claude");
    if (c.claude) write_script(root() / "bin" / "claude", "#!/bin/sh\n");
    if (c.key_file) write_file(home() / ".vorna" / "config", *c.key_file);
    if (c.brand == Brand::file) write_file(home() / ".vorna" / "brand.yml", "voice: calm\n");
    if (c.brand == Brand::folder) fs::create_directories(home() / ".vorna" / "brand.yml");
    // An empty api_key counts as not configured. ready is true only in the first case, where
    // claude is found and the key is set, even though that case has no brand file.
    EXPECT_EQ(ws::check_setup().dump(), c.report);
  }
}

}  // namespace
