#include "service/settings.hpp"

namespace vorna::service {

const Settings& default_settings() {
  static const Settings settings{VORNA_SERVICE_ORIGIN, ""};
  return settings;
}

}  // namespace vorna::service
