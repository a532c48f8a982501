// The embedded asset table carries every file under src/ and decodes each one to
// its exact bytes on disk.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "app/embedded_assets.hpp"
#include "support/files.hpp"

namespace vorna {
namespace {

namespace fs = std::filesystem;

// Each regular file under src is keyed as "/" plus its relative path with forward slashes. For
// example, src/css/a.css becomes "/css/a.css".
TEST(EmbeddedAssets, EveryPageFileRoundTrips) {
  const fs::path root = fs::path(VORNA_SOURCE_ROOT) / "src";
  const shell::AssetTable& table = embedded_asset_table();
  std::set<std::string> on_disk;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    std::string key = "/" + entry.path().lexically_relative(root).generic_string();
    on_disk.insert(key);
    auto decoded = table.get(key);
    ASSERT_TRUE(decoded) << key;
    EXPECT_EQ(*decoded, testing::read_file(entry.path())) << key << " (rebuild if the file just changed)";
  }
  std::set<std::string> keys;
  for (const auto& [key, stored] : table.assets) keys.insert(key);
  // Comparing the sets catches table entries with no file on disk, which the loop above cannot
  // see.
  EXPECT_EQ(keys, on_disk);
  EXPECT_TRUE(keys.contains("/index.html"));
  // Scripts are expected to be hashed only in the global list.
  EXPECT_TRUE(table.page_script_hashes.empty());
}

TEST(EmbeddedAssets, HashesEachScriptOverItsLfText) {
  const fs::path root = fs::path(VORNA_SOURCE_ROOT) / "src";
  const shell::AssetTable& table = embedded_asset_table();
  std::size_t scripts = 0;
  for (const auto& [key, stored] : table.assets) scripts += key.ends_with(".js");
  // The table must hold exactly one global hash for each ".js" asset.
  ASSERT_EQ(table.global_script_hashes.size(), scripts);
  // Cross-check the page script's hash with the openssl tool when it is present.
  const fs::path app = root / "app.js";
  if (!fs::exists(app) || std::system("command -v openssl >/dev/null 2>&1") != 0) GTEST_SKIP();
  // sed drops each trailing CR, so the digest is taken over LF-only text. base64 -A writes it as
  // one line with no newline, which would otherwise spoil the comparison.
  std::string cmd = "sed 's/\\r$//' '" + app.string() + "' | openssl dgst -sha256 -binary | openssl base64 -A";
  FILE* pipe = popen(cmd.c_str(), "r");
  ASSERT_TRUE(pipe);
  char buf[256] = {};
  std::string digest;
  while (std::fgets(buf, sizeof buf, pipe)) digest += buf;
  pclose(pipe);
  // The first global hash is taken to belong to app.js.
  EXPECT_EQ(table.global_script_hashes.at(0), "'sha256-" + digest + "'");
}

}  // namespace
}  // namespace vorna
