// The one rule for the addresses handed to the desktop's default handler.
#include "common/open_address.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vorna {
namespace {

TEST(OpenableAddress, WebAndPlainMailAddressesPassSerialised) {
  struct Case {
    std::string text, passed;
  };
  const Case cases[] = {
      {"https://example.test/a?b=1#c", "https://example.test/a?b=1#c"},
      {"http://example.test/", "http://example.test/"},
      {"HTTPS://EXAMPLE.test", "https://example.test/"},
      // White space and controls at either end, tabs and newlines anywhere, go;
      // any other control is percent-encoded.
      {std::string(" \x01https://exa\tmple.test/p\r\n\x1f "), "https://example.test/p"},
      {std::string("https://example.test/a\x01z b?q=\x7f"), "https://example.test/a%01z%20b?q=%7F"},
      {"mailto:someone@example.test", "mailto:someone@example.test"},
      {"mailto:a@example.test,b@example.test?cc=c@example.test&bcc=d@example.test&subject=Hi%20there"
       "&body=x&in-reply-to=%3Cid%40example.test%3E",
       "mailto:a@example.test,b@example.test?cc=c@example.test&bcc=d@example.test&subject=Hi%20there"
       "&body=x&in-reply-to=%3Cid%40example.test%3E"},
      {"MAILTO:a@example.test?Subject=hi&BODY=x", "mailto:a@example.test?Subject=hi&BODY=x"},
      {std::string("\tmailto:a@exa\nmple.test?sub\rject=hi&body=a\x02z"),
       "mailto:a@example.test?subject=hi&body=a%02z"},
  };
  for (const Case& c : cases) {
    auto address = openable_address(c.text);
    ASSERT_TRUE(address) << c.text << ": " << address.error();
    EXPECT_EQ(address->text(), c.passed) << c.text;
    // What passes on passes again unchanged.
    auto again = openable_address(address->text());
    ASSERT_TRUE(again) << address->text();
    EXPECT_EQ(again->text(), c.passed);
  }
}

TEST(OpenableAddress, EverythingElseIsRefused) {
  const std::string refused[] = {
      // No host.
      "https://", "http://", "https://?q=1", "https://#top",
      // Not a URL.
      "", " \t ", "example.test", "//example.test/", "https://exa mple.test/", "https://example.test:99999/",
      // Other schemes, special or not.
      "file:///etc/hostname", "ftp://example.test/", "ws://example.test/", "wss://example.test/", "javascript:alert(1)",
      "data:text/plain,x", "tel:123", "sms:123", "ssh://x", "vorna://x", "app://localhost/index.html",
      // Mail header fields beyond the plain ones, however spelled.
      "mailto:a@example.test?attach=/etc/passwd", "mailto:a@example.test?subject=x&attachment=file:///etc/passwd",
      "mailto:?ATTACH=x", "mailto:a@example.test?%61ttach=x", "mailto:a@example.test?x-header=1",
      "mailto:a@example.test?=x",
      // Not the mailto form: a fragment (read as fields by some mail programs), an authority.
      "mailto:a@example.test#?attach=/etc/passwd", "mailto://example.test/?subject=x"};
  for (const std::string& text : refused) {
    auto address = openable_address(text);
    ASSERT_FALSE(address) << text << " passed as " << address->text();
    EXPECT_EQ(address.error(), "Not allowed to open the address " + text);
  }
}

}  // namespace
}  // namespace vorna
