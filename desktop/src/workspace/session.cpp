// The chat session: its console window and the probe of its port.
#include "platform/platform.hpp"
#include "workspace/workspace.hpp"

namespace vorna::workspace {

namespace {

// Characters that no quoting of the console's command lines can carry safely.
bool cannot_be_quoted(std::string_view text) {
  for (unsigned char c : text)
    if (c == '"' || c == '%' || c < 32) return true;
  return false;
}

}  // namespace

Result launch_session(std::uint16_t port, const std::optional<std::string>& working_dir) {
  auto cli = find_vorna_cli();
  if (!cli) return fail("Vorna CLI not found. Install it first.");
  std::string dir;
  if (working_dir) {
    dir = *working_dir;
  } else if (auto home = platform::home_dir()) {
    dir = path_text(*home);
  } else {
    dir = "/tmp";
  }
  std::string cli_text = path_text(*cli);
  if (cannot_be_quoted(dir))
    return fail("The working folder cannot be used: it holds a double quote, a percent sign or a control character.");
  if (cannot_be_quoted(cli_text))
    return fail("The Vorna CLI path cannot be used: it holds a double quote, a percent sign or a control character.");

  auto opened = platform::open_session_console({console_title, dir, cli_text, port, find_git_bash()});
  if (!opened)
    return fail((opened.error().git_bash ? "Failed to open Git Bash: " : "Failed to open terminal: ") +
                opened.error().text);
  return Json(port);
}

void stop_session(std::uint32_t pid) { platform::kill_process(pid); }

bool check_channel_ready(std::uint16_t port) { return platform::loopback_port_open(port); }

}  // namespace vorna::workspace
