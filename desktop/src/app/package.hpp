#pragma once
#include "shell/package.hpp"

namespace vorna {

// The package information of this build: "Vorna" 0.5.4.
const PackageInfo& package_info();

}  // namespace vorna
