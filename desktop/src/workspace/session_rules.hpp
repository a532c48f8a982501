#pragma once
// The product's rules for the chat session's console and the `claude` search:
// the session scripts of each platform and the candidate places as text. Pure
// functions, built and tested on every platform, byte for byte.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "product/product.hpp"

namespace vorna::workspace {

// The script that a terminal runs with `bash -lc` on POSIX desktops:
// cd -- '<dir>' && '<cli>' claude --port <port> --no-browser; exec bash
// (`--` so that a folder beginning with "-" is never read as an option).
std::string posix_session_script(std::string_view dir, std::string_view cli, std::uint16_t port);

// The Git Bash script of the Windows build: every backslash in the folder and
// the tool's path becomes a forward slash, each is one single-quoted word, and
// `--` keeps a relative folder beginning with "-" from being read as an option.
// cd -- '<dir>' && '<cli>' claude --port <port> --no-browser; exec bash
std::string git_bash_script(std::string_view dir, std::string_view cli, std::uint16_t port);

// The session line of the Windows console without Git Bash, run by `cmd /k`:
// cd /d "<dir>" && "<cli>" claude --port <port> --no-browser
// with a caret before each of ^ & | < > ( ) in the folder and the path.
std::string cmd_session_line(std::string_view dir, std::string_view cli, std::uint16_t port);

// The longest folder that `cd /d` can enter, in UTF-16 code units and without a
// trailing backslash: a current folder must fit in MAX_PATH (260) with its
// trailing backslash and the closing null, and `cmd` knows no longer form.
inline constexpr std::size_t cmd_cd_limit = 258;
// Whether `dir` (UTF-8, the full path that cd /d enters) is within that limit;
// trailing separators are not counted.
bool fits_cmd_cd(std::string_view dir);

// The folders the candidate places start from; each may be unavailable.
struct BaseFolders {
  std::optional<std::string> home, local_app_data, roaming_app_data;
};

// The candidate places as text, in order, each joined to its folder with
// `separator` (none added after a separator or a bare drive "C:"); a place whose
// folder is unavailable is left out.
std::vector<std::string> candidate_paths(std::span<const product::Place> places, const BaseFolders& folders,
                                         char separator);

}  // namespace vorna::workspace
