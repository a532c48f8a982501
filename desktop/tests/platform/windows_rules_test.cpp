// The Windows command lines and search rules, byte for byte.
#include "platform/windows_rules.hpp"

#include <gtest/gtest.h>

namespace win = vorna::platform::windows;

namespace {

TEST(WindowsRules, JoinAddsOneBackslashOnlyWhereNeeded) {
  EXPECT_EQ(win::join("C:\\Users\\a", ".vorna"), "C:\\Users\\a\\.vorna");
  EXPECT_EQ(win::join("C:\\Users\\a\\", ".vorna"), "C:\\Users\\a\\.vorna");
  EXPECT_EQ(win::join("D:", "x"), "D:x");
  EXPECT_EQ(win::join("", ".vorna"), ".vorna");
}

TEST(WindowsRules, FixedSearchOrders) {
  EXPECT_EQ(win::git_bash_paths(), (std::vector<std::string>{"C:\\Program Files\\Git\\bin\\bash.exe",
                                                             "C:\\Program Files (x86)\\Git\\bin\\bash.exe",
                                                             "C:\\Program Files\\Git\\usr\\bin\\bash.exe"}));
}

TEST(WindowsRules, WhereSearchTakesTheFirstNameWithAFirstLine) {
  using Output = std::optional<vorna::platform::ProbeOutput>;
  struct Case {
    std::string what;
    Output cmd, exe, bare;  // the answers of `where` for claude.cmd, claude.exe, claude
    std::optional<std::string> answer;
  } cases[] = {
      {"code 1, then two lines", Output({1, "INFO: not found\r\n"}),
       Output({0, "C:\\npm\\claude.exe\r\nC:\\other\\claude.exe\r\n"}), std::nullopt, "C:\\npm\\claude.exe"},
      {"empty first line is no hit", Output({0, "\r\nC:\\x\\claude.cmd\r\n"}), std::nullopt,
       Output({0, "  C:\\bin\\claude  \n"}), "C:\\bin\\claude"},
      {"could not start, then nothing", std::nullopt, Output({0, ""}), Output({0, " \t\r\n"}), std::nullopt},
  };
  for (const auto& c : cases) {
    std::vector<std::vector<std::string>> asked;
    auto answer =
        win::where_search({"claude.cmd", "claude.exe", "claude"}, [&](const std::vector<std::string>& argv) -> Output {
          asked.push_back(argv);
          return argv[1] == "claude.cmd" ? c.cmd : argv[1] == "claude.exe" ? c.exe : c.bare;
        });
    EXPECT_EQ(answer, c.answer) << c.what;
    std::vector<std::vector<std::string>> in_order = {
        {"where", "claude.cmd"}, {"where", "claude.exe"}, {"where", "claude"}};
    in_order.resize(asked.size());
    EXPECT_EQ(asked, in_order) << c.what;
  }
}

TEST(WindowsRules, ArgumentsQuotedByTheRunTimeConvention) {
  struct Case {
    std::string argument, quoted;
  } cases[] = {
      {"/c", "/c"},
      {"", "\"\""},
      {"Vorna Chat", "\"Vorna Chat\""},
      {"tab\there", "\"tab\there\""},
      {"C:\\Program Files\\Git\\bin\\bash.exe", "\"C:\\Program Files\\Git\\bin\\bash.exe\""},
      {"a\"b", "a\\\"b"},
      {"a\\\"b", "a\\\\\\\"b"},
      {"trailing\\", "trailing\\"},
      {"with space\\", "\"with space\\\\\""},
      {"back\\slash", "back\\slash"},
  };
  for (const auto& c : cases) EXPECT_EQ(win::quote_argument(c.argument), c.quoted) << c.argument;
}

TEST(WindowsRules, ConsoleCommandLinesAroundAScript) {
  auto arguments = win::git_bash_console_arguments("Vorna Chat", R"(C:\Program Files\Git\bin\bash.exe)",
                                                   R"(cd 'C:/it'\''s' && x; exec bash)");
  EXPECT_EQ(win::command_line("cmd", arguments),
            R"(cmd /c start "Vorna Chat" "C:\Program Files\Git\bin\bash.exe" -lc "cd 'C:/it'\''s' && x; exec bash")");
  // Without a blank anywhere, nothing is quoted.
  EXPECT_EQ(win::command_line("cmd", win::git_bash_console_arguments("T", R"(C:\bash.exe)", "x")),
            R"(cmd /c start T C:\bash.exe -lc x)");
  // The cmd variant's line is passed exactly as composed.
  EXPECT_EQ(win::cmd_console_arguments(R"(cd /d "C:\p" && "C:\v.exe" claude)"),
            R"(/c start cmd /k "cd /d "C:\p" && "C:\v.exe" claude")");
  EXPECT_EQ(win::caret_escaped("R&D (old)|x<y>z^w"), "R^&D ^(old^)^|x^<y^>z^^w");
}

}  // namespace
