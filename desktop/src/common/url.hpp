#pragma once
// URL parsing after the WHATWG URL Standard, with no base URL.
//
// Every scheme is parsed and serialised in full. URLs of a special scheme (http,
// https, ws, wss, ftp, file) get the standard's host parser: percent-decoding,
// IDNA (UTS #46 through ICU; the Windows build uses the system's IDNA conversion
// instead), IPv4 in its decimal, octal, hexadecimal and shortened forms, IPv6,
// the forbidden domain code points; their default port is dropped, a backslash
// counts as a slash, and file URLs follow the file states (drive letters,
// "localhost"). Other schemes get an opaque or IPv6 host. User info, port, path
// (list or opaque), query and fragment follow the standard's percent-encode sets
// and failure rules.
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
  // Serialised: a domain in ASCII, a dotted IPv4 address, "[...]" for IPv6, an
  // opaque host; "" is the empty host (file URLs, and others with "//" and no host).
  std::optional<std::string> host;
  std::optional<std::uint16_t> port;  // never the scheme's default port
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
  failure,  // not a valid URL
};

[[nodiscard]] std::expected<Url, ParseError> parse(std::string_view input);

// The application/x-www-form-urlencoded parser: pieces split on "&", empty pieces
// skipped, the first "=" splits name from value, "+" is a space, percent escapes are
// decoded and invalid UTF-8 becomes U+FFFD. Pairs come back in input order.
std::vector<std::pair<std::string, std::string>> parse_form_urlencoded(std::string_view query);

}  // namespace vorna::url
