#pragma once
#include "shell/package.hpp"

namespace vorna {

// The package information of this build: "Vorna", the project's version (0.5.4)
// parsed as a semantic version, package name "vorna-desktop". Throws if the
// version does not parse.
const PackageInfo& package_info();

}  // namespace vorna
