// The chat console's script and the terminal emulators' command lines.
#include "platform/console_rules.hpp"

#include <gtest/gtest.h>

using namespace vorna::platform;

namespace {

TEST(ConsoleRules, ScriptQuotesFolderAndToolAsSingleWords) {
  EXPECT_EQ(session_script("/home/a/it's", "/home/a/.vorna/bin/vorna", 8790),
            "cd '/home/a/it'\\''s' && '/home/a/.vorna/bin/vorna' claude --port 8790 --no-browser; exec bash");
  // Backslashes are ordinary characters in a POSIX file name and stay.
  EXPECT_EQ(session_script("/p/a\\b $(x) `y` ;&|", "/v", 1),
            "cd '/p/a\\b $(x) `y` ;&|' && '/v' claude --port 1 --no-browser; exec bash");
  EXPECT_EQ(single_quoted("''"), "''\\'''\\'''");
}

TEST(ConsoleRules, TerminalsInOrderEachWithItsOwnFlags) {
  std::vector<std::string> command = {"bash", "-lc", "script"};
  auto terminals = terminal_commands("Vorna Chat", command);
  std::vector<std::vector<std::string>> expected = {
      {"x-terminal-emulator", "-T", "Vorna Chat", "-e", "bash", "-lc", "script"},
      {"gnome-terminal", "--title", "Vorna Chat", "--", "bash", "-lc", "script"},
      {"konsole", "-p", "tabtitle=Vorna Chat", "-e", "bash", "-lc", "script"},
      {"xfce4-terminal", "--title", "Vorna Chat", "-x", "bash", "-lc", "script"},
      {"kitty", "--title", "Vorna Chat", "bash", "-lc", "script"},
      {"alacritty", "--title", "Vorna Chat", "-e", "bash", "-lc", "script"},
      {"xterm", "-T", "Vorna Chat", "-e", "bash", "-lc", "script"},
  };
  ASSERT_EQ(terminals.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(terminals[i].argv, expected[i]);
    EXPECT_EQ(terminals[i].program, expected[i][0]);
  }
}

}  // namespace
