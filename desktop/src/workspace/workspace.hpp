#pragma once
// The local agent workspace: the outside tools it finds, the setup report, the
// chat session's console and its probe, the agent's files and the user's custom
// skills. Plain functions over plain values (and the chat session's record);
// the command table calls them on a worker thread.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"

namespace vorna::platform {
class ConsoleSession;
}

namespace vorna::workspace {

// ---- folders and tools ----

// The home folder, or the empty folder (relative paths) when it is not known.
std::filesystem::path home_or_empty();
// A path as text: bytes that are not UTF-8 become U+FFFD.
std::string path_text(const std::filesystem::path& path);

// The product's command-line tool in the home folder, when it exists.
std::optional<std::filesystem::path> find_vorna_cli();
// Git Bash at its fixed places, when one exists (never on a system without it).
std::optional<std::filesystem::path> find_git_bash();
// The usual install places of the `claude` tool as text, in the order they are
// tried; the ones based on a folder that is not available are left out.
std::vector<std::string> claude_candidates();
// Where the `claude` tool is: its usual install places, then the program path,
// then the shell's `command -v claude`. Waits for the probe processes.
std::optional<std::string> find_claude_cli();

// ---- setup report ----

// {"api_key_configured", "brand_configured", "claude_installed", "ready"}; never fails.
Json check_setup();

// ---- chat session ----

// The chat session's life: the one console session the program keeps a record
// of, which the next start stops, and the port of the last session started.
// One per program (the command table's channel state); the record and the port
// each have a lock of their own, and no operation holds both.
class ChannelSession {
 public:
  ChannelSession();
  // Letting the record go leaves its session running, as the program's end does.
  ~ChannelSession();
  ChannelSession(const ChannelSession&) = delete;
  ChannelSession& operator=(const ChannelSession&) = delete;

  // Starts take effect in the order they were asked for: each takes its place
  // with arrive() as the call comes in (in call order, without waiting), then
  // runs start() with it on a worker. The session of the last start asked for
  // is the one left: a start that a later one has overtaken launches nothing,
  // or stops the session it launched, and answers replaced_text.
  std::uint64_t arrive();
  // Stops the recorded session (and waits for that), pauses 300 ms on the
  // runtime's timer (no worker held), then launches the new console, records
  // it and stores its port. `done` gets the port used (`port`, else 8787) or
  // the page's error text; it is called once, on a worker.
  void start(std::uint64_t place, std::optional<std::uint16_t> port, std::optional<std::string> working_dir,
             Reply done);
  static constexpr std::string_view replaced_text = "A later start of the chat session took the place of this one.";
  // Stops the recorded session, if there is one, and forgets it.
  void stop();
  // The first process id of the recorded session, nothing when none is
  // recorded. Only for messages and tests: the session is never stopped by it.
  std::optional<std::uint32_t> recorded() const;
  // The port of the last session started (8787 before any).
  std::uint16_t port() const;

 private:
  // Whether `place` is still the last start asked for.
  bool latest(std::uint64_t place) const;

  mutable std::mutex record_mutex_;
  std::unique_ptr<platform::ConsoleSession> record_;
  std::uint64_t last_place_ = 0;  // the place of the last start asked for; guarded by record_mutex_
  mutable std::mutex port_mutex_;
  std::uint16_t port_;
};

// One launch, without the stop and the pause: finds the product's tool, picks
// the working folder (`working_dir`, else the home folder, else "/tmp"),
// refuses a folder or tool path that cannot be quoted (or, for the Windows
// console without Git Bash, a folder too long for `cd /d`) and opens the
// console without waiting for the session. The error is the page's text.
[[nodiscard]] std::expected<platform::ConsoleSession, std::string> launch_session(
    std::uint16_t port, const std::optional<std::string>& working_dir);
// One connection attempt to 127.0.0.1:port, given up after a few seconds;
// `done` learns (on a worker) whether it was established. No thread waits for it.
void check_channel_ready(std::uint16_t port, std::function<void(bool)> done);

// ---- agent files and folders ----

// CLAUDE.md's text; "" only when it (or its folder) does not exist, else the
// read's error, "CLAUDE.md is not UTF-8 text" or the size cap's refusal.
[[nodiscard]] Result get_claude_md();
[[nodiscard]] Result save_claude_md(const std::string& content);
[[nodiscard]] Result get_mcp_servers();
[[nodiscard]] Result ensure_dir(const std::string& path);

// Writes a whole text file of the workspace (a skill, CLAUDE.md) by the platform's
// safe save, our temporary names beside it; null or the error text.
[[nodiscard]] Result save_text(const std::filesystem::path& path, std::string_view bytes);

// ---- custom skills ----

[[nodiscard]] Result list_custom_skills();
[[nodiscard]] Result save_custom_skill(const std::string& name, const std::string& content);
[[nodiscard]] Result delete_custom_skill(const std::string& name);

// False for a name holding '/' or '\', beginning with a drive prefix, or "." or "..".
bool skill_name_allowed(std::string_view name);
// How much of a skill file the listing reads for its label, and the most
// characters a label keeps.
inline constexpr std::size_t skill_label_read_bytes = 4096;
inline constexpr std::size_t skill_label_max_chars = 200;

// The label of a skill from the start of its file (at most
// skill_label_read_bytes of it; nothing when it could not be read as text) and
// its name.
std::string skill_label(std::string_view text, std::string_view name);

}  // namespace vorna::workspace
