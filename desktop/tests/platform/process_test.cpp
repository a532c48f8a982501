// Child processes and file replacement, with real processes and files.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/wait.h>

#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "platform/platform.hpp"
#include "platform/posix/spawn.hpp"
#include "support/child.hpp"
#include "support/env.hpp"
#include "support/files.hpp"

using namespace vorna::platform;
namespace fs = std::filesystem;
using vorna::testing::become_nobody;
using vorna::testing::ScopedEnv;
using vorna::testing::TempFolder;
using vorna::testing::wait_for_file;
using vorna::testing::write_file;
using vorna::testing::write_script;

namespace {

// Whether a child of ours still runs: a signal of ours ends it now, unless it
// had been ended before (a SIGKILL sent takes effect first).
bool still_runs(pid_t child) {
  ::kill(child, SIGUSR1);
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGUSR1;
}

// Saves under the product's temporary names, as the program does.
const TemporaryNames product_names{".vorna-", ".config."};
std::expected<void, std::string> save(const fs::path& path, std::string_view bytes,
                                      FileAccess access = FileAccess::keep) {
  return replace_file(path, bytes, product_names, access);
}

TEST(RunProbe, CapturesStandardOutputOnlyWithAClosedInput) {
  // cat would wait forever on an open input; stderr must not reach the capture.
  auto probe = run_probe({"sh", "-c", "cat; echo out; echo err >&2; exit 3"});
  ASSERT_TRUE(probe);
  EXPECT_EQ(probe->exit_code, 3);
  EXPECT_EQ(probe->out, "out\n");
}

TEST(RunProbe, NothingWhenTheProgramCannotStart) {
  EXPECT_FALSE(run_probe({"/nonexistent/vorna-no-such-program"}));
  EXPECT_FALSE(run_probe({}));
}

TEST(SpawnDetached, ChildHasItsOwnSessionNullInputAndNoneOfOurDescriptors) {
  TempFolder temp;
  // A descriptor of ours without close-on-exec must not reach the child.
  int leaked = open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked, 3);
  auto report = temp / "report";
  std::string script =
      "{ cut -d' ' -f5,6 /proc/$$/stat; echo \"$$\"; readlink /proc/$$/fd/0; ls /proc/$$/fd; } > "
      "'" +
      (temp / "partial").string() + "'; mv '" + (temp / "partial").string() + "' '" + report.string() + "'";
  auto pid = posix::spawn_detached({"sh", "-c", script});
  close(leaked);
  ASSERT_TRUE(pid) << pid.error();
  auto text = wait_for_file(report);
  ASSERT_TRUE(text);
  std::istringstream lines(*text);
  std::string sid_pgid, own, input, fd;
  std::getline(lines, sid_pgid);
  std::getline(lines, own);
  std::getline(lines, input);
  EXPECT_EQ(own, std::to_string(*pid));
  EXPECT_EQ(sid_pgid, own + " " + own) << "group and session led by the child";
  EXPECT_EQ(input, "/dev/null");
  std::vector<std::string> fds;
  while (std::getline(lines, fd)) fds.push_back(fd);
  // 0, 1, 2 and the one ls itself opens to read /proc/self/fd.
  EXPECT_LE(fds.size(), 4u) << *text;
}

TEST(SpawnDetached, MissingProgramIsNoEntry) {
  auto pid = posix::spawn_detached({"vorna-no-such-program-anywhere"});
  ASSERT_FALSE(pid);
  EXPECT_EQ(pid.error(), ENOENT);
}

// A group ended through its held leader, each way: the leader and its group
// end while the leader runs; once the leader has ended, the group is reached
// only through the pidfd (a kernel that cannot do that leaves it); a stranger
// that took the leader's number and leads a group of its own is never touched.
// Each case runs in a process-number namespace of its own.
TEST(HeldGroup, EndsTheLeadersGroupAndNeverAStranger) {
  using posix::GroupEnd;
  enum class Before { nothing, leader_ends, number_taken };
  struct Case {
    std::string what;
    GroupEnd how;
    Before before;
    std::string after;
  };
  const Case cases[] = {
      {"through the pidfd, leader running", GroupEnd::through_pidfd, Before::nothing, "group ended"},
      {"through the pidfd, leader ended", GroupEnd::through_pidfd, Before::leader_ends, "member ended"},
      {"through the pidfd, number taken", GroupEnd::through_pidfd, Before::number_taken, "stranger runs"},
      {"leader stopped, leader running", GroupEnd::while_leader_stopped, Before::nothing, "group ended"},
      {"leader stopped, leader ended", GroupEnd::while_leader_stopped, Before::leader_ends, "member runs"},
      {"leader stopped, number taken", GroupEnd::while_leader_stopped, Before::number_taken, "stranger runs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string outcome = vorna::testing::in_pid_namespace([&]() -> std::string {
      int ends[2];
      if (pipe(ends) != 0) return "no pipe";
      pid_t leader = fork();
      if (leader == 0) {
        setsid();
        pid_t member = fork();
        if (member == 0) {
          pause();
          _exit(0);
        }
        if (write(ends[1], &member, sizeof member) != sizeof member) _exit(1);
        pause();
        _exit(0);
      }
      pid_t member = 0;
      if (read(ends[0], &member, sizeof member) != sizeof member) return "no member";
      int pidfd = posix::open_pidfd(leader);
      if (pidfd < 0) return "no pidfd";
      pid_t stranger = 0;
      if (c.before != Before::nothing) {
        ::kill(c.before == Before::number_taken ? -leader : leader, SIGKILL);
        ::waitpid(leader, nullptr, 0);
        if (c.before == Before::number_taken) {
          if (!vorna::testing::process_ends(member)) return "the member did not end";
          // The member, left to the namespace's first process once its parent
          // ended, keeps the number in use until it is reaped.
          while (::waitpid(-1, nullptr, WNOHANG) > 0) {
          }
        }
      }
      if (c.before == Before::number_taken) {
        if (!vorna::testing::take_next_number(leader)) return "no number chosen";
        stranger = fork();
        if (stranger == 0) {
          setsid();
          pause();
          _exit(0);
        }
        if (stranger != leader) return "the number went elsewhere";
      }
      posix::kill_held_group(pidfd, leader, c.how);
      close(pidfd);
      switch (c.before) {
        case Before::nothing:
          return vorna::testing::process_ends(leader) && vorna::testing::process_ends(member) ? "group ended"
                                                                                              : "group runs";
        case Before::leader_ends:
          return still_runs(member) ? "member runs" : "member ended";
        case Before::number_taken:
          return still_runs(stranger) ? "stranger runs" : "stranger ended";
      }
      return "";
    });
    if (outcome == "no namespace") GTEST_SKIP() << "no process-number namespace on this system";
    EXPECT_EQ(outcome, c.after);
  }
}

// A session's group found through a file its processes hold open on a
// descriptor, as a session's shell and what it starts hold its run file: the
// group ends also after its leader has ended, held or not, where the kernel
// reaches a group only through its living leader; a group none of whose
// processes holds the file, and a stranger that took the leader's number, are
// left alone. Each case runs in a process-number namespace of its own.
TEST(GroupHoldingAFile, EndsTheSessionsGroupAfterItsLeaderAndNeverAStranger) {
  enum class Holders { all, one, none };
  enum class Before { nothing, leader_ends, number_taken };
  struct Case {
    std::string what;
    Holders holders;  // which of the leader's two members keep the file open
    Before before;
    std::string after;
  };
  const Case cases[] = {
      {"leader running", Holders::all, Before::nothing, "group ended"},
      {"leader ended, both members hold the file", Holders::all, Before::leader_ends, "members ended"},
      {"leader ended, one member holds the file", Holders::one, Before::leader_ends, "members ended"},
      {"leader ended, no member holds the file", Holders::none, Before::leader_ends, "members run"},
      {"number taken", Holders::all, Before::number_taken, "stranger runs"},
  };
  constexpr int descriptor = 9;
  TempFolder temp;
  const fs::path file = temp / "record";
  write_file(file, "");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string outcome = vorna::testing::in_pid_namespace([&]() -> std::string {
      int ends[2];
      if (pipe(ends) != 0) return "no pipe";
      pid_t leader = fork();
      if (leader == 0) {
        setsid();
        int fd = open(file.c_str(), O_WRONLY);
        if (fd < 0 || dup2(fd, descriptor) != descriptor) _exit(1);
        close(fd);
        for (int i = 0; i < 2; ++i) {
          if (fork() == 0) {
            if (c.holders == Holders::none || (c.holders == Holders::one && i == 1)) close(descriptor);
            pid_t self = getpid();  // told once the file is held as the case says
            if (write(ends[1], &self, sizeof self) != sizeof self) _exit(1);
            pause();
            _exit(0);
          }
        }
        pause();
        _exit(0);
      }
      pid_t members[2];
      for (pid_t& member : members)
        if (read(ends[0], &member, sizeof member) != sizeof member) return "no members";
      pid_t stranger = 0;
      if (c.before != Before::nothing) {
        ::kill(c.before == Before::number_taken ? -leader : leader, SIGKILL);
        ::waitpid(leader, nullptr, 0);
      }
      if (c.before == Before::number_taken) {
        for (pid_t member : members)
          if (!vorna::testing::process_ends(member)) return "a member did not end";
        while (::waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        if (!vorna::testing::take_next_number(leader)) return "no number chosen";
        stranger = fork();
        if (stranger == 0) {
          setsid();  // a session and group numbered as the leader's were
          pause();
          _exit(0);
        }
        if (stranger != leader) return "the number went elsewhere";
      }
      posix::kill_group_holding_file(file, descriptor, leader);
      switch (c.before) {
        case Before::nothing:
          return vorna::testing::process_ends(leader) && vorna::testing::process_ends(members[0]) &&
                         vorna::testing::process_ends(members[1])
                     ? "group ended"
                     : "group runs";
        case Before::leader_ends: {
          // Left to the namespace's first process, a member is its child now.
          bool first = still_runs(members[0]), second = still_runs(members[1]);
          return !first && !second ? "members ended" : first && second ? "members run" : "one member runs";
        }
        case Before::number_taken:
          return still_runs(stranger) ? "stranger runs" : "stranger ended";
      }
      return "";
    });
    if (outcome == "no namespace") GTEST_SKIP() << "no process-number namespace on this system";
    EXPECT_EQ(outcome, c.after);
  }
}

TEST(ReplaceFile, WritesCreatesAndReplacesWhole) {
  TempFolder temp;
  auto file = temp / "CLAUDE.md";
  ASSERT_TRUE(save(file, "first version, rather long\n"));
  EXPECT_EQ(vorna::testing::read_file(file), "first version, rather long\n");
  ASSERT_TRUE(save(file, "short"));
  EXPECT_EQ(vorna::testing::read_file(file), "short");
  ASSERT_TRUE(save(file, ""));
  EXPECT_EQ(vorna::testing::read_file(file), "");
  // No temporary file stays behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(temp.path()), {}), 1);
}

struct stat stat_of(const fs::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info;
}

// What a replace keeps of a user's file, each case in a folder of its own. The
// save writes "new" to `write`; `error` is its answer ("" for success); `check`
// looks at the folder afterwards. Cases marked `child` run in a child process
// with the given preparation (dropped privileges, a file size limit).
TEST(ReplaceFile, KeepsWhatTheUsersFileIs) {
  struct Case {
    std::string what;
    std::function<fs::path(const fs::path& dir)> prepare;
    std::string error;
    std::function<void(const fs::path& dir)> check;
    std::function<bool()> child_setup = nullptr;
    std::string bytes = "new";
  };
  const bool root = geteuid() == 0;
  Case cases[] = {
      {"a link is written through to its target, which keeps its mode",
       [](const fs::path& dir) {
         write_file(dir / "dotfiles" / "CLAUDE.md", "old");
         chmod((dir / "dotfiles" / "CLAUDE.md").c_str(), 0640);
         fs::create_symlink(dir / "dotfiles" / "CLAUDE.md", dir / "CLAUDE.md");
         return dir / "CLAUDE.md";
       },
       "",
       [](const fs::path& dir) {
         EXPECT_TRUE(fs::is_symlink(dir / "CLAUDE.md"));
         EXPECT_EQ(vorna::testing::read_file(dir / "dotfiles" / "CLAUDE.md"), "new");
         EXPECT_EQ(stat_of(dir / "dotfiles" / "CLAUDE.md").st_mode & 07777, 0640u);
       }},
      {"a dangling relative link creates its target",
       [](const fs::path& dir) {
         fs::create_symlink("real.md", dir / "link.md");
         return dir / "link.md";
       },
       "",
       [](const fs::path& dir) {
         EXPECT_TRUE(fs::is_symlink(dir / "link.md"));
         EXPECT_EQ(vorna::testing::read_file(dir / "real.md"), "new");
       }},
      {"a read-only file is refused, even for root",
       [](const fs::path& dir) {
         write_file(dir / "config", "old");
         chmod((dir / "config").c_str(), 0444);
         return dir / "config";
       },
       "Permission denied (os error 13)",
       [](const fs::path& dir) { EXPECT_EQ(vorna::testing::read_file(dir / "config"), "old"); }},
      {"a writable file in a folder we may not write is written in place",
       [](const fs::path& dir) {
         write_file(dir / "locked" / "skill.md", "the old text");
         chmod((dir / "locked" / "skill.md").c_str(), 0666);
         chmod((dir / "locked").c_str(), 0555);
         chmod(dir.parent_path().c_str(), 0755);  // the test folder, for the unprivileged child
         chmod(dir.c_str(), 0755);
         return dir / "locked" / "skill.md";
       },
       "",
       [](const fs::path& dir) {
         EXPECT_EQ(vorna::testing::read_file(dir / "locked" / "skill.md"), "new");
         EXPECT_EQ(std::distance(fs::directory_iterator(dir / "locked"), {}), 1);
       },
       [root] { return !root || become_nobody(); }},
      {"a new file in a folder we may not write fails",
       [](const fs::path& dir) {
         fs::create_directories(dir / "locked");
         chmod((dir / "locked").c_str(), 0555);
         chmod(dir.parent_path().c_str(), 0755);
         chmod(dir.c_str(), 0755);
         return dir / "locked" / "new.md";
       },
       "Permission denied (os error 13)",
       [](const fs::path& dir) { EXPECT_EQ(std::distance(fs::directory_iterator(dir / "locked"), {}), 0); },
       [root] { return !root || become_nobody(); }},
      {"a file with a second hard link stays one file",
       [](const fs::path& dir) {
         write_file(dir / "a.md", "old");
         fs::create_hard_link(dir / "a.md", dir / "b.md");
         return dir / "a.md";
       },
       "",
       [](const fs::path& dir) {
         EXPECT_EQ(vorna::testing::read_file(dir / "b.md"), "new");
         EXPECT_EQ(stat_of(dir / "a.md").st_ino, stat_of(dir / "b.md").st_ino);
       }},
      {"a write past the file size limit fails and the old file stays whole",
       [](const fs::path& dir) {
         write_file(dir / "CLAUDE.md", std::string(4096, 'o'));
         return dir / "CLAUDE.md";
       },
       "File too large (os error 27)",
       [](const fs::path& dir) {
         EXPECT_EQ(vorna::testing::read_file(dir / "CLAUDE.md"), std::string(4096, 'o'));
         EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), 1);
       },
       [] {
         // ulimit -f: files of this process may grow to 1000 bytes only. The
         // signal the system sends for it is left as it is: the save must cope.
         rlimit small{1000, 1000};
         return setrlimit(RLIMIT_FSIZE, &small) == 0;
       },
       std::string(5000, 'n')},
      {"a new file gets the mode a plain create gives", [](const fs::path& dir) { return dir / "fresh.md"; }, "",
       [](const fs::path& dir) {
         mode_t mask = umask(0);
         umask(mask);
         EXPECT_EQ(stat_of(dir / "fresh.md").st_mode & 07777, 0666u & ~mask);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder temp;
    fs::path dir = temp / "case";
    fs::create_directories(dir);
    fs::path target = c.prepare(dir);
    std::string answer;
    if (c.child_setup) {
      answer = vorna::testing::in_child([&]() -> std::string {
        if (!c.child_setup()) return "setup failed";
        auto result = save(target, c.bytes);
        return result ? "" : result.error();
      });
    } else {
      auto result = save(target, c.bytes);
      answer = result ? "" : result.error();
    }
    EXPECT_EQ(answer, c.error);
    c.check(dir);
  }
}

TEST(ReplaceFile, OwnerAndModeStayAndOwnerOnlyIsOwnerOnly) {
  TempFolder temp;
  auto shared = temp / "CLAUDE.md";
  write_file(shared, "old");
  chmod(shared.c_str(), 0664);
  bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown(shared.c_str(), 65534, 65534), 0);
  }
  ASSERT_TRUE(save(shared, "new"));
  EXPECT_EQ(stat_of(shared).st_mode & 07777, 0664u);
  if (root) {
    EXPECT_EQ(stat_of(shared).st_uid, 65534u);
  }

  auto key = temp / "config";
  write_file(key, "old");
  chmod(key.c_str(), 0644);
  ASSERT_TRUE(save(key, "api_key = \"k\"\n", FileAccess::owner_only));
  EXPECT_EQ(stat_of(key).st_mode & 07777, 0600u);
  ASSERT_TRUE(save(temp / "fresh", "x", FileAccess::owner_only));
  EXPECT_EQ(stat_of(temp / "fresh").st_mode & 07777, 0600u);
}

TEST(ReplaceFile, RemovesStaleTemporaryFilesOfThatFolderOnly) {
  TempFolder temp;
  // A process that has ended: its id names nobody now.
  pid_t gone = fork();
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);
  ASSERT_NE(kill(gone, 0), 0);
  std::string dead = std::to_string(gone), alive = std::to_string(getppid()), self = std::to_string(getpid());
  const std::string stale[] = {".vorna-" + dead + "-3.tmp", ".config." + dead + ".0.4023311.tmp"};
  const std::string kept[] = {".vorna-" + alive + "-1.tmp",   // a save still running elsewhere
                              ".vorna-" + self + "-900.tmp",  // ours and new
                              ".vorna-x-1.tmp", "notes.tmp", ".vorna-" + dead + "-3.tmp.md"};
  for (const auto& name : stale) write_file(temp / name, "half");
  for (const auto& name : kept) write_file(temp / name, "keep");
  write_file(temp / "other" / stale[0], "another folder");
  // A process started just now holds a number whose file was written a minute
  // ago: that save's process is gone, the number only taken again.
  pid_t young = fork();
  if (young == 0) {
    pause();
    _exit(0);
  }
  const std::string taken = ".vorna-" + std::to_string(young) + "-7.tmp";
  write_file(temp / taken, "half");
  fs::last_write_time(temp / taken, fs::file_time_type::clock::now() - std::chrono::minutes(1));

  ASSERT_TRUE(save(temp / "CLAUDE.md", "new"));
  kill(young, SIGKILL);
  waitpid(young, nullptr, 0);
  for (const auto& name : stale) EXPECT_FALSE(fs::exists(temp / name)) << name;
  EXPECT_FALSE(fs::exists(temp / taken));
  for (const auto& name : kept) EXPECT_TRUE(fs::exists(temp / name)) << name;
  EXPECT_TRUE(fs::exists(temp / "other" / stale[0]));
}

TEST(ReplaceFile, AFolderInThePlaceOrAMissingFolderFailsWithTheSystemText) {
  TempFolder temp;
  fs::create_directory(temp / "CLAUDE.md");
  auto result = save(temp / "CLAUDE.md", "x");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Is a directory (os error 21)");
  EXPECT_EQ(std::distance(fs::directory_iterator(temp.path()), {}), 1);

  auto missing = save(temp / "no" / "file", "x");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

TEST(ReadFile, RegularFilesOnlyAndNeverWaits) {
  TempFolder temp;
  write_file(temp / "a.md", std::string("bytes\0\xFF", 7));
  EXPECT_EQ(vorna::platform::read_file(temp / "a.md"), std::string("bytes\0\xFF", 7));
  ASSERT_EQ(mkfifo((temp / "fifo.md").c_str(), 0600), 0);  // no writer: opening it to read would wait
  struct Case {
    fs::path path;
    std::string error;
  } cases[] = {
      {temp / "fifo.md", "Invalid argument (os error 22)"},
      {temp.path(), "Is a directory (os error 21)"},
      {temp / "missing", "No such file or directory (os error 2)"},
      {"/dev/zero", "Invalid argument (os error 22)"},
  };
  for (const auto& c : cases) EXPECT_EQ(vorna::platform::read_file(c.path).error(), c.error) << c.path;
}

TEST(CreateFolders, MakesParentsAndNamesWhatIsInTheWay) {
  TempFolder temp;
  EXPECT_TRUE(create_folders(temp / "a" / "b" / "c"));
  EXPECT_TRUE(create_folders(temp / "a" / "b" / "c"));
  EXPECT_TRUE(fs::is_directory(temp / "a" / "b" / "c"));
  write_file(temp / "file", "x");
  EXPECT_EQ(create_folders(temp / "file").error(), "File exists (os error 17)");
  EXPECT_EQ(create_folders(temp / "file" / "below").error(), "Not a directory (os error 20)");
  EXPECT_EQ(create_folders(temp / std::string("cut\0short", 9)).error(), "Invalid argument (os error 22)");
}

TEST(OsErrorText, SystemMessageWithCode) {
  EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(os_error_text(std::make_error_code(std::errc::permission_denied)), "Permission denied (os error 13)");
}

TEST(ThreadWithStack, RunsTheBodyOnAThreadWithThatStackAndWaits) {
  std::thread::id ran_on;
  // 12 MiB on the stack: more than a default thread has, so only the chosen
  // 16 MiB stack holds it (a smaller one ends the test with a crash).
  ASSERT_TRUE(run_on_thread_with_stack(16 * 1024 * 1024, [&] {
    ran_on = std::this_thread::get_id();
    volatile char big[12 * 1024 * 1024];
    big[0] = 1;
    big[sizeof big - 1] = 1;
  }));
  EXPECT_NE(ran_on, std::this_thread::get_id());
}

TEST(RemoveFile, RemovesFilesButNeverFolders) {
  TempFolder temp;
  write_file(temp / "a.md", "x");
  EXPECT_TRUE(remove_file(temp / "a.md"));
  EXPECT_FALSE(std::filesystem::exists(temp / "a.md"));
  EXPECT_EQ(remove_file(temp / "a.md").error(), "No such file or directory (os error 2)");
  std::filesystem::create_directory(temp / "x.md");
  EXPECT_EQ(remove_file(temp / "x.md").error(), "Is a directory (os error 21)");
  EXPECT_TRUE(std::filesystem::is_directory(temp / "x.md"));
}

TEST(PathExists, FilesAndFoldersCountBrokenLinksDoNot) {
  TempFolder temp;
  write_file(temp / "file", "");
  std::filesystem::create_symlink(temp / "nowhere", temp / "broken");
  EXPECT_TRUE(path_exists(temp / "file"));
  EXPECT_TRUE(path_exists(temp.path()));
  EXPECT_FALSE(path_exists(temp / "broken"));
  EXPECT_FALSE(path_exists(temp / "missing"));
}

TEST(Environment, SetEmptyAndUnsetVariables) {
  const std::optional<std::string> values[] = {"a b=c \xC3\xA9", "", std::nullopt};
  for (const auto& value : values) {
    ScopedEnv variable("VORNA_TEST_VARIABLE", value);
    EXPECT_EQ(environment_variable("VORNA_TEST_VARIABLE"), value);
  }
}

TEST(ProcessArgs, TheCommandLineAfterTheProgramPath) {
  std::vector<std::string> argv = ::testing::internal::GetArgvs();
  ASSERT_FALSE(argv.empty());
  argv.erase(argv.begin());
  EXPECT_EQ(process_args(), argv);
}

}  // namespace
