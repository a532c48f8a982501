// Child processes: the probes whose output is read and the detached console.
#include <fcntl.h>
#include <signal.h>  // NOLINT(modernize-deprecated-headers): kill, sigset_t and sigfillset are POSIX's, not <csignal>'s
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "common/text.hpp"
#include "platform/console_rules.hpp"
#include "platform/platform.hpp"
#include "platform/posix/account.hpp"
#include "platform/posix/spawn.hpp"

namespace vorna::platform {

namespace posix {

namespace {

std::vector<char*> c_argv(const std::vector<std::string>& argv) {
  std::vector<char*> out;
  out.reserve(argv.size() + 1);
  for (const std::string& arg : argv) out.push_back(const_cast<char*>(arg.c_str()));
  out.push_back(nullptr);
  return out;
}

// What every child of ours gets: default signal handling and an empty signal
// mask (the parent's may differ), and none of our descriptors above 2.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;

  explicit SpawnSetup(short extra_flags) {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes,
                             static_cast<short>(POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | extra_flags));
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  void close_the_rest() { posix_spawn_file_actions_addclosefrom_np(&actions, 3); }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

int wait_for(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

// Children started detached: each is reaped by a thread of ours when it ends,
// and stays in `live` until then, so that its id names it (and nothing else)
// while it is in there.
struct Children {
  std::mutex mutex;
  std::condition_variable ended;
  std::set<pid_t> live;
  std::map<pid_t, int> statuses;  // exit statuses of ended children someone waits for
  std::set<pid_t> awaited;
};

Children& children() {
  static auto* all = new Children;  // never destroyed: reapers may outlive main
  return *all;
}

#ifndef P_PIDFD
constexpr idtype_t P_PIDFD = static_cast<idtype_t>(3);  // Linux 5.4
#endif

// Waits for one child by its descriptor when there is one (it names that
// process only, never a later one that took its number), else by its number.
int wait_child(pid_t pid, int pidfd, siginfo_t& info, int options) {
  return pidfd >= 0 ? waitid(P_PIDFD, static_cast<id_t>(pidfd), &info, options)
                    : waitid(P_PID, static_cast<id_t>(pid), &info, options);
}

// The status waitpid would give for a child that ended as `info` says.
int wait_status(const siginfo_t& info) {
  if (info.si_code == CLD_EXITED) return (info.si_status & 0xff) << 8;
  return (info.si_status & 0x7f) | (info.si_code == CLD_DUMPED ? 0x80 : 0);
}

void reap(pid_t pid, int pidfd) {
  Children& all = children();
  siginfo_t info{};
  // Wait without reaping, so the id stays ours until it is out of `live`.
  while (wait_child(pid, pidfd, info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
  std::lock_guard lock(all.mutex);
  all.live.erase(pid);
  // The child has ended: reaping it does not wait, so the lock is never held
  // across a wait, even where another wait of the process took the child first.
  siginfo_t ended{};
  int status = 0;
  if (wait_child(pid, pidfd, ended, WEXITED | WNOHANG) == 0 && ended.si_pid == pid) status = wait_status(ended);
  if (pidfd >= 0) ::close(pidfd);
  if (all.awaited.count(pid)) {
    all.statuses[pid] = status;
    all.ended.notify_all();
  }
}

[[nodiscard]] std::expected<pid_t, int> spawn_detached(const std::vector<std::string>& argv, bool keep_status) {
  if (argv.empty()) return std::unexpected(EINVAL);
  SpawnSetup setup(POSIX_SPAWN_SETSID);
  setup.close_the_rest();
  auto args = c_argv(argv);
  pid_t pid = 0;
  Children& all = children();
  std::lock_guard lock(all.mutex);
  int error = posix_spawnp(&pid, args[0], &setup.actions, &setup.attributes, args.data(), environ);
  if (error != 0) return std::unexpected(error);
  all.live.insert(pid);
  if (keep_status) all.awaited.insert(pid);
  // Not reaped before its reaper has run, so the number is still the child's.
  const int pidfd = open_pidfd(pid);
  try {
    std::thread([pid, pidfd] { reap(pid, pidfd); }).detach();
  } catch (...) {
    // No thread to reap it: it stays a zombie once it ends, which is harmless.
    if (pidfd >= 0) ::close(pidfd);
  }
  return pid;
}

std::optional<int> wait_a_while(pid_t pid, std::chrono::milliseconds limit, const std::function<bool()>& enough) {
  Children& all = children();
  std::unique_lock lock(all.mutex);
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!all.statuses.count(pid) && std::chrono::steady_clock::now() < deadline) {
    all.ended.wait_for(lock, std::chrono::milliseconds(20));
    if (!all.statuses.count(pid) && enough && enough()) break;
  }
  std::optional<int> status;
  if (auto it = all.statuses.find(pid); it != all.statuses.end()) {
    status = it->second;
    all.statuses.erase(it);
  }
  all.awaited.erase(pid);
  return status;
}

bool signal_live_child_group(pid_t pid, int signal) {
  Children& all = children();
  std::lock_guard lock(all.mutex);
  if (!all.live.count(pid)) return false;
  return ::kill(-pid, signal) == 0;
}

namespace {

// Through syscall(): the C library's own wrappers are missing from some of the
// versions we build with.
int send_through_pidfd(int pidfd, int signal, unsigned flags) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, flags));
}

}  // namespace

int open_pidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0U)); }

bool pidfd_alive(int pidfd) { return send_through_pidfd(pidfd, 0, 0) == 0; }

namespace {

#ifndef PIDFD_SIGNAL_PROCESS_GROUP
constexpr unsigned PIDFD_SIGNAL_PROCESS_GROUP = 1U << 2;  // Linux 6.9
#endif

// What /proc tells of a process: its state letter (R, S, T, Z, ...), its
// process group and its session.
struct ProcessFacts {
  char state = 0;
  pid_t group = 0;
  pid_t session = 0;
};

std::optional<ProcessFacts> process_facts(pid_t pid) {
  int fd = ::open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char buffer[1024];
  ssize_t got = ::read(fd, buffer, sizeof buffer - 1);
  ::close(fd);
  if (got <= 0) return std::nullopt;
  std::string_view stat(buffer, static_cast<std::size_t>(got));
  // After the name in parentheses: state, parent, group, session.
  std::size_t close = stat.rfind(')');
  if (close == std::string_view::npos || close + 2 >= stat.size()) return std::nullopt;
  ProcessFacts facts;
  facts.state = stat[close + 2];
  std::istringstream fields{std::string(stat.substr(close + 3))};
  pid_t parent = 0;
  if (!(fields >> parent >> facts.group >> facts.session)) return std::nullopt;
  return facts;
}

// The state letter of a process; 0 when unknown.
char process_state(pid_t pid) {
  auto facts = process_facts(pid);
  return facts ? facts->state : '\0';
}

// The group by number, while its leader is held stopped: a stopped process
// does not end by itself, so its number (and the group numbered by it) stays
// its own until the signal has gone.
void kill_group_of_stopped_leader(int pidfd, pid_t pid) {
  if (send_through_pidfd(pidfd, SIGSTOP, 0) != 0) return;
  for (int i = 0; i < 100; ++i) {
    char state = process_state(pid);
    // Read while the pidfd holds the process: still there afterwards, the
    // state read was its own.
    if (!pidfd_alive(pidfd) || state == 'Z' || state == 'X') return;
    if (state == 'T' || state == 't') {
      ::kill(-pid, SIGKILL);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace

void kill_held_group(int pidfd, pid_t pid, GroupEnd how) {
  if (pidfd < 0) return;
  bool group_ended = false;
  if (how == GroupEnd::through_pidfd) {
    int sent = send_through_pidfd(pidfd, SIGKILL, PIDFD_SIGNAL_PROCESS_GROUP);
    group_ended = sent == 0 || errno != EINVAL;
  }
  if (!group_ended) kill_group_of_stopped_leader(pidfd, pid);
  // The leader itself, also when it has left its group.
  send_through_pidfd(pidfd, SIGKILL, 0);
}

namespace {

// Whether `pid` has the file `file` describes open on `descriptor`.
bool holds_file(pid_t pid, int descriptor, const struct stat& file) {
  struct stat open;
  const std::string path = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(descriptor);
  return ::stat(path.c_str(), &open) == 0 && open.st_dev == file.st_dev && open.st_ino == file.st_ino;
}

// A process of /proc held by a pidfd.
struct HeldProcess {
  pid_t pid = 0;
  int pidfd = -1;
};

// The processes of /proc that `wanted` picks by their facts, read again while
// each is held by a pidfd (so that they are its facts and no later process's);
// those in `known` are passed over.
std::vector<HeldProcess> hold_processes(const std::function<bool(pid_t, const ProcessFacts&)>& wanted,
                                        const std::set<pid_t>& known = {}) {
  std::vector<HeldProcess> found;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator("/proc", ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name.size() > 9 || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const auto pid = static_cast<pid_t>(std::stol(name));
    if (pid == ::getpid() || known.count(pid)) continue;
    auto before = process_facts(pid);
    if (!before || !wanted(pid, *before)) continue;
    HeldProcess held{pid, open_pidfd(pid)};
    if (held.pidfd < 0) continue;
    auto facts = process_facts(pid);
    // Still there after the read: what was read is the held process's.
    if (facts && wanted(pid, *facts) && pidfd_alive(held.pidfd)) {
      found.push_back(held);
    } else {
      ::close(held.pidfd);
    }
  }
  return found;
}

// Whether a held process is still in the session numbered `session`.
bool still_in_session(const HeldProcess& held, pid_t session) {
  auto facts = process_facts(held.pid);
  return facts && facts->session == session && pidfd_alive(held.pidfd);
}

}  // namespace

void kill_group_holding_file(const std::filesystem::path& file, int descriptor, pid_t group) {
  struct stat record;
  if (group <= 1 || ::stat(file.c_str(), &record) != 0) return;
  // The number of a session's shell stays taken while any process of its
  // session is there, and no process leaves a session but for a session of its
  // own, numbered by itself. So while a process that holds the file is in the
  // session numbered `group`, that number is still the shell's and the group
  // it numbers is the session's own.
  std::vector<HeldProcess> witnesses = hold_processes([&](pid_t pid, const ProcessFacts& facts) {
    return facts.session == group && holds_file(pid, descriptor, record);
  });
  std::vector<HeldProcess> members;
  std::set<pid_t> known;
  for (int round = 0; round < 20 && !witnesses.empty(); ++round) {
    std::vector<HeldProcess> found =
        hold_processes([&](pid_t, const ProcessFacts& facts) { return facts.group == group; }, known);
    // Read between two sightings of a witness in the session: each was in the
    // session's group then. Members are stopped as they are found, so that none
    // starts another unseen; a round that finds none new has found them all.
    bool witnessed = std::any_of(witnesses.begin(), witnesses.end(),
                                 [&](const HeldProcess& witness) { return still_in_session(witness, group); });
    for (const HeldProcess& member : found) {
      if (witnessed) {
        send_through_pidfd(member.pidfd, SIGSTOP, 0);
        known.insert(member.pid);
        members.push_back(member);
      } else {
        ::close(member.pidfd);
      }
    }
    if (!witnessed || found.empty()) break;
  }
  for (const HeldProcess& member : members) {
    send_through_pidfd(member.pidfd, SIGKILL, 0);
    ::close(member.pidfd);
  }
  for (const HeldProcess& witness : witnesses) ::close(witness.pidfd);
}

}  // namespace posix

std::optional<ProbeOutput> run_probe(const std::vector<std::string>& argv) {
  if (argv.empty()) return std::nullopt;
  int pipe_ends[2];
  if (pipe2(pipe_ends, O_CLOEXEC) != 0) return std::nullopt;
  pid_t pid = 0;
  int error;
  {
    posix::SpawnSetup setup(0);
    posix_spawn_file_actions_adddup2(&setup.actions, pipe_ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&setup.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    setup.close_the_rest();
    auto args = posix::c_argv(argv);
    error = posix_spawnp(&pid, args[0], &setup.actions, &setup.attributes, args.data(), environ);
  }
  close(pipe_ends[1]);
  if (error != 0) {
    close(pipe_ends[0]);
    return std::nullopt;
  }
  ProbeOutput result;
  char buffer[4096];
  for (;;) {
    ssize_t got = read(pipe_ends[0], buffer, sizeof buffer);
    if (got > 0) {
      result.out.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      break;
    }
  }
  close(pipe_ends[0]);
  result.exit_code = posix::wait_for(pid);
  return result;
}

std::optional<std::filesystem::path> known_folder(KnownFolder folder) {
  if (folder == KnownFolder::home) return home_dir();
  return std::nullopt;
}

std::optional<std::string> find_on_program_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (!path || name.empty() || name.find('/') != std::string::npos) return std::nullopt;
  std::string_view rest = path;
  while (true) {
    std::size_t colon = rest.find(':');
    std::string_view dir = rest.substr(0, colon);
    if (!dir.empty()) {
      std::filesystem::path candidate = std::filesystem::path(dir) / name;
      std::error_code ec;
      if (std::filesystem::is_regular_file(candidate, ec) && access(candidate.c_str(), X_OK) == 0)
        return candidate.string();
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

std::vector<std::filesystem::path> git_bash_candidates() { return {}; }

std::optional<std::filesystem::path> login_shell() {
  if (const char* shell = std::getenv("SHELL"); shell && *shell) return std::filesystem::path(shell);
  if (auto account = posix::current_account(); account && !account->shell.empty())
    return std::filesystem::path(account->shell);
  return std::filesystem::path("/bin/sh");
}

}  // namespace vorna::platform
