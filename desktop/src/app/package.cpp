#include "app/package.hpp"

namespace vorna {

const PackageInfo& package_info() {
  static const PackageInfo info = [] {
    PackageInfo p;
    p.name = "Vorna";
    p.version = *SemVer::parse(VORNA_VERSION);
    p.package_name = "vorna-desktop";
    return p;
  }();
  return info;
}

}  // namespace vorna
