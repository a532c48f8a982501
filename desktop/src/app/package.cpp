/*
 * Builds the package information on the first call and keeps it for the process. If
 * `VORNA_VERSION` does not parse, that call throws and a later call tries again.
 */
#include "app/package.hpp"

#include <stdexcept>

namespace vorna {

const PackageInfo& package_info() {
  static const PackageInfo info = [] {
    PackageInfo p;
    p.name = "Vorna";
    auto version = SemVer::parse(VORNA_VERSION);
    if (!version) throw std::logic_error("invalid version " VORNA_VERSION);
    p.version = *version;
    p.package_name = "vorna-desktop";
    return p;
  }();
  return info;
}

}  // namespace vorna
