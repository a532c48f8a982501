#include "shell/origin.hpp"

#include "common/url.hpp"

namespace vorna::shell {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

std::string asset_url(std::string_view page) {
  while (!page.empty() && page.front() == '/') page.remove_prefix(1);
  return std::string(asset_scheme) + "://" + std::string(asset_host) + "/" + std::string(page);
}

bool is_asset_origin(std::string_view uri) {
  auto url = url::parse(uri);
  return url && url->scheme == asset_scheme && url->host == asset_host && !url->port;
}

bool is_external_address(std::string_view uri) {
  std::size_t colon = uri.find(':');
  if (colon == std::string_view::npos) return false;
  std::string scheme = lower(uri.substr(0, colon));
  return scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel";
}

bool is_openable_address(std::string_view text) {
  // The scheme as the desktop's launcher reads it: a letter, then letters, digits,
  // "+", "-" or ".", then ":".
  std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  auto ascii_alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!ascii_alpha(text.front())) return false;
  for (char c : text.substr(0, colon))
    if (!ascii_alpha(c) && (c < '0' || c > '9') && c != '+' && c != '-' && c != '.') return false;
  std::string scheme = lower(text.substr(0, colon));
  if (scheme == "mailto") {
    auto url = url::parse(text);
    return url && url->scheme == scheme && text.size() > colon + 1;
  }
  if (scheme != "http" && scheme != "https") return false;
  // A web address names its host: "//" and at least one character of it.
  std::string_view rest = text.substr(colon + 1);
  return rest.size() > 2 && rest.starts_with("//") && rest.find_first_of("/?#", 2) != 2;
}

std::string open_refusal_text(std::string_view url) { return "Not allowed to open the address " + std::string(url); }

std::string origin_of(std::string_view uri) {
  std::size_t colon = uri.find("://");
  if (colon == std::string_view::npos) return "";
  std::size_t end = uri.find_first_of("/?#", colon + 3);
  return lower(uri.substr(0, end == std::string_view::npos ? uri.size() : end));
}

}  // namespace vorna::shell
