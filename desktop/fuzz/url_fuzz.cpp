// The URL parser: any input parses or fails without fault; a parsed URL
// serialises to ASCII, and parsing that serialisation gives it back unchanged. A
// URL of a special scheme has a host (empty only for file), a path list and no
// default port.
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
  const std::string& scheme = url->scheme;
  if (scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
      scheme == "file") {
    fuzz::check(url->host.has_value() && (scheme == "file" || !url->host->empty()), "special URL has a host");
    fuzz::check(!url->opaque_path && !url->path.empty(), "special URL has a path list");
    const int default_port = scheme == "http" || scheme == "ws"     ? 80
                             : scheme == "https" || scheme == "wss" ? 443
                             : scheme == "ftp"                      ? 21
                                                                    : -1;
    fuzz::check(!url->port || *url->port != default_port, "special URL drops its default port");
    fuzz::check(scheme != "file" || (!url->port && url->username.empty() && url->password.empty()),
                "file URL has no port or user info");
  }
  (void)url->host_string();
  (void)url->pathname();
  (void)url->search();
  (void)url->hash();
  auto again = url::parse(href);
  fuzz::check(again.has_value(), "href parses again");
  fuzz::check(again->href() == href, "href is stable under a second parse");
  return 0;
}
