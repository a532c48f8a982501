#pragma once
// One JSON request to the service over HTTPS, with the client rules every
// service command shares: a fresh connection per call, HTTP/1.1, the configured
// root authorities only, at most 10 redirects, proxies from the environment, no
// time-outs, no retries, no cookies, no decompression, no user agent.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "service/settings.hpp"

namespace vorna::service {

enum class Method { get, post, patch };

struct Request {
  Method method = Method::get;
  std::string url;                 // full URL text
  std::optional<std::string> key;  // sent as "Authorization: Bearer <key>"
  std::optional<Json> body;        // sent as compact JSON, keys in ascending byte order
};

// Sends `request` and parses the answer body as exactly one JSON value, whatever
// the status code. Errors are the client's stage phrases:
//   "builder error"
//   "error sending request for url (<url>)"
//   "error following redirect for url (<url>)"
//   "error decoding response body"
Result send(const Settings& settings, const Request& request);

// The proxy for https requests: HTTPS_PROXY, else https_proxy, else ALL_PROXY,
// else all_proxy (unset or empty counts as absent); hosts in NO_PROXY, else
// no_proxy, go direct. Empty strings mean direct / no exceptions.
struct ProxyChoice {
  std::string proxy;
  std::string no_proxy;
  bool operator==(const ProxyChoice&) const = default;
};
ProxyChoice proxy_from_environment(const std::function<const char*(const char*)>& getenv);

// Redirect statuses the client follows.
bool is_followed_redirect(long status);

// Whether a header value for the key can be sent: no control characters except tab.
bool header_value_ok(std::string_view value);

}  // namespace vorna::service
