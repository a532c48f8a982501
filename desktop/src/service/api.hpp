#pragma once
// The service's interface as the commands use it. The authenticated helpers read
// the API key first (its error texts end the call before anything is sent) and
// send to <origin>/api/v1<path>; `path` starts with "/" and has every inserted
// piece percent-encoded already. Each answers `reply` once: a key file failure
// before it returns, the request's result later.
#include <string>

#include "common/json.hpp"
#include "service/http.hpp"
#include "service/settings.hpp"

namespace vorna::service {

void api_get(const Settings& settings, const std::string& path, Reply reply);
void api_post(const Settings& settings, const std::string& path, const Json& body, Reply reply);
void api_patch(const Settings& settings, const std::string& path, const Json& body, Reply reply);

// A request without the key, to <origin><path>, with no body.
void unauthenticated(const Settings& settings, Method method, const std::string& path, Reply reply);

}  // namespace vorna::service
