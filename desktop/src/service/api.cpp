#include "service/api.hpp"

#include "service/key_file.hpp"

namespace vorna::service {
namespace {

void authenticated(const Settings& settings, Method method, const std::string& path, const Json* body, Done done) {
  auto key = read_api_key();
  if (!key) return done(fail(key.error()));
  Request request{method, settings.origin + "/api/v1" + path, std::move(*key), std::nullopt};
  if (body) request.body = *body;
  send(settings, request, std::move(done));
}

}  // namespace

void api_get(const Settings& settings, const std::string& path, Done done) {
  authenticated(settings, Method::get, path, nullptr, std::move(done));
}

void api_post(const Settings& settings, const std::string& path, const Json& body, Done done) {
  authenticated(settings, Method::post, path, &body, std::move(done));
}

void api_patch(const Settings& settings, const std::string& path, const Json& body, Done done) {
  authenticated(settings, Method::patch, path, &body, std::move(done));
}

void unauthenticated(const Settings& settings, Method method, const std::string& path, Done done) {
  send(settings, Request{method, settings.origin + path, std::nullopt, std::nullopt}, std::move(done));
}

}  // namespace vorna::service
