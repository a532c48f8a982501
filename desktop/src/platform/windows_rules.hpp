#pragma once
// Windows rules: path joins, how `where` output is read, the C run-time's
// argument quoting and how a console window's command lines are composed around
// a given script. Pure functions, built and tested on every platform; the Win32
// calls that use them live in platform/windows/.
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

// The form of a full path (one the system has cleaned: absolute, backslashes,
// no "." or "..") that the file API takes at any length: C:\x becomes \\?\C:\x
// and \\server\share\x becomes \\?\UNC\server\share\x; a path in that form
// already, a device path (\\.\x) and anything else stay as they are.
std::wstring long_path_form(std::wstring_view full);

// A path as the file API takes it at any length, whatever its form: made full
// by `full_path` (the system's own rule: against the current folder, or the
// current folder of its drive, and cleaned), then in the long form. A path in
// the long form already is taken as it is; one that cannot be made full stays
// as given.
using FullPath = std::function<std::optional<std::wstring>(const std::wstring& path)>;
std::wstring file_api_path(const std::wstring& given, const FullPath& full_path);

// A program-path search: `where <name>` for each name in turn, run by `run`;
// the first that could be started, ended with code 0 and printed a non-empty
// first line answers that line, trimmed.
using ProbeRunner = std::function<std::optional<ProbeOutput>(const std::vector<std::string>& argv)>;
std::optional<std::string> where_search(const std::vector<std::string>& names, const ProbeRunner& run);

// A program of the system folder (cmd.exe, where.exe) by its full path, from
// what GetSystemDirectoryW answered for `buffer`: 0 when it failed, the size it
// needs (its closing null counted) when the folder does not fit, else the
// folder's length. Nothing when the call failed or the folder did not fit.
std::optional<std::wstring> system_program_path(std::wstring_view buffer, std::size_t answer, std::wstring_view file);

// The three fixed places of Git Bash, in order.
std::vector<std::string> git_bash_paths();

// One argument in the C run-time convention: enclosed in double quotes when it
// is empty or holds a blank or a tab; a double quote is escaped with a
// backslash and backslashes before a double quote (or the closing one) doubled.
std::string quote_argument(std::string_view argument);

// A program and its arguments joined by that convention, one blank apart.
std::string command_line(std::string_view program, const std::vector<std::string>& arguments);

// Every `cmd` started for a console runs without the AutoRun commands of the
// registry (/d) and without delayed expansion (/v:off), whatever the machine
// sets, so that a folder holding !name! reaches the console as written.

// The arguments of `cmd` for a Git Bash console running `script`:
// /d /v:off /c start <title> <bash> -lc <script>
std::vector<std::string> git_bash_console_arguments(std::string_view title, std::string_view bash,
                                                    std::string_view script);

// `text` with a caret before each of ^ & | < > ( ).
std::string caret_escaped(std::string_view text);

// The text after the program name of the `cmd` console's command line, passed
// exactly as composed: /d /v:off /c start "" "<cmd>" /d /v:off /k "<line>".
// `cmd` is the system's cmd.exe by its full path: `start` looks for a bare name
// in the current folder first. The empty title keeps the console untitled
// (start takes its first quoted argument for the title).
std::string cmd_console_arguments(std::string_view cmd, std::string_view line);

}  // namespace vorna::platform::windows
