// Finding the product's tool and the `claude` tool in a temporary home.
#include <gtest/gtest.h>

#include "platform/platform.hpp"
#include "workspace/workspace.hpp"
#include "workspace/workspace_fixture.hpp"

using namespace vorna::testing;
namespace ws = vorna::workspace;

namespace {

// Both system paths are the last candidates tried, so a real install there would be found and turn
// every expected nullopt into a hit; the case is skipped instead.
class Discovery : public WorkspaceTest {
 protected:
  void SetUp() override {
    for (const char* system : {"/usr/local/bin/claude", "/usr/bin/claude"})
      if (fs::exists(system)) GTEST_SKIP() << system << " exists on this machine";
  }
};

TEST_F(Discovery, VornaCliInTheHomeFolder) {
  EXPECT_EQ(ws::find_vorna_cli(), std::nullopt);
  write_script(home() / ".vorna" / "bin" / "vorna", "#!/bin/sh\n");
  // write_script makes the file executable, and that is what the lookup accepts here.
  EXPECT_EQ(ws::find_vorna_cli(), home() / ".vorna" / "bin" / "vorna");
  EXPECT_EQ(ws::find_git_bash(), std::nullopt);
}

// Each later file lands in an earlier candidate, so the answer moves forward: .local/bin beats
// .claude/local, which beats .npm-global/bin. A directory is accepted at these home places.
TEST_F(Discovery, HomeCandidatesInOrderAFolderCountsToo) {
  EXPECT_EQ(ws::find_claude_cli(), std::nullopt);
  fs::create_directories(home() / ".npm-global" / "bin" / "claude");
  EXPECT_EQ(ws::find_claude_cli(), (home() / ".npm-global" / "bin" / "claude").string());
  write_file(home() / ".claude" / "local" / "claude", "");
  EXPECT_EQ(ws::find_claude_cli(), (home() / ".claude" / "local" / "claude").string());
  write_file(home() / ".local" / "bin" / "claude", "");
  EXPECT_EQ(ws::find_claude_cli(), (home() / ".local" / "bin" / "claude").string());
}

TEST_F(Discovery, ProgramPathTakesTheFirstExecutable) {
  write_file(root() / "a" / "claude", "not executable");
  write_script(root() / "b" / "claude", "#!/bin/sh\n");
  fs::create_directories(root() / "c" / "claude");  // a folder is no program
  // PATH reads a, an empty entry, c, b: a holds a non-executable file, c a folder, and only b
  // qualifies.
  ScopedEnv path("PATH", (root() / "a").string() + "::" + (root() / "c").string() + ":" + (root() / "b").string());
  EXPECT_EQ(ws::find_claude_cli(), (root() / "b" / "claude").string());
}

TEST_F(Discovery, LoginShellIsAskedLast) {
  // The fake shell reads its input first: it ends only because the input is closed.
  auto shell = root() / "fake-shell";
  auto answer_with = [&](const std::string& body) {
    // The script answers only to `-lc 'command -v claude'`; any other call exits 9, so a wrong
    // invocation yields no answer. The stderr line shows that diagnostics are ignored.
    write_script(shell,
                 "#!/bin/sh\ncat >/dev/null\n"
                 "[ \"$1\" = -lc ] && [ \"$2\" = 'command -v claude' ] || exit 9\n"
                 "echo 'profile noise' >&2\n" +
                     body);
  };
  ScopedEnv shell_env("SHELL", shell.string());
  struct Case {
    std::string body;
    std::optional<std::string> answer;
  } cases[] = {
      {"printf '  /opt/tools/claude\\n\\n'\n", "/opt/tools/claude"},
      {"exit 0\n", std::nullopt},                          // empty output
      {"echo /opt/tools/claude; exit 1\n", std::nullopt},  // failure status
      {"echo 'alias claude=/x/claude'\n", "alias claude=/x/claude"},
  };
  for (const auto& c : cases) {
    answer_with(c.body);
    EXPECT_EQ(ws::find_claude_cli(), c.answer) << c.body;
  }
  // A shell that cannot be started is no answer either.
  ScopedEnv missing("SHELL", (root() / "no-shell").string());
  // A SHELL path with no file behind it gives no answer.
  EXPECT_EQ(ws::find_claude_cli(), std::nullopt);
}

}  // namespace
