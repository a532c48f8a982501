#pragma once
// Process creation on POSIX systems, always from an argument vector (never
// through a command interpreter).
#include <sys/types.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vorna::platform::posix {

// Starts `argv` (argv[0] looked up on PATH when it holds no slash) detached
// from us: a session and process group of its own, standard input from
// /dev/null, standard output and error inherited, no other descriptor of ours.
// It is not waited for by the caller; a thread of ours reaps it when it ends,
// so it never lingers as a zombie. With `keep_status`, its wait status is kept
// for one wait_a_while. The error is the errno of the failed start.
[[nodiscard]] std::expected<pid_t, int> spawn_detached(const std::vector<std::string>& argv, bool keep_status = false);

// For a child started with `keep_status`: waits until it ends, `limit` passes or
// `enough()` (asked every few milliseconds) is true. Its wait status when it
// ended in that time, else nothing.
std::optional<int> wait_a_while(pid_t pid, std::chrono::milliseconds limit, const std::function<bool()>& enough);

// Sends `signal` to the process group that `pid` leads, while `pid` is a child
// started by spawn_detached that has not been reaped (so the id is still ours).
// False when it is not.
bool signal_live_child_group(pid_t pid, int signal);

// ---- processes held by a pidfd, whose number is never taken for another's ----

// A pidfd of `pid` (close-on-exec); -1 when it has ended or pidfds are not
// available.
int open_pidfd(pid_t pid);
// Whether the process behind a pidfd has not been reaped yet.
bool pidfd_alive(int pidfd);

// How the process group a held process leads is ended: through its pidfd, the
// kernel naming the group by the process's own identity (Linux 6.9 and later;
// it reaches the group also after its leader has ended), or, where the kernel
// has no such signal, by number while the leader is held stopped, so that the
// number is still the leader's (nothing when the leader has ended).
enum class GroupEnd { through_pidfd, while_leader_stopped };

// Ends with SIGKILL the held process `pid` and the process group numbered by it
// (the group it was started to lead). `through_pidfd` falls back to
// `while_leader_stopped` on a kernel without it. Failures are ignored.
void kill_held_group(int pidfd, pid_t pid, GroupEnd how = GroupEnd::through_pidfd);

// Ends with SIGKILL the process group numbered `group` that a session's shell
// of that number leads, also after the shell has ended, when a process that
// has `file` open on `descriptor` (as the shell and what it started have) is
// found in that session: it shows that the number is still the shell's. Each
// member is signalled through a pidfd of its own, so none that took a number
// meanwhile is; members are stopped as they are found, so that none starts
// another unseen. Without such a process nothing is ended.
void kill_group_holding_file(const std::filesystem::path& file, int descriptor, pid_t group);

}  // namespace vorna::platform::posix
