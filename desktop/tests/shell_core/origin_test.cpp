// Which addresses open_url may hand to the desktop.
#include <gtest/gtest.h>

#include "shell/origin.hpp"

namespace vorna::shell {
namespace {

TEST(OpenableAddress, WebAndMailOnly) {
  struct Case {
    const char* text;
    bool openable;
  };
  const Case cases[] = {
      {"https://example.test/a?b=1", true},
      {"HTTP://example.test", true},
      {"mailto:a@example.test", true},
      {"https://", false},
      {"https:///path", false},
      {"http:example.test", false},
      {"mailto:", false},
      {" https://example.test", false},
      {"ht\ttps://example.test", false},
      {"file:///etc/hostname", false},
      {"ssh://x", false},
      {"javascript:alert(1)", false},
      {"data:text/plain,x", false},
      {"tel:123", false},
      {"vorna://x", false},
      {"example.test", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_openable_address(c.text), c.openable) << c.text;
}

}  // namespace
}  // namespace vorna::shell
