#include "common/url.hpp"

#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using vorna::url::parse;
using vorna::url::parse_form_urlencoded;
using vorna::url::ParseError;

bool is_special(const std::string& scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
         scheme == "file";
}

// The web-platform-tests URL cases without a base URL, every scheme: each must
// parse (or fail) and serialise exactly as the data says.
//
// Except where this data is newer than the reference parser the differential run
// holds us to (whatwg-url 14.2.0): the data keeps an ASCII host whose "xn--" label
// is not the Punycode of valid text; the reference, running UTS #46 on it as the
// standard's domain to ASCII says, refuses it, and so do we.
TEST(UrlParse, ConformanceCasesWithoutBase) {
  const std::set<std::string> refused_by_reference = {"http://a.b.c.xn--pokxncvks",
                                                      "http://10.0.0.xn--pokxncvks",
                                                      "http://a.b.c.XN--pokxncvks",
                                                      "http://a.b.c.Xn--pokxncvks",
                                                      "http://10.0.0.XN--pokxncvks",
                                                      "http://10.0.0.xN--pokxncvks",
                                                      "file://xn--/p",
                                                      "https://xn--/"};
  std::ifstream file(VORNA_FIXTURES_DIR "/urltestdata.json");
  ASSERT_TRUE(file) << "cannot open urltestdata.json";
  const auto cases = nlohmann::json::parse(file);
  int checked = 0, special = 0;
  for (const auto& entry : cases) {
    if (!entry.is_object()) continue;                                  // comments
    if (entry.contains("base") && !entry["base"].is_null()) continue;  // needs a base URL
    const std::string input = entry["input"];
    SCOPED_TRACE("input: " + nlohmann::json(input).dump());
    const auto result = parse(input);
    ++checked;
    if (entry.value("failure", false) || refused_by_reference.contains(input)) {
      EXPECT_FALSE(result.has_value()) << "parsed as " << result->href();
      continue;
    }
    EXPECT_TRUE(result.has_value());
    if (!result) continue;
    const auto& url = *result;
    if (is_special(url.scheme)) ++special;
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
  EXPECT_GT(checked, 500);
  EXPECT_GT(special, 150);
}

// Special schemes, answers as the reference parser gives them: IDNA, forbidden
// and percent-encoded host code points, IPv4 and IPv6 forms, default ports,
// backslashes, dot segments, the special query set and the file states.
TEST(UrlParse, SpecialSchemes) {
  struct Case {
    std::string input;
    std::string href;  // empty: parsing fails
  };
  const Case cases[] = {
      // IDNA: mapped, deviation kept, ignored, joiner and bidi rules, Punycode.
      {"https://fa\u00DF.ExAmPlE/", "https://xn--fa-hia.example/"},
      {"http://\uFF25\uFF38\uFF21\uFF2D\uFF30\uFF2C\uFF25\u3002com/", "http://example.com/"},
      {"http://ex\u00ADample.com/", "http://example.com/"},
      {"http://\u1E9E.de/", "http://xn--zca.de/"},
      {"http://a\u200Db.com/", ""},
      {"http://\u05D0a.com/", ""},
      {"http://xn--a.example/", ""},
      // The host is percent-decoded first; forbidden domain code points fail.
      {"http://%F0%9F%92%A9/", "http://xn--ls8h/"},
      {"http://ex%25ample/", ""},
      {"http://exa%7Cmple/", ""},
      {"https://exa mple.com", ""},
      // IPv4: octal, hexadecimal, fewer parts, overflow, a trailing dot.
      {"http://0x7f.1/", "http://127.0.0.1/"},
      {"http://0177.0.0.1/", "http://127.0.0.1/"},
      {"http://1.256/", "http://1.0.1.0/"},
      {"http://4294967296/", ""},
      {"http://09.1/", ""},
      {"http://1.2.3.4./", "http://1.2.3.4/"},
      // IPv6, compressed at the first longest run of zeros.
      {"http://[::FFFF:192.168.0.1]/", "http://[::ffff:c0a8:1]/"},
      {"http://[1:0:0:2::3:0]/", "http://[1::2:0:0:3:0]/"},
      {"http://[bad", ""},
      // No host, ports.
      {"http://", ""},
      {"https://a:99999/", ""},
      {"ftp://h:21/", "ftp://h/"},
      {"ws://h:443/", "ws://h:443/"},
      // Backslashes and missing slashes, dot segments, "'" in the query.
      {"https:\\\\h\\a\\..\\b", "https://h/b"},
      {"http:h/%2e/%2E%2e/x?'#'", "http://h/x?%27#'"},
      // File: drive letters, localhost, hosts.
      {"file:///C|/a/../../b", "file:///C:/b"},
      {"file:c:/x/..", "file:///c:/"},
      {"file://C:/x", "file:///C:/x"},
      {"file://LOCALHOST/etc", "file:///etc"},
      {"file:\\\\server\\share\\x", "file://server/share/x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const auto result = parse(c.input);
    if (c.href.empty()) {
      EXPECT_FALSE(result.has_value()) << "parsed as " << result->href();
    } else {
      ASSERT_TRUE(result.has_value());
      EXPECT_EQ(result->href(), c.href);
    }
  }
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
