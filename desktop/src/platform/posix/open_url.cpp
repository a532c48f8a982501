/*
 * Hands an address to GIO's default handler for its scheme.
 */
#include <gio/gio.h>

#include "platform/platform.hpp"

namespace vorna::platform {

[[nodiscard]] std::expected<void, std::string> open_url(const OpenableAddress& address) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(address.text().c_str(), nullptr, &error)) return {};
  // A launch failure that sets no GError gets a fixed text; a set error's message is copied before
  // the error is freed.
  std::string text = error ? error->message : "no handler for the address";
  if (error) g_error_free(error);
  return std::unexpected(std::move(text));
}

}  // namespace vorna::platform
