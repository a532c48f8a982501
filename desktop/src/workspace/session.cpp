// The chat session: its console window and the probe of its port.
#include <chrono>

#include "common/runtime.hpp"
#include "platform/platform.hpp"
#include "product/product.hpp"
#include "workspace/session_rules.hpp"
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

std::expected<Session, std::string> launch_session(std::uint16_t port, const std::optional<std::string>& working_dir) {
  auto cli = find_vorna_cli();
  if (!cli) return std::unexpected("Vorna CLI not found. Install it first.");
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
    return std::unexpected(
        "The working folder cannot be used: it holds a double quote, a percent sign or a control character.");
  if (cannot_be_quoted(cli_text))
    return std::unexpected(
        "The Vorna CLI path cannot be used: it holds a double quote, a percent sign or a control character.");

  platform::ConsoleRequest request;
  request.title = std::string(product::console_title);
  request.git_bash = find_git_bash();
#ifdef _WIN32
  request.script = git_bash_script(dir, cli_text, port);
  request.cmd_line = cmd_session_line(dir, cli_text, port);
#else
  request.script = posix_session_script(dir, cli_text, port);
#endif
  auto opened = platform::open_console(request);
  if (!opened)
    return std::unexpected((opened.error().git_bash ? "Failed to open Git Bash: " : "Failed to open terminal: ") +
                           opened.error().text);
  return Session{port, *opened};
}

void stop_session(std::uint32_t pid) { platform::stop_console(pid); }

void check_channel_ready(std::uint16_t port, std::function<void(bool)> done) {
  // A port whose accept queue is full leaves a connection attempt hanging for
  // minutes; past a few seconds the session is not ready for the page.
  Runtime::instance().connect_loopback(port, std::chrono::seconds(5), std::move(done));
}

}  // namespace vorna::workspace
