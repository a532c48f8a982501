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
  const std::string cmd = R"(C:\Windows\system32\cmd.exe)";
  auto arguments = win::git_bash_console_arguments("Vorna Chat", R"(C:\Program Files\Git\bin\bash.exe)",
                                                   R"(cd 'C:/it'\''s' && x; exec bash)");
  EXPECT_EQ(win::command_line(cmd, arguments),
            R"(C:\Windows\system32\cmd.exe /d /v:off /c start "Vorna Chat" "C:\Program Files\Git\bin\bash.exe" )"
            R"(-lc "cd 'C:/it'\''s' && x; exec bash")");
  // Without a blank anywhere, nothing is quoted.
  EXPECT_EQ(win::command_line("cmd", win::git_bash_console_arguments("T", R"(C:\bash.exe)", "x")),
            R"(cmd /d /v:off /c start T C:\bash.exe -lc x)");
  EXPECT_EQ(win::caret_escaped("R&D (old)|x<y>z^w"), "R^&D ^(old^)^|x^<y^>z^^w");
}

// The cmd variant's line is passed exactly as composed. Both cmds are the
// system's by full path (start would run a cmd.exe of the current folder
// first), untitled, with no AutoRun and no delayed expansion; the outer quotes
// hold the console's whole line.
TEST(WindowsRules, CmdConsoleNamesTheSystemCmdForBothInterpreters) {
  struct Case {
    std::string cmd, line, arguments;
  } cases[] = {
      {R"(C:\Windows\system32\cmd.exe)", R"(cd /d "C:\p" && "C:\v.exe" claude)",
       R"(/d /v:off /c start "" "C:\Windows\system32\cmd.exe" /d /v:off /k "cd /d "C:\p" && "C:\v.exe" claude")"},
      {R"(D:\Win dows\System32\cmd.exe)", R"(cd /d "C:\!USERNAME!" && "C:\v.exe" claude)",
       R"(/d /v:off /c start "" "D:\Win dows\System32\cmd.exe" /d /v:off /k "cd /d "C:\!USERNAME!" && "C:\v.exe" claude")"},
  };
  for (const auto& c : cases) EXPECT_EQ(win::cmd_console_arguments(c.cmd, c.line), c.arguments) << c.cmd;
}

// The system folder as GetSystemDirectoryW answers for a buffer of 260 units:
// a failed call (0) and a folder too long for the buffer (the size it needs)
// give no path, never one read past the folder's end.
TEST(WindowsRules, SystemProgramOnlyFromAFolderThatFitsTheBuffer) {
  std::wstring buffer(260, L'x');
  buffer.replace(0, 19, LR"(C:\Windows\system32)");
  struct Case {
    std::size_t answer;
    std::optional<std::wstring> path;
  } cases[] = {
      {19, LR"(C:\Windows\system32\cmd.exe)"},
      {259, buffer.substr(0, 259) + LR"(\cmd.exe)"},  // the longest folder that fits with its null
      {0, std::nullopt},
      {260, std::nullopt},
      {300, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_TRUE(win::system_program_path(buffer, c.answer, L"cmd.exe") == c.path) << c.answer;
}

// Every path reaches the file API made full by the system's rule and then in
// the long form; relative paths too, which would otherwise stop at 260
// characters beside a long current folder.
TEST(WindowsRules, FileApiPathsAreMadeFullThenLong) {
  const std::wstring cwd = LR"(C:\work\)" + std::wstring(250, L'd');
  // A stand-in for the system's rule: relative paths against `cwd`, the rest as
  // they are; "fails" cannot be made full.
  auto full_path = [&](const std::wstring& path) -> std::optional<std::wstring> {
    if (path == L"fails") return std::nullopt;
    if (path.size() >= 2 && (path[1] == L':' || path.starts_with(LR"(\\)"))) return path;
    return cwd + L'\\' + path;
  };
  struct Case {
    std::wstring given, used;
  } cases[] = {
      {LR"(.claude\CLAUDE.md)", LR"(\\?\)" + cwd + LR"(\.claude\CLAUDE.md)"},
      {L".vorna", LR"(\\?\)" + cwd + LR"(\.vorna)"},
      {LR"(C:\Users\a\x.md)", LR"(\\?\C:\Users\a\x.md)"},
      {LR"(\\server\share\x)", LR"(\\?\UNC\server\share\x)"},
      {LR"(\\?\C:\kept)", LR"(\\?\C:\kept)"},
      {L"fails", L"fails"},
  };
  for (const auto& c : cases) {
    std::vector<std::wstring> asked;
    auto counted = [&](const std::wstring& path) {
      asked.push_back(path);
      return full_path(path);
    };
    EXPECT_TRUE(win::file_api_path(c.given, counted) == c.used) << std::string(c.given.begin(), c.given.end());
    // A path in the long form already is never handed to the system's rule.
    EXPECT_EQ(asked.size(), c.given.starts_with(LR"(\\?\)") ? 0u : 1u);
  }
}

}  // namespace
