// Reading what the system hands us: probe output, file names and file text.
#include "platform/text_rules.hpp"

#include <gtest/gtest.h>

using namespace vorna::platform;

namespace {

TEST(TextRules, LossyUtf8ReplacesEachIllFormedPart) {
  struct Case {
    std::string bytes, text;
    bool valid;
  } cases[] = {
      {"plain", "plain", true},
      {"caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x98\x80", true},
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b", false},
      {"\xC3", "\xEF\xBF\xBD", false},                                  // cut short
      {"\xE6\x97", "\xEF\xBF\xBD", false},                              // one maximal part
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD", false},                  // overlong
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", false},  // surrogate
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", false},  // above U+10FFFF
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lossy_utf8(c.bytes), c.text) << c.bytes;
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
  }
}

TEST(TextRules, TrimsUnicodeWhiteSpaceOnly) {
  EXPECT_EQ(trim_white_space(" \t\r\n\v\f x y \xC2\xA0\xE3\x80\x80\xE2\x80\xA8\xC2\x85"), "x y");
  EXPECT_EQ(trim_white_space("\xEF\xBB\xBFx"), "\xEF\xBB\xBFx");  // a byte-order mark is no white space
  EXPECT_EQ(trim_white_space("\xE2\x80\x8B" "x"), "\xE2\x80\x8B" "x");  // nor is a zero-width space
  EXPECT_EQ(trim_white_space(" \xE2\x80\x80 "), "");
}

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
