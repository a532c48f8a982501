#include "common/open_address.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include "common/url.hpp"

namespace vorna {
namespace {

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](char c) { return ascii_lower(c); });
  return out;
}

bool is_web_scheme(std::string_view scheme) { return scheme == "http" || scheme == "https"; }

// RFC 6068 names these; any other field (attach, attachment, file, …) could make
// the mail program pick up a local file, so none passes.
bool is_plain_mail_field(std::string_view name) {
  static constexpr std::array<std::string_view, 6> fields = {"to", "cc", "bcc", "subject", "body", "in-reply-to"};
  return std::find(fields.begin(), fields.end(), ascii_lower(name)) != fields.end();
}

// A mailto URL in the form RFC 6068 gives it: no authority and no fragment (a mail
// program that knows no fragment would read fields after a "#").
bool is_plain_mail_address(const url::Url& url) {
  if (!url.opaque_path || url.fragment) return false;
  if (!url.query) return true;
  for (const auto& [name, value] : url::parse_form_urlencoded(*url.query))
    if (!is_plain_mail_field(name)) return false;
  return true;
}

// A web address while the URL parser does not read http and https itself: the same
// text under a scheme without special rules gets the parser's pre-processing and
// the percent-encoding its path, query and fragment would get; what differs for
// web addresses is put right after it. A host that would need more than lower
// casing (international names, percent escapes) is refused. `text` is known to
// start with a special scheme.
std::optional<std::string> web_address(std::string_view text) {
  std::string cleaned;
  for (char c : text)
    if (c != '\t' && c != '\n' && c != '\r') cleaned.push_back(c);
  auto blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!cleaned.empty() && blank(cleaned.back())) cleaned.pop_back();
  std::size_t start = 0;
  while (start < cleaned.size() && blank(cleaned[start])) ++start;
  std::size_t colon = cleaned.find(':', start);
  if (colon == std::string::npos) return std::nullopt;
  std::string scheme = ascii_lower(std::string_view(cleaned).substr(start, colon - start));
  if (!is_web_scheme(scheme)) return std::nullopt;

  // In a web address "\" is "/" up to the query.
  std::string rest = cleaned.substr(colon + 1);
  for (char& c : rest) {
    if (c == '?' || c == '#') break;
    if (c == '\\') c = '/';
  }
  auto parsed = url::parse("x-web:" + rest);
  if (!parsed || !parsed->host || parsed->host->empty()) return std::nullopt;
  url::Url url = std::move(*parsed);
  std::string& host = *url.host;
  if (host.front() != '[') {
    auto name_char = [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
             c == '_';
    };
    if (!std::all_of(host.begin(), host.end(), name_char)) return std::nullopt;
    host = ascii_lower(host);
  }
  url.scheme = scheme;
  if (url.port == (scheme == "http" ? 80 : 443)) url.port.reset();
  if (url.path.empty()) url.path.emplace_back();  // a web address always has a path, at least "/"
  if (url.query) {                                // a web address's query encodes "'" too
    std::string query;
    for (char c : *url.query)
      if (c == '\'')
        query += "%27";
      else
        query.push_back(c);
    url.query = std::move(query);
  }
  return url.href();
}

}  // namespace

std::expected<OpenableAddress, std::string> openable_address(std::string_view text) {
  auto refused = [&] { return std::unexpected(open_refusal_text(text)); };
  auto parsed = url::parse(text);
  if (parsed) {
    if (parsed->scheme == "mailto" && is_plain_mail_address(*parsed)) return OpenableAddress(parsed->href());
    if (is_web_scheme(parsed->scheme) && !parsed->host.value_or("").empty()) return OpenableAddress(parsed->href());
    return refused();
  }
  if (parsed.error() != url::ParseError::special_scheme) return refused();
  auto web = web_address(text);
  if (!web) return refused();
  return OpenableAddress(std::move(*web));
}

std::string open_refusal_text(std::string_view text) { return "Not allowed to open the address " + std::string(text); }

}  // namespace vorna
