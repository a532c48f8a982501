#pragma once
// Where the service client sends its requests, and which roots it trusts.
#include <string>

namespace vorna::service {

struct Settings {
  std::string origin;   // https origin of the service, no trailing slash
  std::string ca_pem;   // PEM bundle of trusted root authorities
};

// The compiled-in settings of this build.
const Settings& default_settings();

}  // namespace vorna::service
