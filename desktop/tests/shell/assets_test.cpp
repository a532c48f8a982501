// Asset table decoding and request path resolution over a small hand-made table.
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include "shell/assets.hpp"

namespace vorna::shell {
namespace {

// Brotli at quality 11 and a window of 22 bits. The buffer gets a margin over the encoder's
// worst-case bound, and is then cut to the size actually written.
std::string compress(const std::string& data) {
  std::string out(BrotliEncoderMaxCompressedSize(data.size()) + 16, '\0');
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(11, 22, BROTLI_MODE_GENERIC, data.size(),
                                    reinterpret_cast<const std::uint8_t*>(data.data()), &size,
                                    reinterpret_cast<std::uint8_t*>(out.data())));
  out.resize(size);
  return out;
}

AssetTable fixture_table() {
  AssetTable t;
  // Tables store bodies compressed, and lookups decode them.
  auto add = [&](const char* key, const std::string& body) { t.assets.emplace(key, compress(body)); };
  add("/index.html", "<p>index</p>");
  add("/styles.css", "body{}");
  add("/app.js", "init();");
  add("/assets/small_logo.webp", std::string("RIFF\0\0\0\0WEBP", 12));
  add("/about.html", "<p>about</p>");
  add("/docs/index.html", "<p>docs</p>");
  add("/a b.css", "/* spaced */");
  add("/caf\xC3\xA9.css", "/* accented */");
  add("/bad.html", "<p>\xFF\xC3(</p>");
  add("/data.bin", "raw");
  // Stored raw, not compressed, so decoding this entry fails.
  t.assets.emplace("/broken.css", "not a brotli stream");
  return t;
}

TEST(ServeRequest, ResolvesPathsWithFallbacks) {
  const AssetTable table = fixture_table();
  struct Case {
    const char* path;
    const char* key;
    const char* type;
  };
  // Resolution removes one trailing slash and empty or dot segments, treats backslashes as
  // separators, and percent-decodes. It then tries the key as given, then with ".html" added, then
  // with "/index.html" added. Any other miss, including a stream that fails to decode, serves the
  // index page.
  const Case cases[] = {
      {"", "/index.html", "text/html"},
      {"/", "/index.html", "text/html"},
      {"/index.html", "/index.html", "text/html"},
      {"/styles.css", "/styles.css", "text/css"},
      {"/styles.css/", "/styles.css", "text/css"},  // one trailing "/" removed
      {"//styles.css", "/styles.css", "text/css"},
      {"/app.js", "/app.js", "text/javascript"},
      {"/assets/small_logo.webp", "/assets/small_logo.webp", "image/webp"},
      {"/assets\\small_logo.webp", "/assets/small_logo.webp", "image/webp"},  // backslash separates
      {"/assets/./small_logo.webp", "/assets/small_logo.webp", "image/webp"},
      {"/a%20b.css", "/a b.css", "text/css"},  // percent-decoded
      {"/caf%C3%A9.css", "/caf\xC3\xA9.css", "text/css"},
      {"/about", "/about.html", "text/html"},      // + ".html"
      {"/docs", "/docs/index.html", "text/html"},  // + "/index.html"
      {"/docs/", "/docs/index.html", "text/html"},
      {"/app", "/index.html", "text/html"},         // script path without extension: the page
      {"/Styles.css", "/index.html", "text/html"},  // keys are case-sensitive
      {"/no/such/file.txt", "/index.html", "text/html"},
      {"/broken.css", "/index.html", "text/html"},  // a stream that fails to decode is a miss
      {"/data.bin", "/data.bin", "application/octet-stream"},
  };
  for (const Case& c : cases) {
    auto served = serve_request(table, c.path);
    ASSERT_TRUE(served) << c.path;
    EXPECT_EQ(served->key, c.key) << c.path;
    EXPECT_EQ(served->content_type, c.type) << c.path;
    // The served bytes are the decoded body of the resolved key, so a fallback returns the index
    // page's content.
    EXPECT_EQ(served->bytes, *table.get(c.key)) << c.path;
  }
}

TEST(ServeRequest, HtmlIsServedAsValidUtf8) {
  auto served = serve_request(fixture_table(), "/bad.html");
  ASSERT_TRUE(served);
  // Each invalid byte in an HTML body is replaced with the replacement character's three-byte
  // UTF-8 form, giving two replacements here.
  EXPECT_EQ(served->bytes, "<p>\xEF\xBF\xBD\xEF\xBF\xBD(</p>");
}

TEST(ServeRequest, FailsWithoutAnyFallback) {
  AssetTable table;
  table.assets.emplace("/styles.css", compress("body{}"));
  // Without an index page there is nothing to fall back to, so a miss yields no result.
  EXPECT_FALSE(serve_request(table, "/missing"));
  EXPECT_TRUE(serve_request(table, "/styles.css"));
}

TEST(AssetTable, DecodesLargeAndBrokenStreams) {
  // Larger than the 4,096-byte buffers both ways, and far larger than its stored form.
  std::string repetitive;
  for (int i = 0; i < 50000; ++i) repetitive += "line " + std::to_string(i % 97) + "\r\n";
  std::string noisy;
  std::uint32_t x = 12345;
  for (int i = 0; i < 20000; ++i) {
    // A linear congruential step; keeping only the top byte gives data that compresses poorly.
    x = x * 1103515245u + 12345u;
    noisy.push_back(static_cast<char>(x >> 24));
  }
  for (const std::string* data : {&repetitive, &noisy}) {
    const std::string stored = compress(*data);
    auto decoded = brotli_decode(stored);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, *data);
    // Half a stream must fail rather than return a partial body.
    EXPECT_FALSE(brotli_decode(std::string_view(stored).substr(0, stored.size() / 2)));  // truncated
    // Trailing bytes after a complete stream also make decoding fail.
    EXPECT_FALSE(brotli_decode(stored + "x"));                                           // anything after the stream
  }
  AssetTable table;
  table.assets.emplace("/x.js", compress(repetitive));
  EXPECT_EQ(table.get("/x.js"), repetitive);
  // Lookups are exact: case and the leading slash both matter.
  EXPECT_FALSE(table.get("/X.js"));
  EXPECT_FALSE(table.get("x.js"));
}

TEST(AssetTable, ScriptHashesAreGlobalPlusThePage) {
  AssetTable table;
  table.global_script_hashes = {"'sha256-a'"};
  table.page_script_hashes["/index.html"] = {"'sha256-b'"};
  // Global hashes come first, then those of the page. A page with no entry of its own gets only
  // the global ones.
  EXPECT_EQ(table.script_hashes("/index.html"), (std::vector<std::string>{"'sha256-a'", "'sha256-b'"}));
  EXPECT_EQ(table.script_hashes("/other.html"), (std::vector<std::string>{"'sha256-a'"}));
}

}  // namespace
}  // namespace vorna::shell
