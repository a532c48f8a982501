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

TEST(OsErrorText, SystemMessageWithCode) {
  EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(os_error_text(std::make_error_code(std::errc::permission_denied)), "Permission denied (os error 13)");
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
