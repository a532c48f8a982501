// The chat session: its life (stop the recorded one, pause, launch, record),
// its console and the probe of its port.
#include <chrono>
#include <exception>
#include <filesystem>
#include <utility>

#include "common/runtime.hpp"
#include "common/text.hpp"
#include "platform/platform.hpp"
#include "product/product.hpp"
#include "workspace/session_rules.hpp"
#include "workspace/workspace.hpp"

namespace vorna::workspace {

namespace {

// The pause between the stop and the launch.
constexpr std::chrono::milliseconds launch_pause{300};

// Characters that no quoting of the console's command lines can carry safely.
bool cannot_be_quoted(std::string_view text) {
  for (unsigned char c : text)
    if (c == '"' || c == '%' || c < 32) return true;
  return false;
}

std::string console_failure(const platform::ConsoleError& error) {
  switch (error.kind) {
    case platform::ConsoleError::Kind::git_bash:
      return "Failed to open Git Bash: " + error.text;
    case platform::ConsoleError::Kind::terminal:
      return "Failed to open terminal: " + error.text;
    case platform::ConsoleError::Kind::no_record:
      break;
  }
  return "The chat session was not started, because the next start could not stop it: " + error.text;
}

#ifdef _WIN32
// The folder as cmd's cd /d enters it: a relative one from the current folder,
// made full and cleaned by the system's rule; as given when that fails.
std::string full_path_text(const std::string& dir) {
  std::error_code error;
  std::filesystem::path full = std::filesystem::absolute(platform::path_from_text(dir), error);
  return error ? dir : platform::path_text(full);
}
#endif

}  // namespace

[[nodiscard]] std::expected<platform::ConsoleSession, std::string> launch_session(
    std::uint16_t port, const std::optional<std::string>& working_dir) {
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
  request.record_folder = std::string(product::session_record_folder);
  request.git_bash = find_git_bash();
#ifdef _WIN32
  if (!request.git_bash && !fits_cmd_cd(full_path_text(dir)))
    return std::unexpected("The working folder cannot be used: it is longer than the " + std::to_string(cmd_cd_limit) +
                           " characters that cmd's cd /d accepts.");
  request.script = git_bash_script(dir, cli_text, port);
  request.cmd_line = cmd_session_line(dir, cli_text, port);
#else
  request.script = posix_session_script(dir, cli_text, port);
#endif
  auto opened = platform::open_console(request);
  if (!opened) return std::unexpected(console_failure(opened.error()));
  return std::move(*opened);
}

ChannelSession::ChannelSession() : port_(product::default_chat_port) {}

ChannelSession::~ChannelSession() = default;

void ChannelSession::stop() {
  std::unique_ptr<platform::ConsoleSession> earlier;
  {
    std::lock_guard lock(record_mutex_);
    earlier = std::move(record_);
  }
  if (earlier) earlier->stop();
}

std::optional<std::uint32_t> ChannelSession::recorded() const {
  std::lock_guard lock(record_mutex_);
  if (!record_) return std::nullopt;
  return record_->first_process_id();
}

std::uint16_t ChannelSession::port() const {
  std::lock_guard lock(port_mutex_);
  return port_;
}

std::uint64_t ChannelSession::arrive() {
  std::lock_guard lock(record_mutex_);
  return ++last_place_;
}

bool ChannelSession::latest(std::uint64_t place) const {
  std::lock_guard lock(record_mutex_);
  return place == last_place_;
}

void ChannelSession::start(std::uint64_t place, std::optional<std::uint16_t> port,
                           std::optional<std::string> working_dir, Reply done) {
  // The stop step, only while this is the last start asked for: one that was
  // overtaken before it ran must not stop the later start's session.
  std::unique_ptr<platform::ConsoleSession> earlier;
  {
    std::lock_guard lock(record_mutex_);
    if (place == last_place_) earlier = std::move(record_);
  }
  if (earlier) earlier->stop();
  const std::uint16_t chosen = port.value_or(product::default_chat_port);
  Runtime::instance().post_after(launch_pause,
                                 [this, place, done = std::move(done), chosen, working_dir = std::move(working_dir)] {
                                   Result result;
                                   try {
                                     // Overtaken during the pause: the later start's console is the one wanted.
                                     if (!latest(place)) {
                                       done(fail(std::string(replaced_text)));
                                       return;
                                     }
                                     auto session = launch_session(chosen, working_dir);
                                     if (session) {
                                       auto record = std::make_unique<platform::ConsoleSession>(std::move(*session));
                                       bool kept = false;
                                       {
                                         std::lock_guard lock(record_mutex_);
                                         if (place == last_place_) {
                                           std::swap(record, record_);
                                           kept = true;
                                         }
                                       }
                                       // Either the session this one replaces, recorded meanwhile, or this
                                       // one, overtaken while it opened.
                                       if (record) record->stop();
                                       if (kept) {
                                         std::lock_guard lock(port_mutex_);
                                         port_ = chosen;
                                         result = Json(chosen);
                                       } else {
                                         result = fail(std::string(replaced_text));
                                       }
                                     } else {
                                       result = fail(std::move(session.error()));
                                     }
                                   } catch (...) {
                                     result = fail(thrown_failure_text(std::current_exception()));
                                   }
                                   done(std::move(result));
                                 });
}

void check_channel_ready(std::uint16_t port, std::function<void(bool)> done) {
  // A port whose accept queue is full leaves a connection attempt hanging for
  // minutes; past a few seconds the session is not ready for the page.
  Runtime::instance().connect_loopback(port, std::chrono::seconds(5), std::move(done));
}

}  // namespace vorna::workspace
