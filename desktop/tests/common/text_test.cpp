#include <gtest/gtest.h>

#include <cerrno>

#include "common/json.hpp"
#include "common/text.hpp"

namespace vorna {
namespace {

TEST(PercentEncode, KeepsOnlyUnreservedBytes) {
  EXPECT_EQ(percent_encode("AZaz09-._~"), "AZaz09-._~");
  EXPECT_EQ(percent_encode("a/b?c#d&e%f g+h"), "a%2Fb%3Fc%23d%26e%25f%20g%2Bh");
  EXPECT_EQ(percent_encode("\xC3\xA9\x7F"), "%C3%A9%7F");  // UTF-8 bytes and DEL, upper-case hex
  EXPECT_EQ(percent_encode(""), "");
  // Dot segments would move the request elsewhere; other dots stay as they are.
  EXPECT_EQ(percent_encode("."), "%2E");
  EXPECT_EQ(percent_encode(".."), "%2E%2E");
  EXPECT_EQ(percent_encode("..."), "...");
  EXPECT_EQ(percent_encode("a..b"), "a..b");
}

TEST(PercentDecode, DecodesOnlyWholeEscapes) {
  EXPECT_EQ(percent_decode("a%20b%2Fc%2f"), "a b/c/");
  EXPECT_EQ(percent_decode("100%"), "100%");
  EXPECT_EQ(percent_decode("%zz%4%"), "%zz%4%");
  EXPECT_EQ(percent_decode("%%41"), "%A");
  EXPECT_EQ(percent_decode("%E2%9C%93"), "\xE2\x9C\x93");
  EXPECT_EQ(percent_decode("+"), "+");
}

TEST(Utf8Lossy, ReplacesEachMaximalInvalidSubpart) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"plain \xC3\xA9 \xF0\x9F\x98\x80", "plain \xC3\xA9 \xF0\x9F\x98\x80"},
      {"a\xF0\x9F\x98", "a" + r},  // a cut-short sequence: one replacement
      {"\xF0\x9F\x98"
       "a",
       r + "a"},                            // the byte that broke it is read again
      {"\xC0\xAF", r + r},                  // overlong form
      {"\xED\xA0\x80", r + r + r},          // surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
      {"\xFF", r},
  };
  for (const Case& c : cases) EXPECT_EQ(utf8_lossy(c.in), c.out) << testing::PrintToString(c.in);
}

TEST(Utf8Valid, AcceptsOnlyWellFormedText) {
  struct Case {
    std::string bytes;
    bool valid;
  } cases[] = {
      {"plain", true},
      {"caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x98\x80", true},
      {"a\xFF"
       "b",
       false},
      {"\xC3", false},              // cut short
      {"\xE6\x97", false},          // cut short after two bytes
      {"\xC0\xAF", false},          // overlong
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_valid(c.bytes), c.valid) << testing::PrintToString(c.bytes);
}

TEST(TrimWhiteSpace, TrimsUnicodeWhiteSpaceOnly) {
  EXPECT_EQ(trim_white_space(" \t\r\n\v\f x y \xC2\xA0\xE3\x80\x80\xE2\x80\xA8\xC2\x85"), "x y");
  EXPECT_EQ(trim_white_space("\xEF\xBB\xBFx"), "\xEF\xBB\xBFx");  // a byte-order mark is no white space
  EXPECT_EQ(trim_white_space("\xE2\x80\x8B"
                             "x"),
            "\xE2\x80\x8B"
            "x");  // nor is a zero-width space
  EXPECT_EQ(trim_white_space(" \xE2\x80\x80 "), "");
}

TEST(StrictJson, OneValueOnlyAndDepthLimit) {
  EXPECT_EQ(*parse_json_strict(" {\"b\":1,\"a\":2,\"b\":3} "), Json::parse(R"({"a":2,"b":3})"));
  EXPECT_FALSE(parse_json_strict(""));
  EXPECT_FALSE(parse_json_strict("{} x"));
  EXPECT_FALSE(parse_json_strict("{}{}"));
  EXPECT_FALSE(parse_json_strict("<html>"));
  EXPECT_FALSE(parse_json_strict("\xEF\xBB\xBF{}"));
  std::string deep127 = std::string(127, '[') + std::string(127, ']');
  std::string deep128 = std::string(128, '[') + std::string(128, ']');
  EXPECT_TRUE(parse_json_strict(deep127, 128));
  EXPECT_FALSE(parse_json_strict(deep128, 128));
}

}  // namespace
}  // namespace vorna
