/*
 * Builds service requests from the settings' origin and a path, then hands each one to send, which
 * calls reply when it finishes. The three verb helpers share one internal routine and differ only
 * in method and body: a null body pointer means the request has no body.
 */
#include "service/api.hpp"

#include "product/key_file.hpp"

namespace vorna::service {
namespace {

void authenticated(const Settings& settings, Method method, const std::string& path, const Json* body, Reply reply) {
  auto key = product::read_api_key();
  if (!key) return reply(fail(key.error()));
  // The key moves into the request, and send turns it into a "Bearer" Authorization header. A key
  // holding control characters fails there with a builder error.
  Request request{method, settings.origin + "/api/v1" + path, std::move(*key), std::nullopt};
  // Only post and patch pass a body, which is copied into the request here.
  if (body) request.body = *body;
  send(settings, request, std::move(reply));
}

}  // namespace

void api_get(const Settings& settings, const std::string& path, Reply reply) {
  authenticated(settings, Method::get, path, nullptr, std::move(reply));
}

void api_post(const Settings& settings, const std::string& path, const Json& body, Reply reply) {
  authenticated(settings, Method::post, path, &body, std::move(reply));
}

void api_patch(const Settings& settings, const std::string& path, const Json& body, Reply reply) {
  authenticated(settings, Method::patch, path, &body, std::move(reply));
}

void unauthenticated(const Settings& settings, Method method, const std::string& path, Reply reply) {
  send(settings, Request{method, settings.origin + path, std::nullopt, std::nullopt}, std::move(reply));
}

}  // namespace vorna::service
