#pragma once
// The Windows forms of the workspace's outside tools: where they are looked
// for, how probe output is read and how the chat console's command lines are
// composed. Pure functions, built and tested on every platform; the Win32 calls
// that use them live in platform/windows/.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.hpp"

namespace vorna::platform::windows {

// Joins two path pieces with a backslash, unless `base` is empty, ends with a
// separator or is a bare drive ("C:").
std::string join(std::string_view base, std::string_view piece);

// The product's command-line tool, relative to the home folder.
inline constexpr std::string_view vorna_cli_relative = ".vorna\\bin\\vorna.exe";

// The eleven candidate places of `claude`, in order; a candidate whose known
// folder is not available is left out.
std::vector<std::string> claude_candidates(const std::optional<std::string>& home,
                                           const std::optional<std::string>& local_app_data,
                                           const std::optional<std::string>& roaming_app_data);

// The names asked of `where`, in order.
std::vector<std::string> where_names();

// The program-path stage of the `claude` search: `where <name>` for each name
// in turn, run by `run`; the first that could be started, ended with code 0 and
// printed a non-empty first line answers that line, trimmed.
using ProbeRunner = std::function<std::optional<ProbeOutput>(const std::vector<std::string>& argv)>;
std::optional<std::string> where_search(const ProbeRunner& run);

// The three fixed places of Git Bash, in order.
std::vector<std::string> git_bash_paths();

// One argument in the C run-time convention: enclosed in double quotes when it
// is empty or holds a blank or a tab; a double quote is escaped with a
// backslash and backslashes before a double quote (or the closing one) doubled.
std::string quote_argument(std::string_view argument);

// A program and its arguments joined by that convention, one blank apart.
std::string command_line(std::string_view program, const std::vector<std::string>& arguments);

// The Git Bash session script: every backslash in the folder and the tool's
// path becomes a forward slash, each is one single-quoted word.
std::string git_bash_script(std::string_view dir, std::string_view cli, std::uint16_t port);

// The six arguments of `cmd` for the Git Bash console:
// /c start <title> <bash> -lc <script>
std::vector<std::string> git_bash_console_arguments(std::string_view title, std::string_view bash,
                                                    std::string_view dir, std::string_view cli,
                                                    std::uint16_t port);

// `text` with a caret before each of ^ & | < > ( ).
std::string caret_escaped(std::string_view text);

// The text after the program name of the `cmd` console's command line, passed
// exactly as composed:
// /c start cmd /k "cd /d "<dir>" && "<cli>" claude --port <port> --no-browser"
std::string cmd_console_arguments(std::string_view dir, std::string_view cli, std::uint16_t port);

// The arguments of `taskkill` that stop a process and every process it started
// (a console session is a tree: cmd, then the tool and what the tool starts).
std::vector<std::string> kill_arguments(std::uint32_t pid);

}  // namespace vorna::platform::windows
