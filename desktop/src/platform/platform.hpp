#pragma once
// Operating-system services. One header; posix/ and windows/ hold the forms.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorna::platform {

// The user's home folder: $HOME when set and not empty, else the account's
// entry in the user database; nothing when neither is known.
std::optional<std::filesystem::path> home_dir();

// Hands `url` unchanged to the desktop's default handler for it, without any
// command interpreter, and does not wait for the handler. The error is the
// system's own text.
std::expected<void, std::string> open_url(const std::string& url);

// A path as UTF-8 text: what is not valid Unicode (bytes that are not UTF-8,
// unpaired UTF-16 surrogates) becomes U+FFFD.
std::string path_text(const std::filesystem::path& path);

// UTF-8 text as a path, and whether a path is valid Unicode (its name can be
// text without loss).
std::filesystem::path path_from_text(std::string_view text);
bool path_is_unicode(const std::filesystem::path& path);

// True when the file system answers a metadata query for `path`, links
// followed: a file and a folder both count, a broken link does not.
bool path_exists(const std::filesystem::path& path);

// Writes `bytes` as the whole new content of `path` by atomic replace: the data
// goes to a temporary file beside the target, which then takes the target's
// place, so a failed write never leaves a truncated file. An existing file keeps
// its permissions and a link is written through. The error is the system's
// text ("<message> (os error N)").
std::expected<void, std::string> replace_file(const std::filesystem::path& path, std::string_view bytes);

// Removes one file (never a folder). The error is the system's text.
std::expected<void, std::string> remove_file(const std::filesystem::path& path);

// ---- the outside tools of the agent workspace ----

// The product's command-line tool relative to the home folder.
std::filesystem::path vorna_cli_relative();

// The usual install places of the `claude` tool, in the order they are tried;
// the ones based on a folder that is not available are left out.
std::vector<std::string> claude_candidates();

// Searches the program path for the `claude` tool: the first hit, or nothing.
std::optional<std::string> claude_on_program_path();

// The fixed places of Git Bash, in order (none on this platform family when it
// has no Git Bash).
std::vector<std::filesystem::path> git_bash_candidates();

// The user's login shell ($SHELL, else the account's shell, else /bin/sh), asked
// for `command -v claude` when no Git Bash exists; nothing where there is none.
std::optional<std::filesystem::path> login_shell();

// One finished probe process.
struct ProbeOutput {
  int exit_code = -1;  // -1 when it did not end normally
  std::string out;     // its standard output, raw bytes
};

// Runs `argv` (a bare program name is looked up: on the program path on POSIX,
// in the system folder on Windows) with an empty, closed standard input, its standard output captured
// and its standard error discarded, and waits for its end, with no time limit.
// Nothing when it could not be started.
std::optional<ProbeOutput> run_probe(const std::vector<std::string>& argv);

// Stops a process by its id and waits until the stop is done; failures are
// ignored.
void kill_process(std::uint32_t pid);

// One TCP connection attempt to 127.0.0.1:port, closed at once: true when it
// was established.
bool loopback_port_open(std::uint16_t port);

// ---- the chat session's console ----

struct ConsoleRequest {
  std::string title;                      // window title
  std::string dir;                        // working folder, already checked
  std::string cli;                        // the product's command-line tool, already checked
  std::uint16_t port = 0;
  std::optional<std::filesystem::path> git_bash;  // Git Bash, where found
};

struct ConsoleError {
  bool git_bash = false;  // the Git Bash variant failed (else the terminal / cmd variant)
  std::string text;       // the reason
};

// Opens a new console window that runs `<cli> claude --port <port> --no-browser`
// in `dir` and stays open afterwards. Does not wait for it; the console outlives
// the program. Answers the id of the process started.
std::expected<std::uint32_t, ConsoleError> open_session_console(const ConsoleRequest& request);

}  // namespace vorna::platform
