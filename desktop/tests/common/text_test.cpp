#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>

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
  EXPECT_EQ(*parse_json_strict(R"([{"x":[{"y":{}}],"x":null},[[]]])"), Json::parse(R"([{"x":null},[[]]])"));
  EXPECT_FALSE(parse_json_strict(""));
  EXPECT_FALSE(parse_json_strict("{} x"));
  EXPECT_FALSE(parse_json_strict("{}{}"));
  EXPECT_FALSE(parse_json_strict("<html>"));
  EXPECT_FALSE(parse_json_strict("\xEF\xBB\xBF{}"));
  std::string deep127 = std::string(127, '[') + std::string(127, ']');
  std::string deep128 = std::string(128, '[') + std::string(128, ']');
  EXPECT_TRUE(parse_json_strict(deep127, 128));
  EXPECT_FALSE(parse_json_strict(deep128, 128));
  auto deep = read_json("{\"a\":" + deep128 + "}", 128);
  ASSERT_FALSE(deep);
  EXPECT_TRUE(deep.error().too_deep);
  auto surrogate = read_json(R"(["\ud800"])", 128);
  ASSERT_FALSE(surrogate);
  EXPECT_FALSE(surrogate.error().too_deep);
  EXPECT_NE(surrogate.error().reason.find("surrogate"), std::string::npos) << surrogate.error().reason;
}

// The text written out is what dumping the parsed value writes (numbers with a
// fraction aside), whatever order and repetition the members came in.
TEST(RewrittenJson, IsTheParsedValueWrittenOut) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {" {\"b\":1, \"a\":2, \"b\":3} ", R"({"a":2,"b":3})"},
      {R"({"z":{"d":[1,{"y":0,"x":1}],"c":true},"a":"\u00e9\/","a":"last"})",
       R"({"a":"last","z":{"c":true,"d":[1,{"x":1,"y":0}]}})"},
      {R"({"a":1,"b":2,"c":{"b":[],"a":{}}})", R"({"a":1,"b":2,"c":{"a":{},"b":[]}})"},
      // Names compare as their bytes, not as their escaped text ('"' < '\\' < 'a').
      {R"({"a":1,"\\":2,"\"":3,"\u0001":4,"":5,"é":6})", R"({"":5,"\u0001":4,"\"":3,"\\":2,"a":1,"é":6})"},
      {R"({"k":1,"k":2,"k":3,"j":0})", R"({"j":0,"k":3})"},
      {"[1,-2,18446744073709551615,-9223372036854775808,18446744073709551616]",
       "[1,-2,18446744073709551615,-9223372036854775808,18446744073709551616.0]"},
      {"[1.5,12.0,1e0,-0.0,0.1,1E5,1e-7,2e22]", "[1.5,12.0,1.0,-0.0,0.1,1e+05,1e-07,2e+22]"},
      {"\"tab\\t nl\\n \\u001f \\u007f \\ud83d\\ude00\"", "\"tab\\t nl\\n \\u001f \x7f \xF0\x9F\x98\x80\""},
      {"[[],{},null,true,false,\"\"]", R"([[],{},null,true,false,""])"},
  };
  for (const Case& c : cases) {
    auto text = rewrite_json(c.in, 128);
    ASSERT_TRUE(text) << c.in;
    EXPECT_EQ(text->text, c.out) << c.in;
    // As an answer it is written out unchanged and reads back as the value.
    const Answer answer(*text);
    EXPECT_EQ(json_text_of(answer), c.out) << c.in;
    EXPECT_EQ(json_value_of(answer), *parse_json_strict(c.out)) << c.in;
  }
  EXPECT_EQ(rewrite_json("[1e400]", 128).has_value(), parse_json_strict("[1e400]").has_value());
  for (const char* bad : {"", "{} x", "{}{}", "<html>", "\xEF\xBB\xBF{}", "\"\xFF\"", R"({"a":)", R"(["\ud800"])"})
    EXPECT_FALSE(rewrite_json(bad, 128)) << bad;
  std::string deep127 = std::string(127, '[') + std::string(127, ']');
  EXPECT_EQ(rewrite_json(deep127, 128)->text, deep127);
  EXPECT_FALSE(rewrite_json("{\"a\":" + std::string(127, '[') + std::string(127, ']') + "}", 128));
  // A value built in the program is written as dump() writes it.
  EXPECT_EQ(json_text_of(Json{{"b", 1}, {"a", "x"}}), R"({"a":"x","b":1})");
  EXPECT_EQ(json_value_of(Answer(Json(3))), Json(3));
}

// Both readers stop at the first level too deep: in a text of nothing but
// openings they read little past that level, however long the text. Only the
// first KiB of the 60 MiB text is readable, so a reader that went on (or looked
// at the whole text first) would fault.
TEST(RewrittenJson, TooDeepStopsAtTheBound) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::size_t length = std::size_t{60} << 20;
  void* mapped = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  char* bytes = static_cast<char*>(mapped);
  std::memset(bytes, '[', page);
  ASSERT_EQ(mprotect(bytes + page, length - page, PROT_NONE), 0);
  const std::string_view openings(bytes + page - 1024, length - page + 1024);
  struct Case {
    const char* what;
    std::function<bool()> refused;
  } cases[] = {
      {"rewrite_json", [&] { return !rewrite_json(openings, 128); }},
      {"parse_json_strict", [&] { return !parse_json_strict(openings, 128); }},
      {"read_json",
       [&] {
         auto read = read_json(openings, 128);
         return !read && read.error().too_deep;
       }},
  };
  for (const Case& c : cases) EXPECT_EXIT(std::exit(c.refused() ? 0 : 1), ::testing::ExitedWithCode(0), "") << c.what;
  munmap(mapped, length);
}

}  // namespace
}  // namespace vorna
