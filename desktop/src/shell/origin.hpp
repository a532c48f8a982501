#pragma once
// The shell's asset origin: a scheme of its own served from the asset table.
// ("vorna" is the application's deep-link scheme, so the asset origin uses another.)
#include <string>
#include <string_view>

namespace vorna::shell {

inline constexpr std::string_view asset_scheme = "app";
inline constexpr std::string_view asset_host = "localhost";

// "app://localhost/<page>"
std::string asset_url(std::string_view page);

// Whether `uri` lies on the asset origin: exactly the scheme and host above.
bool is_asset_origin(std::string_view uri);

// Whether `uri` is an address for the default handler: http, https, mailto or tel.
bool is_external_address(std::string_view uri);

// Whether `open_url` may hand `text` to the default handler: an http, https or
// mailto URL. The scheme is read as the desktop reads it (the text's own first
// characters up to ":"), which is also the URL parser's reading: no white space or
// control character may come before or inside it. A web address needs a host; a
// mailto address must parse.
bool is_openable_address(std::string_view text);

// "Not allowed to open the address <url>": the refusal of an address that may not
// be opened.
std::string open_refusal_text(std::string_view url);

// The origin ("scheme://host[:port]") of an absolute http(s) or other URL, or ""
// when it has none.
std::string origin_of(std::string_view uri);

}  // namespace vorna::shell
