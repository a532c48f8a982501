#pragma once
// Vorna's compiled-in application context: the configuration of its one window,
// its identity, package information, default window icon, access list and the
// embedded page.
#include "shell/context.hpp"

namespace vorna {

// Builds the whole context from constants; `assets` is copied into the context.
// Throws only if a compiled-in constant fails to parse (cannot happen with ours).
shell::ApplicationContext build_app_context(const shell::AssetTable& assets);

// The access list of the shell's plugin commands granted to the window "main".
shell::AccessList build_access_list();

// The default window icon: 256 x 256 RGBA, 262,144 bytes.
shell::Rgba default_window_icon();

}  // namespace vorna
