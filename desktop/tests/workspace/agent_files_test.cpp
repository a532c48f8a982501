// CLAUDE.md, mcp.json and ensure_dir over a temporary home folder.
#include <gtest/gtest.h>

#include "workspace/workspace.hpp"
#include "workspace/workspace_fixture.hpp"

using namespace vorna::testing;
namespace ws = vorna::workspace;
using vorna::Json;

namespace {

class AgentFiles : public WorkspaceTest {
 protected:
  fs::path claude_md() const { return home() / ".claude" / "CLAUDE.md"; }
  fs::path mcp_json() const { return home() / ".claude" / "mcp.json"; }
};

// A missing folder or file reads as "", but a file that is there comes back byte for byte, with
// its byte order mark, CRLF line ends and trailing spaces kept.
TEST_F(AgentFiles, InstructionsReadAsStoredEmptyOnlyWhenMissing) {
  EXPECT_EQ(ws::get_claude_md(), Json(""));  // no agent folder
  fs::create_directories(claude_md().parent_path());
  EXPECT_EQ(ws::get_claude_md(), Json(""));  // no file
  struct Case {
    std::string bytes;
    std::optional<std::string> text;  // nothing: the error
    std::string error = "";
  } cases[] = {
      {"\xEF\xBB\xBF# Rules\r\n\r\n  keep  \n", "\xEF\xBB\xBF# Rules\r\n\r\n  keep  \n"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"", ""},
      // A file that is there but cannot be given as text is an error, never
      // "": the page would save "" over it.
      {"bad \xFF bytes", std::nullopt, "CLAUDE.md is not UTF-8 text"},
  };
  for (const auto& c : cases) {
    write_file(claude_md(), c.bytes);
    auto answer = ws::get_claude_md();
    if (c.text) {
      EXPECT_EQ(answer, Json(*c.text)) << c.bytes;
    } else {
      // ASSERT stops the case here, so error() is only read on an answer that failed.
      ASSERT_FALSE(answer) << c.bytes;
      EXPECT_EQ(answer.error(), c.error);
    }
  }
  // A folder in place of the file, or a file in place of the folder, gives the system's error text
  // and number, not "".
  fs::remove(claude_md());
  fs::create_directory(claude_md());
  EXPECT_EQ(ws::get_claude_md().error(), "Is a directory (os error 21)");
  fs::remove_all(home() / ".claude");
  write_file(home() / ".claude", "a file where the folder belongs");
  EXPECT_EQ(ws::get_claude_md().error(), "Not a directory (os error 20)");
}

TEST_F(AgentFiles, ReadsStopAtTheCapWithAClearError) {
  // Sparse files: 16 MiB is read, one byte more is refused unread.
  const std::uintmax_t cap = 16u << 20;
  write_file(claude_md(), "# Rules");
  write_file(mcp_json(), "{}");
  fs::resize_file(claude_md(), cap);
  // Exactly the cap is accepted, so the limit is inclusive.
  EXPECT_EQ(ws::get_claude_md()->get<std::string>().size(), cap);
  fs::resize_file(claude_md(), cap + 1);
  fs::resize_file(mcp_json(), cap + 1);
  EXPECT_EQ(ws::get_claude_md().error(), "CLAUDE.md is larger than 16 MiB");
  // Each reader names its own file in the error.
  EXPECT_EQ(ws::get_mcp_servers().error(), "mcp.json is larger than 16 MiB");
}

TEST_F(AgentFiles, SaveCreatesTheFolderAndReplacesTheWholeFile) {
  ASSERT_EQ(ws::save_claude_md("a long first text\r\nwith two lines"), Json(nullptr));
  EXPECT_EQ(read_file(claude_md()), "a long first text\r\nwith two lines");
  // A shorter second text must leave no tail of the first, so the save replaces the file rather
  // than writing over its start.
  ASSERT_EQ(ws::save_claude_md("short"), Json(nullptr));
  EXPECT_EQ(read_file(claude_md()), "short");
  EXPECT_EQ(ws::get_claude_md(), Json("short"));
  ASSERT_EQ(ws::save_claude_md(""), Json(nullptr));
  // Saving "" leaves an empty file rather than removing it.
  EXPECT_EQ(fs::file_size(claude_md()), 0u);
  // Invalid bytes on disk are replaced by the next save.
  write_file(claude_md(), "\xFF\xFE");
  ASSERT_EQ(ws::save_claude_md("fresh"), Json(nullptr));
  EXPECT_EQ(ws::get_claude_md(), Json("fresh"));
}

TEST_F(AgentFiles, SaveFailsWithTheSystemTextWhenAFileBlocksTheFolder) {
  write_file(home() / ".claude", "a file, not a folder");
  auto saved = ws::save_claude_md("x");
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "File exists (os error 17)");
  // The blocking file is left untouched by the failed save.
  EXPECT_EQ(read_file(home() / ".claude"), "a file, not a folder");
}

// Anything that is not exactly one JSON document still answers successfully, with {}. The expected
// dumps show keys sorted, the last duplicate key winning and 64-bit extremes kept exactly.
TEST_F(AgentFiles, McpServersParsedStrictlyElseAnEmptyObject) {
  EXPECT_EQ(ws::get_mcp_servers()->dump(), "{}");  // no file
  std::string deep127 = std::string(127, '[') + std::string(127, ']');
  // 127 nested arrays are accepted and 128 are refused, so the nesting limit falls between them.
  std::string deep128 = std::string(128, '[') + std::string(128, ']');
  struct Case {
    std::string file;
    std::string answer;
  } cases[] = {
      {R"({"mcpServers":{"z":{"command":"z-run"},"a":{"command":"a-run"}}})",
       R"({"mcpServers":{"a":{"command":"a-run"},"z":{"command":"z-run"}}})"},
      {" \t\r\n[1, \"two\", null] \n", R"([1,"two",null])"},
      {R"({"k":1,"k":2,"b":{"y":1,"x":2}})", R"({"b":{"x":2,"y":1},"k":2})"},
      {"\"just text\"", "\"just text\""},
      {"18446744073709551615", "18446744073709551615"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"0.5", "0.5"},
      {"{} {}", "{}"},
      {"{\"a\":1} trailing", "{}"},
      {"// note\n{\"a\":1}", "{}"},
      {"{\"a\":1 /* note */}", "{}"},
      {"\xEF\xBB\xBF{\"a\":1}", "{}"},
      {"{\"a\":\"\xFF\"}", "{}"},
      {"", "{}"},
      {"{\"a\":1,}", "{}"},
      {deep127, deep127},
      {deep128, "{}"},
      {std::string(100000, '['), "{}"},
  };
  for (const auto& c : cases) {
    write_file(mcp_json(), c.file);
    auto answer = ws::get_mcp_servers();
    ASSERT_TRUE(answer);
    // The case text is cut to 60 characters to keep the 100000-bracket case readable in a failure
    // message.
    EXPECT_EQ(answer->dump(), c.answer) << c.file.substr(0, 60);
  }
}

TEST_F(AgentFiles, EnsureDirCreatesParentsAndReportsTheSystemText) {
  auto nested = root() / "projects" / "one" / "two";
  EXPECT_EQ(ws::ensure_dir(nested.string()), Json(nullptr));
  EXPECT_TRUE(fs::is_directory(nested));
  EXPECT_EQ(ws::ensure_dir(nested.string()), Json(nullptr));  // exists already
  // The test expects the current folder to be root(), as the check below shows.
  EXPECT_EQ(ws::ensure_dir("relative/here"), Json(nullptr));  // against the current folder
  EXPECT_TRUE(fs::is_directory(root() / "relative" / "here"));

  // The string is 9 bytes with a NUL inside. It is refused as a whole rather than cut at the NUL,
  // so no "cut" folder appears.
  EXPECT_EQ(ws::ensure_dir(std::string("cut\0short", 9)).error(), "Invalid argument (os error 22)");
  EXPECT_FALSE(fs::exists(root() / "cut"));

  write_file(root() / "plain", "x");
  EXPECT_EQ(ws::ensure_dir((root() / "plain").string()).error(), "File exists (os error 17)");
  // A file partway along the path gives ENOTDIR, while a file at the path itself gives EEXIST.
  EXPECT_EQ(ws::ensure_dir((root() / "plain" / "below").string()).error(), "Not a directory (os error 20)");
}

}  // namespace
