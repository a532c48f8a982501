// The console window of a session on POSIX desktops: a terminal emulator
// running `bash -lc <script>`, recorded so that it can be stopped.
//
// Most terminals hand their window to a server process and end at once, so the
// id of the process we start says nothing about the session. The script's own
// shell therefore opens a run file of ours on descriptor 9, keeps it open, and
// writes its process id there before the script runs. The terminal starts that
// shell as the leader of a process group of its own (the group of the
// terminal's line), so the shell leads the whole session: the shell, the tool
// it starts and, once the shell is gone, the window.
//
// A number alone could name a stranger once the shell has ended, so the shell
// is held by a pidfd, taken as soon as its number is read and kept only when
// the process behind it holds our run file open; the stop signals through it.
// The shell's children inherit the run file on descriptor 9 as well: one of
// them still in the shell's session shows that the group number is still the
// shell's, which ends the group after the shell, held or not, has ended.
#include <signal.h>  // NOLINT(modernize-deprecated-headers): kill is POSIX's, not <csignal>'s
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <thread>

#include "platform/console_rules.hpp"
#include "platform/platform.hpp"
#include "platform/posix/spawn.hpp"

namespace vorna::platform {

namespace fs = std::filesystem;

namespace {

// The descriptor the session's shell keeps its run file open on, which what it
// starts inherits.
constexpr int run_file_descriptor = 9;

// How long a terminal may take to fail before it counts as started.
constexpr std::chrono::milliseconds start_grace{1000};

// One candidate record folder: made when missing, then accepted only when it
// is a real folder (not a link) of this user's, closed to everyone else. The
// reason it cannot be used, else nothing.
std::optional<std::string> unusable_record_folder(const fs::path& folder) {
  // The script names the run file in a shell word: no control character.
  for (unsigned char c : folder.native())
    if (c < 32 || c == 127) return "holds a control character";
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return os_error_text(errno);
  struct stat info;
  if (::lstat(folder.c_str(), &info) != 0) return os_error_text(errno);
  if (S_ISLNK(info.st_mode)) return "is a link";
  if (!S_ISDIR(info.st_mode)) return "is not a folder";
  if (info.st_uid != ::geteuid()) return "belongs to another user";
  if ((info.st_mode & 077) != 0) return "is open to other users";
  return std::nullopt;
}

// An absolute folder named by an environment variable, else nothing.
std::optional<fs::path> folder_from_env(const char* name) {
  const char* value = std::getenv(name);
  if (value && *value == '/') return fs::path(value);
  return std::nullopt;
}

// The folder for the run files: the runtime folder of the session, else one of
// ours in the temporary folder (which someone else may have taken before us),
// else one in the user's cache folder (made, with the cache folder itself,
// only when it comes to that). The error names each with its reason.
[[nodiscard]] std::expected<fs::path, std::string> record_folder(const std::string& name) {
  struct Candidate {
    fs::path folder;
    bool make_parent = false;
  };
  std::vector<Candidate> candidates;
  if (auto runtime = folder_from_env("XDG_RUNTIME_DIR")) candidates.push_back({*runtime / name});
  candidates.push_back({folder_from_env("TMPDIR").value_or("/tmp") / (name + "-" + std::to_string(::geteuid()))});
  std::optional<fs::path> cache = folder_from_env("XDG_CACHE_HOME");
  if (!cache) {
    if (auto home = home_dir(); home && home->is_absolute()) cache = *home / ".cache";
  }
  if (cache) candidates.push_back({*cache / name, true});
  std::string reasons;
  for (const Candidate& candidate : candidates) {
    if (candidate.make_parent) ::mkdir(candidate.folder.parent_path().c_str(), 0700);
    auto unusable = unusable_record_folder(candidate.folder);
    if (!unusable) return candidate.folder;
    reasons += (reasons.empty() ? "" : "; ") + candidate.folder.string() + ": " + *unusable;
  }
  return std::unexpected(reasons);
}

// A small file's text (a run file, a /proc entry); nothing when it cannot be
// read, for instance because the process it describes has just ended.
std::optional<std::string> small_file(const fs::path& path) {
  auto text = read_file(path);
  if (!text) return std::nullopt;
  return std::move(*text);
}

// The program process that a run file's name belongs to: session-<pid>-<n>.
std::optional<pid_t> run_file_owner(const std::string& name) {
  if (!name.starts_with("session-")) return std::nullopt;
  std::size_t dash = name.find('-', 8);
  if (dash == std::string::npos || dash == 8) return std::nullopt;
  std::string digits = name.substr(8, dash - 8);
  if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  return static_cast<pid_t>(std::stol(digits));
}

// Run files of program processes that have ended: nobody can stop those
// sessions any more, so their records only take room.
void remove_orphan_run_files(const fs::path& folder) {
  std::error_code ec;
  for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    auto owner = run_file_owner(it->path().filename().string());
    if (owner && *owner != ::getpid() && ::kill(*owner, 0) != 0 && errno == ESRCH) {
      std::error_code ignored;
      fs::remove(it->path(), ignored);
    }
  }
}

fs::path new_run_file(const fs::path& folder) {
  static std::atomic<unsigned> counter{0};
  return folder / ("session-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1)));
}

// The id a run file holds, once the shell has written it whole.
std::optional<pid_t> recorded_id(const fs::path& run_file) {
  std::string text = small_file(run_file).value_or("");
  if (text.size() < 2 || text.back() != '\n') return std::nullopt;
  text.pop_back();
  if (text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  auto id = static_cast<pid_t>(std::stol(text));
  if (id <= 1) return std::nullopt;
  return id;
}

// A pidfd of the shell whose number `run_file` holds, kept only when that
// process holds the run file open on descriptor 9, as the session's shell does
// from before it writes its number: a process that took the number after the
// shell ended is never held. -1 when there is no such shell (yet).
int hold_recorded_shell(const fs::path& run_file, pid_t& id) {
  auto recorded = recorded_id(run_file);
  if (!recorded || *recorded == ::getpid()) return -1;
  int pidfd = posix::open_pidfd(*recorded);
  if (pidfd < 0) return -1;
  struct stat file, held;
  const std::string descriptor = "/proc/" + std::to_string(*recorded) + "/fd/" + std::to_string(run_file_descriptor);
  // Read while the pidfd holds the process: when it is still there afterwards,
  // the number named it (and no other) during the read.
  bool ours = ::stat(run_file.c_str(), &file) == 0 && ::stat(descriptor.c_str(), &held) == 0 &&
              file.st_dev == held.st_dev && file.st_ino == held.st_ino && posix::pidfd_alive(pidfd);
  if (!ours) {
    ::close(pidfd);
    return -1;
  }
  id = *recorded;
  return pidfd;
}

std::string failure_of(int status) {
  if (WIFEXITED(status)) return "exited with status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "ended by signal " + std::to_string(WTERMSIG(status));
  return "ended";
}

}  // namespace

struct ConsoleSession::State {
  State(pid_t terminal, fs::path run_file) : terminal(terminal), run_file(std::move(run_file)) {}
  ~State() {
    if (shell >= 0) ::close(shell);
  }
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  pid_t terminal = 0;
  fs::path run_file;
  int shell = -1;  // pidfd of the session's shell, once held
  pid_t shell_id = 0;
};

ConsoleSession::ConsoleSession(std::unique_ptr<State> state) : state_(std::move(state)) {}
ConsoleSession::ConsoleSession(ConsoleSession&&) noexcept = default;
ConsoleSession& ConsoleSession::operator=(ConsoleSession&&) noexcept = default;
ConsoleSession::~ConsoleSession() = default;

std::uint32_t ConsoleSession::first_process_id() const {
  return state_ ? static_cast<std::uint32_t>(state_->terminal) : 0;
}

[[nodiscard]] std::expected<ConsoleSession, ConsoleError> open_console(const ConsoleRequest& request) {
  auto folder = record_folder(request.record_folder);
  if (!folder)
    return std::unexpected(ConsoleError{ConsoleError::Kind::no_record,
                                        "no folder of this user's own to keep its record in (" + folder.error() + ")"});
  remove_orphan_run_files(*folder);
  fs::path run_file = new_run_file(*folder);
  const std::string fd = std::to_string(run_file_descriptor);
  std::string script =
      "exec " + fd + ">" + single_quoted(run_file.string()) + " && echo $$ >&" + fd + "; " + request.script;
  std::vector<std::string> command = {"bash", "-lc", script};

  std::vector<std::string> tried, reasons;
  bool only_missing = true;
  for (const TerminalCommand& terminal : terminal_commands(request.title, command)) {
    tried.push_back(terminal.program);
    auto started = posix::spawn_detached(terminal.argv, true);
    if (!started) {
      if (started.error() != ENOENT) only_missing = false;
      reasons.push_back(terminal.program + ": " +
                        (started.error() == ENOENT ? std::string("not found") : os_error_text(started.error())));
      continue;
    }
    // A terminal that cannot open a window (no display, no terminal server)
    // ends at once with a failure; one that runs on, hands its window over and
    // ends well, or whose shell has recorded itself, has started.
    auto ended = posix::wait_a_while(*started, start_grace, [&] { return recorded_id(run_file).has_value(); });
    if (ended && (!WIFEXITED(*ended) || WEXITSTATUS(*ended) != 0)) {
      only_missing = false;
      reasons.push_back(terminal.program + ": " + failure_of(*ended));
      continue;
    }
    auto state = std::make_unique<ConsoleSession::State>(*started, run_file);
    state->shell = hold_recorded_shell(run_file, state->shell_id);
    return ConsoleSession(std::move(state));
  }
  std::error_code ignored;
  fs::remove(run_file, ignored);
  std::string text;
  if (only_missing) {
    for (const std::string& name : tried) text += (text.empty() ? "" : ", ") + name;
    return std::unexpected(
        ConsoleError{ConsoleError::Kind::terminal, "no terminal emulator found (tried " + text + ")"});
  }
  for (const std::string& reason : reasons) text += (text.empty() ? "" : "; ") + reason;
  return std::unexpected(ConsoleError{ConsoleError::Kind::terminal, text});
}

void ConsoleSession::stop() {
  if (!state_) return;
  std::unique_ptr<State> session = std::move(state_);
  // A terminal still starting up would start the session after this: end it
  // too, while its id is still ours (a child not yet reaped).
  posix::signal_live_child_group(session->terminal, SIGKILL);
  if (session->shell < 0) {
    // A session whose terminal handed its window over at once may not have
    // recorded itself yet.
    for (int i = 0; i < 50 && !recorded_id(session->run_file); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    session->shell = hold_recorded_shell(session->run_file, session->shell_id);
  }
  if (session->shell >= 0) posix::kill_held_group(session->shell, session->shell_id);
  // What the shell left in its group: also after the shell ended before it was
  // held, and on a kernel that reaches a group only through its living leader.
  const std::optional<pid_t> group = session->shell >= 0 ? session->shell_id : recorded_id(session->run_file);
  if (group) posix::kill_group_holding_file(session->run_file, run_file_descriptor, *group);
  std::error_code ignored;
  fs::remove(session->run_file, ignored);
}

}  // namespace vorna::platform
