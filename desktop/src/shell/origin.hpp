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

// The origin ("scheme://host[:port]") of an absolute http(s) or other URL, or ""
// when it has none.
std::string origin_of(std::string_view uri);

}  // namespace vorna::shell
