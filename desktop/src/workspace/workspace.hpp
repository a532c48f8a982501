#pragma once
// The local agent workspace: the outside tools it finds, the setup report, the
// chat session's console and its probe, the agent's files and the user's custom
// skills. Plain functions over plain values; the command table calls them on a
// worker thread.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/json.hpp"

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

struct Session {
  std::uint16_t port;
  std::uint32_t pid;  // what stop_session takes
};

// Opens the chat session's console: finds the product's tool, picks the working
// folder (`working_dir`, else the home folder, else "/tmp"), refuses a folder or
// tool path that cannot be quoted, and starts the console without waiting for
// the session. The error is the page's text.
std::expected<Session, std::string> launch_session(std::uint16_t port, const std::optional<std::string>& working_dir);
// Stops an earlier session (its whole process group on POSIX); waits for the stop.
void stop_session(std::uint32_t pid);
// One connection attempt to 127.0.0.1:port, given up after a few seconds;
// `done` learns (on a worker) whether it was established. No thread waits for it.
void check_channel_ready(std::uint16_t port, std::function<void(bool)> done);

// ---- agent files and folders ----

Result get_claude_md();
Result save_claude_md(const std::string& content);
Result get_mcp_servers();
Result ensure_dir(const std::string& path);

// The whole file as strictly valid UTF-8 text, or nothing on any failure.
std::optional<std::string> read_text(const std::filesystem::path& path);

// ---- custom skills ----

Result list_custom_skills();
Result save_custom_skill(const std::string& name, const std::string& content);
Result delete_custom_skill(const std::string& name);

// False for a name holding '/' or '\', beginning with a drive prefix, or "." or "..".
bool skill_name_allowed(std::string_view name);
// The label of a skill from its text and name.
std::string skill_label(std::string_view text, std::string_view name);

}  // namespace vorna::workspace
