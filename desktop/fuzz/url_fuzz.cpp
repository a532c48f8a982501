// The URL parser: any input parses or fails without fault; a parsed URL
// serialises to ASCII, and parsing that serialisation gives it back unchanged.
#include "common/url.hpp"
#include "fuzz_support.hpp"

using namespace vorna;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto url = url::parse(fuzz::text_of(data, size));
  if (!url) return 0;
  const std::string href = url->href();
  for (char c : href) fuzz::check(static_cast<unsigned char>(c) < 0x80, "href is ASCII");
  fuzz::check(url->scheme.size() < href.size() && href.compare(0, url->scheme.size(), url->scheme) == 0,
              "href begins with the scheme");
  (void)url->host_string();
  (void)url->pathname();
  (void)url->search();
  (void)url->hash();
  auto again = url::parse(href);
  fuzz::check(again.has_value(), "href parses again");
  fuzz::check(again->href() == href, "href is stable under a second parse");
  return 0;
}
