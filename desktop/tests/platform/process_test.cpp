// Child processes, the loopback probe and file replacement, with real processes,
// sockets and files.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/loopback_listener.hpp"

#include "platform/platform.hpp"
#include "platform/posix/spawn.hpp"
#include "platform/temp_folder.hpp"

using namespace vorna::platform;
using vorna::testing::read_file;
using vorna::testing::TempFolder;
using vorna::testing::wait_for_file;
using vorna::testing::write_file;
using vorna::testing::write_script;

namespace {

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
      "'" + (temp / "partial").string() + "'; mv '" + (temp / "partial").string() + "' '" + report.string() + "'";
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

TEST(KillProcess, StopsARunningProcess) {
  auto pid = posix::spawn_detached({"sleep", "600"});
  ASSERT_TRUE(pid);
  kill_process(static_cast<std::uint32_t>(*pid));
  // Reaped by the spawner's thread once killed: the id stops naming a live process.
  bool gone = false;
  for (int i = 0; i < 1200 && !gone; ++i) {
    gone = kill(*pid, 0) != 0;
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(gone);
  // Ids that name groups or ourselves are never used.
  kill_process(0);
  kill_process(1);
  kill_process(static_cast<std::uint32_t>(getpid()));
  SUCCEED();
}

TEST(LoopbackPort, OpenWhileSomethingListensClosedOtherwise) {
  vorna::testing::LoopbackListener server;
  std::uint16_t port = server.port();
  ASSERT_NE(port, 0);
  EXPECT_TRUE(loopback_port_open(port));
  server.close();
  EXPECT_FALSE(loopback_port_open(port));
  EXPECT_FALSE(loopback_port_open(0));
}

TEST(ReplaceFile, WritesCreatesAndReplacesWhole) {
  TempFolder temp;
  auto file = temp / "CLAUDE.md";
  ASSERT_TRUE(replace_file(file, "first version, rather long\n"));
  EXPECT_EQ(read_file(file), "first version, rather long\n");
  ASSERT_TRUE(replace_file(file, "short"));
  EXPECT_EQ(read_file(file), "short");
  ASSERT_TRUE(replace_file(file, ""));
  EXPECT_EQ(read_file(file), "");
  // No temporary file stays behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp.path()), {}), 1);
}

TEST(ReplaceFile, KeepsPermissionsAndWritesThroughALink) {
  TempFolder temp;
  auto real = temp / "dotfiles" / "CLAUDE.md";
  write_file(real, "old");
  chmod(real.c_str(), 0640);
  std::filesystem::create_symlink(real, temp / "link.md");
  ASSERT_TRUE(replace_file(temp / "link.md", "new"));
  EXPECT_TRUE(std::filesystem::is_symlink(temp / "link.md"));
  EXPECT_EQ(read_file(real), "new");
  struct stat info;
  stat(real.c_str(), &info);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST(ReplaceFile, AWriteFailingHalfwayLeavesTheOldFileWhole) {
  TempFolder temp;
  auto file = temp / "CLAUDE.md";
  std::string old_text(4096, 'o');
  write_file(file, old_text);
  // Files of this process may grow to 1000 bytes only: the write fails halfway.
  rlimit saved;
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  small.rlim_cur = 1000;
  auto old_handler = signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &small);
  auto result = replace_file(file, std::string(5000, 'n'));
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, old_handler);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "File too large (os error 27)");
  EXPECT_EQ(read_file(file), old_text);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp.path()), {}), 1);
}

TEST(ReplaceFile, AFileInAnUnwritableFolderStaysAsItWas) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  TempFolder temp;
  auto folder = temp / "locked";
  write_file(folder / "skill.md", "the old text");
  chmod(folder.c_str(), 0555);
  auto result = replace_file(folder / "skill.md", "new");
  chmod(folder.c_str(), 0755);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Permission denied (os error 13)");
  EXPECT_EQ(read_file(folder / "skill.md"), "the old text");

  // A read-only file is not replaced either, although its folder is writable.
  chmod((folder / "skill.md").c_str(), 0444);
  auto read_only = replace_file(folder / "skill.md", "new");
  ASSERT_FALSE(read_only);
  EXPECT_EQ(read_only.error(), "Permission denied (os error 13)");
  EXPECT_EQ(read_file(folder / "skill.md"), "the old text");
}

TEST(ReplaceFile, AFolderInThePlaceOrAMissingFolderFailsWithTheSystemText) {
  TempFolder temp;
  std::filesystem::create_directory(temp / "CLAUDE.md");
  auto result = replace_file(temp / "CLAUDE.md", "x");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Is a directory (os error 21)");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp.path()), {}), 1);

  auto missing = replace_file(temp / "no" / "file", "x");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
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

}  // namespace
