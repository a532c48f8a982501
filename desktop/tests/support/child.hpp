#pragma once
// Test support: a step run in a forked child process, for what must not touch
// the test process itself (a lowered file size limit, dropped privileges).
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace vorna::testing {

// Forks; the child runs `body` and hands back the text it answers. The answer
// is "child ended abnormally" when the child did not get that far (a signal,
// an exception).
inline std::string in_child(const std::function<std::string()>& body) {
  int ends[2];
  if (pipe(ends) != 0) return "no pipe";
  pid_t pid = fork();
  if (pid < 0) return "no fork";
  if (pid == 0) {
    close(ends[0]);
    std::string answer;
    try {
      answer = "ok " + body();
    } catch (...) {
      _exit(3);
    }
    for (std::size_t done = 0; done < answer.size();) {
      ssize_t wrote = write(ends[1], answer.data() + done, answer.size() - done);
      if (wrote <= 0) _exit(4);
      done += static_cast<std::size_t>(wrote);
    }
    _exit(0);
  }
  close(ends[1]);
  std::string answer;
  char buffer[4096];
  ssize_t got;
  while ((got = read(ends[0], buffer, sizeof buffer)) > 0) answer.append(buffer, static_cast<std::size_t>(got));
  close(ends[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !answer.starts_with("ok ")) return "child ended abnormally";
  return answer.substr(3);
}

// Runs `body` as the first process of a process-number namespace of its own
// (with its own /proc), where a test chooses the number the next process gets
// (take_next_number). Its answer, "child ended abnormally", or "no namespace"
// when the system does not allow one.
inline std::string in_pid_namespace(const std::function<std::string()>& body) {
  return in_child([&]() -> std::string {
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    int flags = CLONE_NEWPID | CLONE_NEWNS | (uid == 0 ? 0 : CLONE_NEWUSER);
    if (unshare(flags) != 0) return "no namespace";
    if (uid != 0) {
      auto put = [](const char* file, const std::string& text) {
        int fd = open(file, O_WRONLY | O_CLOEXEC);
        bool ok = fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        if (fd >= 0) close(fd);
        return ok;
      };
      put("/proc/self/setgroups", "deny");
      if (!put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
          !put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
        return "no namespace";
    }
    return in_child([&]() -> std::string {
      if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0)
        return "no namespace";
      return body();
    });
  });
}

// In a namespace of in_pid_namespace: the next process started gets `number`
// (when it is free and nothing else starts meanwhile).
inline bool take_next_number(pid_t number) {
  int fd = open("/proc/sys/kernel/ns_last_pid", O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::string text = std::to_string(number - 1);
  bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return ok;
}

// True while `pid` runs: it exists and is not a zombie waiting for its parent.
inline bool process_running(pid_t pid) {
  std::string text;
  int fd = open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[1024];
  ssize_t got;
  while ((got = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(got));
  close(fd);
  std::size_t end = text.rfind(')');
  return end != std::string::npos && end + 2 < text.size() && text[end + 2] != 'Z';
}

// Waits (a minute at most) until `pid` no longer runs; true when it ended.
inline bool process_ends(pid_t pid) {
  for (int i = 0; i < 1200 && process_running(pid); ++i) usleep(50000);
  return !process_running(pid);
}

// In a child: drops root's privileges to the account "nobody" (65534), so that
// file permissions bind. False when that is not possible.
inline bool become_nobody() { return setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0; }

}  // namespace vorna::testing
