#pragma once
// The page-side API object `window.__VORNA__`, in four scripts that the shell
// injects at document start into every page load, before the page's own scripts:
//   1. the core API: core (invoke), event (listen, once, emit, emitTo), app
//   2. the deep-link facility's member deepLink
//   3. the dialog facility's member dialog
//   4. the URL opener's member shell
// Each builds on the shell's bridge (`window.__VORNA_INTERNALS__`) and does
// nothing when it is absent.
#include <string>
#include <vector>

namespace vorna::shell {

std::vector<std::string> page_api_scripts();

}  // namespace vorna::shell
