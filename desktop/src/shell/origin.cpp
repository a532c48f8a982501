/*
 * Builds addresses on the shell's asset origin, tells whether a URI lies on it with no port given,
 * and cuts the lowercased origin out of an absolute URI.
 */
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

std::string origin_of(std::string_view uri) {
  std::size_t colon = uri.find("://");
  if (colon == std::string_view::npos) return "";
  std::size_t end = uri.find_first_of("/?#", colon + 3);
  return lower(uri.substr(0, end == std::string_view::npos ? uri.size() : end));
}

}  // namespace vorna::shell
