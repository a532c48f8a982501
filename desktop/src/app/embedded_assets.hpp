#pragma once
// The page files under src/, compressed at build time (generated source).
#include "shell/assets.hpp"

namespace vorna {

const shell::AssetTable& embedded_asset_table();

}  // namespace vorna
