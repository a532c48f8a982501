// POSIX shell quoting and the terminal emulators' command lines.
#include "platform/console_rules.hpp"

#include <gtest/gtest.h>

using namespace vorna::platform;

namespace {

TEST(ConsoleRules, SingleQuotedIsOneShellWord) {
  // A quote inside the text closes the quoted run, adds an escaped quote and opens a new run, so
  // "it's" becomes three pieces joined as one word.
  EXPECT_EQ(single_quoted("it's"), R"('it'\''s')");
  // Two quotes in a row leave empty quoted runs around each escaped quote.
  EXPECT_EQ(single_quoted("''"), R"(''\'''\''')");
  // Backslashes and every other character are ordinary inside the quotes.
  EXPECT_EQ(single_quoted(R"(a\b $(x) `y` ;&|)"), R"('a\b $(x) `y` ;&|')");
}

TEST(ConsoleRules, TerminalsInOrderEachWithItsOwnFlags) {
  std::vector<std::string> command = {"bash", "-lc", "script"};
  auto terminals = terminal_commands("Vorna Chat", command);
  // The order matters: the size check and per-index comparison fail if terminals are reordered.
  // Only kitty takes the command with no separator flag.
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
    // The program to run is always the first word of its own argv.
    EXPECT_EQ(terminals[i].program, expected[i][0]);
  }
}

}  // namespace
