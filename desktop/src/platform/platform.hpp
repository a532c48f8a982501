#pragma once
// Operating-system services. One header; posix/ and windows/ hold the forms.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "common/open_address.hpp"
#include "platform/temporary_names.hpp"

namespace vorna::platform {

// The user's home folder: $HOME when set and not empty, else the account's
// entry in the user database; nothing when neither is known.
std::optional<std::filesystem::path> home_dir();

// Hands `address` to the desktop's default handler for it, without any command
// interpreter, and does not wait for the handler. The error is the system's own
// text.
[[nodiscard]] std::expected<void, std::string> open_url(const OpenableAddress& address);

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

// ---- the process ----

// The value of the environment variable `name` (UTF-8; Windows converts its
// UTF-16 value); nothing when it is not set. An empty value is a set one.
std::optional<std::string> environment_variable(std::string_view name);

// The process's command-line arguments after the program path, read from the
// system rather than from main() (UTF-8; Windows converts its UTF-16 line).
std::vector<std::string> process_args();

// ---- files ----

// The operating system's message for an error code followed by " (os error N)":
// errno values on POSIX, system error codes on Windows.
std::string os_error_text(int code);
// The same for an error code of the standard library's file system calls.
std::string os_error_text(const std::error_code& code);

// The whole content of a regular file (links followed), raw bytes. What is not
// a regular file (a folder, a FIFO, a socket, a device) is refused without
// being read, so a read never waits on a writer. The error is the system's text.
[[nodiscard]] std::expected<std::string, std::string> read_file(const std::filesystem::path& path);

// Why a read failed: the system's text, and whether it failed because the file,
// or a folder on its way, does not exist.
struct ReadError {
  std::string text;
  bool missing = false;
};

// The start of a regular file: at most `max_bytes`, and whether the file ends
// within them. The same refusals as read_file; nothing past `max_bytes` is read.
struct FileStart {
  std::string bytes;
  bool whole = false;
};
[[nodiscard]] std::expected<FileStart, ReadError> read_file_start(const std::filesystem::path& path,
                                                                  std::size_t max_bytes);

// One entry of a folder listing. `kind` follows links; `unknown` when that
// could not be told (a dangling link).
struct FolderEntry {
  enum class Kind { file, folder, other, unknown };
  std::filesystem::path path;  // the folder joined with the entry's name
  Kind kind = Kind::unknown;
};

// The entries of a folder (without "." and ".."), in the order the system lists
// them. A failure to open the listing or to fetch an entry fails the whole
// listing with the system's text.
[[nodiscard]] std::expected<std::vector<FolderEntry>, std::string> list_folder(const std::filesystem::path& folder);

enum class FileAccess {
  keep,        // an existing file keeps its mode and owner; a new one gets the system's default
  owner_only,  // readable and writable by its owner only (0600), new or existing
};

// Writes `bytes` as the whole new content of `path`. Normally by atomic replace:
// a temporary file beside the target (named by `names`), flushed to disk,
// renamed over it, and the folder flushed, so a failed write never leaves a
// truncated file. What the file is stays as it was:
//  - a link is written through to its target (a dangling link creates it);
//  - a file nobody may write (0444), or that we may not write, is refused with
//    the system's "permission denied" text, as a truncating write would be;
//  - a file with more than one hard link, a file whose folder we may not write
//    and a file whose owner we could not give the replacement are written in
//    place (Windows: also a file another program holds open without letting it
//    be replaced). The space is made sure of first (the file size limit, then
//    the blocks), the new bytes are written over the old without truncating
//    first, the file is cut to its new length last and flushed; when a write
//    fails, the old bytes are put back. Only a crash or kill part-way through
//    can leave a mix of new and old bytes;
//  - mode and owner stay (`keep`), or become owner-only (`owner_only`).
// A full disk or a file size limit leaves the old content as it was on every
// path. Before it writes, it removes our own temporary files of that folder
// that a save which ended abnormally left behind: its process has ended, or the
// process now holding its number started after the file was last written. The
// error is the system's text ("<message> (os error N)"); a write past the
// process's file size limit fails with its own text instead of ending the process.
[[nodiscard]] std::expected<void, std::string> replace_file(const std::filesystem::path& path, std::string_view bytes,
                                                            const TemporaryNames& names,
                                                            FileAccess access = FileAccess::keep);

// Creates `path` and every missing parent; an existing folder is fine. The
// error is the system's text of the step that failed ("File exists" when a file
// is in the way of the last part, "Not a directory" when it is in the way of a
// parent).
[[nodiscard]] std::expected<void, std::string> create_folders(const std::filesystem::path& path);

// Removes one file (never a folder). The error is the system's text.
[[nodiscard]] std::expected<void, std::string> remove_file(const std::filesystem::path& path);

// ---- memory ----

// From now on, each block of 1 MiB or more is mapped from the system on its own
// and given back to it when freed. (By default the C library raises that bound
// after each such block is freed, and later large blocks stay in the heap of the
// thread that freed them: a process that passes many large texts between
// threads then keeps growing.) Does nothing where the system allocator already
// works so.
void map_large_blocks_apart();

// ---- threads ----

// Runs `body` on a new thread with a stack of `stack_bytes` and waits for it to
// end. False when no such thread could be made (then `body` did not run).
bool run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& body);

// ---- known folders and programs ----

enum class KnownFolder {
  home,              // home_dir()
  local_app_data,    // Windows only (FOLDERID_LocalAppData); nothing elsewhere
  roaming_app_data,  // Windows only (FOLDERID_RoamingAppData); nothing elsewhere
};

// A known folder, asked anew each time; nothing when it is not available.
std::optional<std::filesystem::path> known_folder(KnownFolder folder);

// Looks `name` up on the program path: on POSIX the first executable file of
// that name in $PATH; on Windows the first line of `where <name>`. The path
// found, or nothing.
std::optional<std::string> find_on_program_path(const std::string& name);

// The fixed places of Git Bash, in order (none on this platform family when it
// has no Git Bash).
std::vector<std::filesystem::path> git_bash_candidates();

// The user's login shell ($SHELL, else the account's shell, else /bin/sh);
// nothing where there is none (Windows).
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

// What the system has counted on a connected TCP socket: bytes received, and
// bytes sent that the peer acknowledged. Nothing where the system does not say.
struct SocketTraffic {
  std::uint64_t received = 0;
  std::uint64_t acknowledged = 0;
};
std::optional<SocketTraffic> socket_traffic(std::intptr_t socket);
// Closes a socket; false when the system refused.
bool close_socket(std::intptr_t socket);

// ---- a console window running a session script ----

struct ConsoleRequest {
  std::string title;     // window title
  std::string script;    // a bash script: run by `bash -lc` in a terminal (POSIX) or by Git Bash (Windows)
  std::string cmd_line;  // Windows without Git Bash: the line a console's `cmd /k` runs, passed as composed
  std::optional<std::filesystem::path> git_bash;  // Git Bash, where found (Windows)
  // POSIX: the name of the folder where session records are kept, one of
  // $XDG_RUNTIME_DIR/<name>, $TMPDIR/<name>-<uid> (else /tmp), and
  // $XDG_CACHE_HOME/<name> (else ~/.cache): the first that is this user's alone.
  std::string record_folder;
};

struct ConsoleError {
  enum class Kind {
    git_bash,   // the Git Bash variant could not be started
    terminal,   // the terminal (POSIX) or `cmd` variant could not be started
    no_record,  // nothing was started: no record of the session could be kept
  };
  Kind kind = Kind::terminal;
  std::string text;  // the reason
};

// A console session that open_console started, held so that it can be
// stopped. Letting it go leaves the session running: the console outlives the
// program. Stopping never names a process by its number alone, so it can only
// end this session.
class ConsoleSession {
 public:
  struct State;
  explicit ConsoleSession(std::unique_ptr<State> state);
  ConsoleSession(ConsoleSession&&) noexcept;
  ConsoleSession& operator=(ConsoleSession&&) noexcept;
  ~ConsoleSession();

  // Ends the session with every process it started (POSIX: the session's
  // process group and the terminal while it is still ours, signalled; Windows:
  // the job ended, and waited for within a bound). Failures are ignored; a
  // second stop does nothing.
  void stop();
  // The id of the process that open_console started (POSIX: the terminal;
  // Windows: the first `cmd`, which ends once the console is open). Only for
  // messages and tests: nothing is ever stopped by it.
  std::uint32_t first_process_id() const;

 private:
  std::unique_ptr<State> state_;
};

// Opens a new console window that runs the request's script and does not wait
// for it.
//
// POSIX: the terminal emulators are tried in order. One that is missing, cannot
// be started, or ends with a failure within about a second (it could not open a
// window) counts as not started and the next is tried; when none starts, the
// error names each with its reason. The script's shell records its process
// group in a run file of the record folder before the script runs, so that the
// stop can end the whole session (shell, tool and the window with them); when
// no record folder is usable nothing is started.
// Windows: `cmd /c start` with Git Bash, or with `cmd /k` without it, started
// suspended inside a job object of its own and then resumed, so that the
// console and everything started in it belong to the job.
[[nodiscard]] std::expected<ConsoleSession, ConsoleError> open_console(const ConsoleRequest& request);

}  // namespace vorna::platform
