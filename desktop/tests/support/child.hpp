#pragma once
// Test support: a step run in a forked child process, for what must not touch
// the test process itself (a lowered file size limit, dropped privileges).
#include <fcntl.h>
#include <grp.h>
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
