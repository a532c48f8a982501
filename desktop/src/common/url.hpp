#pragma once
// URL parsing after the WHATWG URL Standard, as far as deep links need it.
//
// Any input goes through the standard's pre-processing and scheme state, so the
// scheme comes out exactly as a browser would see it. URLs of a special scheme
// (http, https, ws, wss, ftp, file) are not parsed further: their host rules
// (IDNA, IPv4) are out of our reach, and `parse` reports them as
// ParseError::special_scheme so that callers can turn them away. URLs of every
// other scheme are parsed and serialised in full: user info, opaque or IPv6 host,
// port, path (list or opaque), query and fragment, with the standard's
// percent-encode sets and failure rules. There is no base URL.
//
// Input is taken as UTF-8; invalid sequences count as U+FFFD.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorna::url {

struct Url {
  std::string scheme;  // lower case, without ":"
  std::string username, password;
  std::optional<std::string> host;  // serialised: an opaque host, or "[...]" for IPv6; "" is the empty host
  std::optional<std::uint16_t> port;
  // Set when the URL has an opaque path (no "/" after "scheme:"), e.g. "mailto:a@b".
  std::optional<std::string> opaque_path;
  std::vector<std::string> path;  // path segments, used when opaque_path is not set
  std::optional<std::string> query, fragment;

  std::string href() const;         // the serialised URL
  std::string host_string() const;  // host[:port], "" without a host
  std::string pathname() const;
  std::string search() const;  // "?query", "" when the query is absent or empty
  std::string hash() const;    // "#fragment", "" when the fragment is absent or empty
};

enum class ParseError {
  failure,         // not a valid URL
  special_scheme,  // the scheme is http, https, ws, wss, ftp or file: not parsed further
};

std::expected<Url, ParseError> parse(std::string_view input);

// The application/x-www-form-urlencoded parser: pieces split on "&", empty pieces
// skipped, the first "=" splits name from value, "+" is a space, percent escapes are
// decoded and invalid UTF-8 becomes U+FFFD. Pairs come back in input order.
std::vector<std::pair<std::string, std::string>> parse_form_urlencoded(std::string_view query);

}  // namespace vorna::url
