#pragma once
// What the program knows of its own product: its folders and files in the home
// folder, its tools and where they are looked for, and its defaults. Everything
// below (platform/) knows operating systems only; the service client and the
// workspace take these names from here.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vorna::product {

// ---- the product folder, in the home folder ----
inline constexpr std::string_view folder = ".vorna";
inline constexpr std::string_view key_file = "config";       // the API key file
inline constexpr std::string_view skills_folder = "skills";  // one <name>.md per custom skill
inline constexpr std::string_view skill_extension = ".md";
inline constexpr std::string_view brand_file = "brand.yml";  // its presence counts

// The temporary file of every save, beside its target: ".vorna-<pid>-<n>.tmp".
inline constexpr std::string_view temporary_prefix = ".vorna-";
// An earlier version saved the key file through ".config.<pid>.<n>.<random>.tmp";
// those left behind in the product folder are tidied too.
inline constexpr std::string_view earlier_key_temporary_prefix = ".config.";

// Reads of the agent's files stop here: none is near it, and a bigger one
// would only cost memory.
inline constexpr std::size_t agent_file_max_bytes = 16u << 20;
inline constexpr std::string_view agent_file_max_text = "16 MiB";

// ---- the agent folder, in the home folder ----
inline constexpr std::string_view agent_folder = ".claude";
inline constexpr std::string_view instructions_file = "CLAUDE.md";
inline constexpr std::string_view mcp_file = "mcp.json";

// ---- the chat session ----
inline constexpr std::uint16_t default_chat_port = 8787;
inline constexpr std::string_view console_title = "Vorna Chat";
// The folder (POSIX) where the records of the sessions started are kept, so
// that a later start can stop them.
inline constexpr std::string_view session_record_folder = "vorna";

// The product's command-line tool, relative to the home folder (one relative
// path, joined once).
inline constexpr std::string_view cli_relative_windows = ".vorna\\bin\\vorna.exe";
inline constexpr std::string_view cli_relative_posix = ".vorna/bin/vorna";

// ---- where the `claude` tool is looked for ----

// The folder a candidate place starts from.
enum class Base { none, home, local_app_data, roaming_app_data };

struct Place {
  Base base;
  std::string_view path;  // relative to `base`, or a whole path when `base` is none
};

// The eleven places of the Windows build, in order.
inline constexpr Place claude_places_windows[] = {
    {Base::home, ".local\\bin\\claude"},
    {Base::home, ".local\\bin\\claude.exe"},
    {Base::none, "C:\\Program Files\\Git\\usr\\local\\bin\\claude"},
    {Base::none, "C:\\Program Files\\Git\\usr\\local\\bin\\claude.exe"},
    {Base::none, "C:\\Program Files (x86)\\Git\\usr\\local\\bin\\claude"},
    {Base::local_app_data, "AnthropicClaude\\claude.exe"},
    {Base::home, ".claude\\local\\claude"},
    {Base::home, ".claude\\local\\claude.exe"},
    {Base::home, ".claude\\local\\claude.cmd"},
    {Base::roaming_app_data, "npm\\claude.cmd"},
    {Base::roaming_app_data, "npm\\claude.exe"},
};
// The same spirit on POSIX systems.
inline constexpr Place claude_places_posix[] = {
    {Base::home, ".local/bin/claude"},     {Base::home, ".claude/local/claude"}, {Base::home, ".npm-global/bin/claude"},
    {Base::none, "/usr/local/bin/claude"}, {Base::none, "/usr/bin/claude"},
};

// The names looked for on the program path, in order.
inline constexpr std::string_view claude_names_windows[] = {"claude.cmd", "claude.exe", "claude"};
inline constexpr std::string_view claude_names_posix[] = {"claude"};

// What the login shell (or Git Bash) is asked when nothing else found it.
inline constexpr std::string_view claude_shell_query = "command -v claude";

#ifdef _WIN32
inline constexpr std::string_view cli_relative = cli_relative_windows;
inline constexpr const auto& claude_places = claude_places_windows;
inline constexpr const auto& claude_names = claude_names_windows;
#else
inline constexpr std::string_view cli_relative = cli_relative_posix;
inline constexpr const auto& claude_places = claude_places_posix;
inline constexpr const auto& claude_names = claude_names_posix;
#endif

}  // namespace vorna::product
