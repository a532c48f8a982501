#pragma once
// How the chat session's console is composed on desktops with a terminal
// emulator: the shell script it runs and each emulator's own flags. Pure.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vorna::platform {

// `text` as one single-quoted POSIX shell word; a single quote inside becomes
// the four characters ' \ ' ' (end the quoting, an escaped quote, quote again).
std::string single_quoted(std::string_view text);

// cd '<dir>' && '<cli>' claude --port <port> --no-browser; exec bash
// The folder and the path are taken as they are.
std::string session_script(std::string_view dir, std::string_view cli, std::uint16_t port);

struct TerminalCommand {
  std::string program;            // looked up on the program path
  std::vector<std::string> argv;  // argv[0] == program
};

// The terminal emulators tried, in order, each opening a window titled `title`
// that runs `command` (a program and its arguments).
std::vector<TerminalCommand> terminal_commands(const std::string& title, const std::vector<std::string>& command);

}  // namespace vorna::platform
