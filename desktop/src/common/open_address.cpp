#include "common/open_address.hpp"

#include <algorithm>
#include <array>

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

}  // namespace

[[nodiscard]] std::expected<OpenableAddress, std::string> openable_address(std::string_view text) {
  auto refused = [&] { return std::unexpected(open_refusal_text(text)); };
  auto parsed = url::parse(text);
  if (parsed) {
    if (parsed->scheme == "mailto" && is_plain_mail_address(*parsed)) return OpenableAddress(parsed->href());
    if (is_web_scheme(parsed->scheme) && !parsed->host.value_or("").empty()) return OpenableAddress(parsed->href());
  }
  return refused();
}

std::string open_refusal_text(std::string_view text) { return "Not allowed to open the address " + std::string(text); }

}  // namespace vorna
