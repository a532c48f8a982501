#pragma once
// Where the service client sends its requests, and which roots it trusts.
#include <chrono>
#include <string>

namespace vorna::service {

// A connection on which nothing at all arrives (and nothing leaves) for this long
// has failed; a transfer that still moves, however slowly, is never cut.
inline constexpr std::chrono::milliseconds default_silence_limit = std::chrono::seconds(120);

struct Settings {
  std::string origin;  // https origin of the service, no trailing slash
  std::string ca_pem;  // PEM bundle of trusted root authorities
  std::chrono::milliseconds silence_limit = default_silence_limit;
};

// The compiled-in settings of this build.
const Settings& default_settings();

}  // namespace vorna::service
