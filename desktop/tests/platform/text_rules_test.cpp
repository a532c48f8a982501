// Reading what the system hands us: probe output, file names and file text.
#include "platform/text_rules.hpp"

#include <gtest/gtest.h>

using namespace vorna::platform;

namespace {

TEST(TextRules, ProgramPathSearchTakesTheFirstLine) {
  struct Case {
    std::string output;
    std::optional<std::string> answer;
  } cases[] = {
      {"C:\\npm\\claude.exe\r\nC:\\other\\claude.exe\r\n", "C:\\npm\\claude.exe"},
      {"  /usr/bin/claude  \n", "/usr/bin/claude"},
      {"\r\nC:\\later\\claude.exe\r\n", std::nullopt},  // an empty first line is no hit
      {"", std::nullopt},
      {"only line without end", "only line without end"},
      {"bad\xFF\n", "bad\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) EXPECT_EQ(first_line_answer(c.output), c.answer) << c.output;
}

TEST(TextRules, ShellAnswerIsTheWholeTrimmedOutput) {
  EXPECT_EQ(whole_output_answer("/c/Users/a/.local/bin/claude\n"), "/c/Users/a/.local/bin/claude");
  EXPECT_EQ(whole_output_answer("\n \n"), std::nullopt);
  EXPECT_EQ(whole_output_answer(""), std::nullopt);
}

}  // namespace
