// The session scripts and the `claude` candidates of each platform, byte for byte.
#include "workspace/session_rules.hpp"

#include <gtest/gtest.h>

namespace ws = vorna::workspace;
namespace product = vorna::product;

namespace {

TEST(SessionRules, PosixScriptQuotesFolderAndToolAsSingleWordsAfterDoubleDash) {
  EXPECT_EQ(ws::posix_session_script("/home/a/it's", "/home/a/.vorna/bin/vorna", 8790),
            R"(cd -- '/home/a/it'\''s' && '/home/a/.vorna/bin/vorna' claude --port 8790 --no-browser; exec bash)");
  // Backslashes are ordinary characters in a POSIX file name and stay; a folder
  // that begins with "-" is no option of cd.
  EXPECT_EQ(ws::posix_session_script(R"(-P a\b $(x) `y` ;&|)", "/v", 1),
            R"(cd -- '-P a\b $(x) `y` ;&|' && '/v' claude --port 1 --no-browser; exec bash)");
}

TEST(SessionRules, GitBashScriptWithForwardSlashesAfterDoubleDash) {
  EXPECT_EQ(ws::git_bash_script(R"(C:\Users\a\it's mine)", R"(C:\Users\a\.vorna\bin\vorna.exe)", 8790),
            R"(cd -- 'C:/Users/a/it'\''s mine' && 'C:/Users/a/.vorna/bin/vorna.exe' claude --port 8790 --no-browser; )"
            "exec bash");
  // A relative folder that begins with "-" is no option of cd.
  EXPECT_EQ(ws::git_bash_script(R"(-x\p)", R"(C:\v.exe)", 8787),
            "cd -- '-x/p' && 'C:/v.exe' claude --port 8787 --no-browser; exec bash");
}

TEST(SessionRules, CmdSessionLineWithCarets) {
  EXPECT_EQ(ws::cmd_session_line(R"(C:\Users\a\proj)", R"(C:\Users\a\.vorna\bin\vorna.exe)", 8787),
            R"(cd /d "C:\Users\a\proj" && "C:\Users\a\.vorna\bin\vorna.exe" claude --port 8787 --no-browser)");
  EXPECT_EQ(ws::cmd_session_line(R"(C:\R&D (old)|x<y>z^w)", R"(C:\U (1)\v.exe)", 65535),
            R"(cd /d "C:\R^&D ^(old^)^|x^<y^>z^^w" && "C:\U ^(1^)\v.exe" claude --port 65535 --no-browser)");
}

TEST(SessionRules, CmdCdTakesFoldersUpTo258Utf16Units) {
  const std::string base = "C:\\" + std::string(ws::cmd_cd_limit - 3, 'a');  // 258 units
  struct Case {
    std::string dir;
    bool fits;
  } cases[] = {
      {base, true},
      {base + "\\", true},  // a trailing backslash is the one cd adds anyway
      {base + "b", false},
      {"C:\\" + std::string(ws::cmd_cd_limit - 4, 'a') + "\xc3\xa9", true},           // é: one unit, two bytes
      {"C:\\" + std::string(ws::cmd_cd_limit - 4, 'a') + "\xf0\x9f\x9a\x80", false},  // 🚀: two units
  };
  for (const auto& c : cases) EXPECT_EQ(ws::fits_cmd_cd(c.dir), c.fits) << c.dir.size();
}

TEST(SessionRules, WindowsClaudeCandidatesInOrderWithMissingFoldersLeftOut) {
  EXPECT_EQ(
      ws::candidate_paths(product::claude_places_windows,
                          {R"(C:\Users\a)", R"(C:\Users\a\AppData\Local)", R"(C:\Users\a\AppData\Roaming)"}, '\\'),
      (std::vector<std::string>{
          R"(C:\Users\a\.local\bin\claude)",
          R"(C:\Users\a\.local\bin\claude.exe)",
          R"(C:\Program Files\Git\usr\local\bin\claude)",
          R"(C:\Program Files\Git\usr\local\bin\claude.exe)",
          R"(C:\Program Files (x86)\Git\usr\local\bin\claude)",
          R"(C:\Users\a\AppData\Local\AnthropicClaude\claude.exe)",
          R"(C:\Users\a\.claude\local\claude)",
          R"(C:\Users\a\.claude\local\claude.exe)",
          R"(C:\Users\a\.claude\local\claude.cmd)",
          R"(C:\Users\a\AppData\Roaming\npm\claude.cmd)",
          R"(C:\Users\a\AppData\Roaming\npm\claude.exe)",
      }));
  // No home folder: the search starts with the third candidate; a base that
  // ends with a separator or is a bare drive gets none added.
  EXPECT_EQ(ws::candidate_paths(product::claude_places_windows, {std::nullopt, "D:", R"(R:\)"}, '\\'),
            (std::vector<std::string>{
                R"(C:\Program Files\Git\usr\local\bin\claude)",
                R"(C:\Program Files\Git\usr\local\bin\claude.exe)",
                R"(C:\Program Files (x86)\Git\usr\local\bin\claude)",
                R"(D:AnthropicClaude\claude.exe)",
                R"(R:\npm\claude.cmd)",
                R"(R:\npm\claude.exe)",
            }));
  EXPECT_EQ(product::cli_relative_windows, R"(.vorna\bin\vorna.exe)");
  EXPECT_EQ(
      std::vector<std::string_view>(std::begin(product::claude_names_windows), std::end(product::claude_names_windows)),
      (std::vector<std::string_view>{"claude.cmd", "claude.exe", "claude"}));
}

TEST(SessionRules, PosixClaudeCandidates) {
  EXPECT_EQ(ws::candidate_paths(product::claude_places_posix, {"/home/a", std::nullopt, std::nullopt}, '/'),
            (std::vector<std::string>{"/home/a/.local/bin/claude", "/home/a/.claude/local/claude",
                                      "/home/a/.npm-global/bin/claude", "/usr/local/bin/claude", "/usr/bin/claude"}));
  EXPECT_EQ(ws::candidate_paths(product::claude_places_posix, {}, '/'),
            (std::vector<std::string>{"/usr/local/bin/claude", "/usr/bin/claude"}));
}

}  // namespace
