/*
 * Builds POSIX single-quoted shell words and the command lines of several terminal emulators, each
 * opening a window with a given title that runs a given command; nothing here touches the system.
 */
#include "platform/console_rules.hpp"

namespace vorna::platform {

// Example: it's becomes 'it'\''s', and empty text becomes ''.
std::string single_quoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  out += '\'';
  return out;
}

std::vector<TerminalCommand> terminal_commands(const std::string& title, const std::vector<std::string>& command) {
  auto with = [&](std::string program, std::vector<std::string> flags) {
    // argv holds the program, then its flags, then the command's words unchanged and unquoted.
    TerminalCommand entry{program, {program}};
    entry.argv.insert(entry.argv.end(), flags.begin(), flags.end());
    entry.argv.insert(entry.argv.end(), command.begin(), command.end());
    return entry;
  };
  // Each emulator's option that takes the rest of the line as the program to run.
  return {
      with("x-terminal-emulator", {"-T", title, "-e"}),
      with("gnome-terminal", {"--title", title, "--"}),
      with("konsole", {"-p", "tabtitle=" + title, "-e"}),
      with("xfce4-terminal", {"--title", title, "-x"}),
      with("kitty", {"--title", title}),
      with("alacritty", {"--title", title, "-e"}),
      with("xterm", {"-T", title, "-e"}),
  };
}

}  // namespace vorna::platform
