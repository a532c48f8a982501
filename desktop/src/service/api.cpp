#include "service/api.hpp"

#include "service/key_file.hpp"

namespace vorna::service {
namespace {

Result authenticated(const Settings& settings, Method method, const std::string& path, const Json* body) {
  auto key = read_api_key();
  if (!key) return fail(key.error());
  Request request{method, settings.origin + "/api/v1" + path, std::move(*key), std::nullopt};
  if (body) request.body = *body;
  return send(settings, request);
}

}  // namespace

Result api_get(const Settings& settings, const std::string& path) {
  return authenticated(settings, Method::get, path, nullptr);
}

Result api_post(const Settings& settings, const std::string& path, const Json& body) {
  return authenticated(settings, Method::post, path, &body);
}

Result api_patch(const Settings& settings, const std::string& path, const Json& body) {
  return authenticated(settings, Method::patch, path, &body);
}

Result unauthenticated(const Settings& settings, Method method, const std::string& path) {
  return send(settings, Request{method, settings.origin + path, std::nullopt, std::nullopt});
}

}  // namespace vorna::service
