#include "common/url.hpp"

#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using vorna::url::parse;
using vorna::url::parse_form_urlencoded;
using vorna::url::ParseError;

// The scheme a browser would see in `input`, found independently of the parser:
// trim C0 controls and spaces, drop tabs and newlines, take the text before ":".
std::string scheme_of(const std::string& input) {
  std::string text;
  for (char c : input)
    if (c != '\t' && c != '\n' && c != '\r') text.push_back(c);
  std::size_t first = 0;
  while (first < text.size() && static_cast<unsigned char>(text[first]) <= 0x20) ++first;
  static const std::regex scheme_re("^([A-Za-z][A-Za-z0-9+.-]*):");
  std::smatch match;
  const std::string rest = text.substr(first);
  if (!std::regex_search(rest, match, scheme_re)) return "";
  std::string scheme = match[1];
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return scheme;
}

bool is_special(const std::string& scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
         scheme == "file";
}

// The web-platform-tests URL cases without a base URL: inputs of a special scheme
// must come back as special_scheme, all others must parse (or fail) and serialise
// exactly as the data says.
TEST(UrlParse, ConformanceCasesWithoutBase) {
  std::ifstream file(VORNA_FIXTURES_DIR "/urltestdata.json");
  ASSERT_TRUE(file) << "cannot open urltestdata.json";
  const auto cases = nlohmann::json::parse(file);
  int checked = 0, special = 0;
  for (const auto& entry : cases) {
    if (!entry.is_object()) continue;  // comments
    if (entry.contains("base") && !entry["base"].is_null()) continue;
    const std::string input = entry["input"];
    SCOPED_TRACE("input: " + nlohmann::json(input).dump());
    const auto result = parse(input);
    if (is_special(scheme_of(input))) {
      ++special;
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), ParseError::special_scheme);
      continue;
    }
    ++checked;
    if (entry.value("failure", false)) {
      ASSERT_FALSE(result.has_value()) << "parsed as " << result->href();
      EXPECT_EQ(result.error(), ParseError::failure);
      continue;
    }
    ASSERT_TRUE(result.has_value());
    const auto& url = *result;
    EXPECT_EQ(url.href(), entry["href"]);
    EXPECT_EQ(url.scheme + ":", entry["protocol"]);
    EXPECT_EQ(url.username, entry["username"]);
    EXPECT_EQ(url.password, entry["password"]);
    EXPECT_EQ(url.host_string(), entry["host"]);
    EXPECT_EQ(url.host.value_or(""), entry["hostname"]);
    EXPECT_EQ(url.port ? std::to_string(*url.port) : "", entry["port"]);
    EXPECT_EQ(url.pathname(), entry["pathname"]);
    EXPECT_EQ(url.search(), entry["search"]);
    EXPECT_EQ(url.hash(), entry["hash"]);
  }
  // Guards against a filter that silently drops the data.
  EXPECT_GT(checked, 150);
  EXPECT_GT(special, 100);
}

// Cases the shared data does not cover: input bytes that are not UTF-8, and the
// port and IPv6 limits.
TEST(UrlParse, BytesAndLimits) {
  struct Case {
    std::string input;
    std::string href;  // empty: parsing fails
  };
  const Case cases[] = {
      {"x:a\xFF"
       "b",
       "x:a%EF%BF%BDb"},
      {"x://h/\xE2\x9C", "x://h/%EF%BF%BD"},
      {"x://h?\xC0\x80", "x://h?%EF%BF%BD%EF%BF%BD"},
      {"x://h:65535", "x://h:65535"},
      {"x://h:00080/", "x://h:80/"},
      {"x://h:65536", ""},
      {"x://h:99999999999999999999", ""},
      {"x://[0:0:0:0:0:ffff:7f00:1]/", "x://[::ffff:7f00:1]/"},
      {"x://[::ffff:127.0.0.1]", "x://[::ffff:7f00:1]"},
      {"x://[1:0:0:2:0:0:0:3]", "x://[1:0:0:2::3]"},
      {"x://[::1.2.3]", ""},
      {"x://[1:2:3:4:5:6:7:8:9]", ""},
      {"x://[::01.2.3.4]", ""},
      {"x://u:p:q@h/", "x://u:p%3Aq@h/"},
      {"x://a@b@h/", "x://a%40b@h/"},
      {"x://h/a/./b/../../c/%2E%2e/d", "x://h/d"},
      {"VoRnA://Rewrite-Page?a=b", "vorna://Rewrite-Page?a=b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const auto result = parse(c.input);
    if (c.href.empty()) {
      EXPECT_FALSE(result.has_value());
    } else {
      ASSERT_TRUE(result.has_value());
      EXPECT_EQ(result->href(), c.href);
    }
  }
}

TEST(UrlFormUrlencoded, DecodesPairsInOrder) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    std::string query;
    Pairs pairs;
  };
  const Case cases[] = {
      {"", {}},
      {"&&", {}},
      {"a=1&b=2&a=3", {{"a", "1"}, {"b", "2"}, {"a", "3"}}},
      {"x", {{"x", ""}}},
      {"=v", {{"", "v"}}},
      {"k=a=b", {{"k", "a=b"}}},
      {"q=best+crm%2B1", {{"q", "best crm+1"}}},
      {"c=%E2%9C%93", {{"c", "\xE2\x9C\x93"}}},
      {"p=100%&r=%zz%4", {{"p", "100%"}, {"r", "%zz%4"}}},
      {"bad=%FF%E2%9C", {{"bad", "\xEF\xBF\xBD\xEF\xBF\xBD"}}},
      {"bom=%EF%BB%BFx", {{"bom", "\xEF\xBB\xBFx"}}},
      {"u=https%3A%2F%2Fex.com%2Fa", {{"u", "https://ex.com/a"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(parse_form_urlencoded(c.query), c.pairs);
  }
}

}  // namespace
