#pragma once
// One JSON request to the service over HTTPS, with the client rules every
// service command shares: a fresh connection per call, HTTP/1.1, the configured
// root authorities only, at most 10 redirects and only to https addresses,
// proxies from the environment, no
// retries, no cookies, no decompression, no user agent. A transfer that still
// moves is never cut; one that stays silent for the settings' silence limit
// fails, and an answer body is at most 16 MiB.
//
// Every request runs on one transfer loop (its own thread, driving all requests
// at once), so a request the server holds costs no worker thread.
#include <cstddef>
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

// The largest answer body read; a larger one fails as "error decoding response body".
// No answer of the service comes near it; it is the page's own message bound.
inline constexpr std::size_t max_answer_bytes = std::size_t{16} << 20;

// Starts `request` and returns at once; `done` later gets, exactly once, the
// answer body read as exactly one JSON value, whatever the status code, as a
// JSON text (rewrite_json; json_value_of reads it back), or the client's stage
// phrase:
//   "builder error"
//   "error sending request for url (<url>)"
//   "error following redirect for url (<url>)"
//   "error decoding response body"
// `done` runs on a worker thread of the runtime or, for an answer body of at
// most 64 KiB, on the transfer loop's own thread: it hands its work on and never
// waits for another request. Nothing of `settings` is referenced after the call
// returns.
void send(const Settings& settings, const Request& request, Reply done);

// The proxy for https requests: HTTPS_PROXY, else https_proxy, else ALL_PROXY,
// else all_proxy (unset or empty counts as absent); hosts in NO_PROXY, else
// no_proxy, go direct. Empty strings mean direct / no exceptions.
struct ProxyChoice {
  std::string proxy;
  std::string no_proxy;
  bool operator==(const ProxyChoice&) const = default;
};
ProxyChoice proxy_from_environment(const std::function<std::optional<std::string>(const char*)>& getenv);

// Redirect statuses the client follows.
bool is_followed_redirect(long status);

// Whether a header value for the key can be sent: no control characters except tab.
bool header_value_ok(std::string_view value);

}  // namespace vorna::service
