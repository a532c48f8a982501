#pragma once
// Start-up: the program's way from the entry point into the window shell's event loop.
#include <expected>
#include <string>

#include "shell/app.hpp"

namespace vorna {

// Builds the application on the window shell and runs its event loop. Returns
// only if the shell cannot build the application, and then ends the process with
// status 101 after one line on standard error.
void run();

// The setup hook: hands the command line's deep link to intake and listens for
// links the deep-link facility reports later. Never fails.
[[nodiscard]] std::expected<void, std::string> setup_app(shell::App& app);

}  // namespace vorna
