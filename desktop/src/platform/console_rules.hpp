#pragma once
// How a console window is opened on desktops with a terminal emulator: each
// emulator's own flags, and POSIX shell quoting. Pure.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vorna::platform {

// `text` as one single-quoted POSIX shell word; a single quote inside becomes
// the four characters ' \ ' ' (end the quoting, an escaped quote, quote again).
std::string single_quoted(std::string_view text);

struct TerminalCommand {
  std::string program;            // looked up on the program path
  std::vector<std::string> argv;  // argv[0] == program
};

// The terminal emulators tried, in order, each opening a window titled `title`
// that runs `command` (a program and its arguments).
std::vector<TerminalCommand> terminal_commands(const std::string& title, const std::vector<std::string>& command);

}  // namespace vorna::platform
