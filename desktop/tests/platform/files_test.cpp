// Saves that fail part-way (a full disk, the file size limit, a write that
// fails after it began) on every save path, and the temporary-name rule.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>

#include <gtest/gtest.h>

#include "platform/platform.hpp"
#include "platform/temporary_names.hpp"
#include "platform/windows_rules.hpp"
#include "support/child.hpp"
#include "support/files.hpp"

using namespace vorna::platform;
namespace fs = std::filesystem;
using vorna::testing::become_nobody;
using vorna::testing::TempFolder;
using vorna::testing::write_file;

namespace {

const TemporaryNames names{".vorna-"};
const std::string old_text(6000, 'o');  // more than a page: a failed write may have overwritten part of it

std::optional<std::string> content(const fs::path& path) { return vorna::testing::read_file(path); }

bool no_temporary_in(const fs::path& folder) {
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename().string().starts_with(".vorna-")) return false;
  return true;
}

// One way to the file: the target it saves to and what must hold afterwards
// besides the target keeping its old bytes.
struct SavePath {
  std::string what;
  std::function<fs::path(const fs::path& dir)> prepare;
  bool drops_root = false;  // the save runs as "nobody" (only where we are root)
  std::function<void(const fs::path& dir)> check = [](const fs::path&) {};
};

std::vector<SavePath> save_paths() {
  const bool root = geteuid() == 0;
  std::vector<SavePath> paths = {
      {"an atomic replace",
       [](const fs::path& dir) {
         write_file(dir / "CLAUDE.md", old_text);
         return dir / "CLAUDE.md";
       }},
      {"in place: a file with a second hard link",
       [](const fs::path& dir) {
         write_file(dir / "CLAUDE.md", old_text);
         fs::create_hard_link(dir / "CLAUDE.md", dir / "linked.md");
         return dir / "CLAUDE.md";
       },
       false, [](const fs::path& dir) { EXPECT_TRUE(content(dir / "linked.md") == old_text); }},
      {"in place: a writable file in a folder we may not write",
       [](const fs::path& dir) {
         write_file(dir / "locked" / "CLAUDE.md", old_text);
         chmod((dir / "locked" / "CLAUDE.md").c_str(), 0666);
         chmod((dir / "locked").c_str(), 0555);
         return dir / "locked" / "CLAUDE.md";
       },
       true},
  };
  if (root)
    paths.push_back({"in place: a file whose owner a replacement could not keep",
                     [](const fs::path& dir) {
                       write_file(dir / "CLAUDE.md", old_text);
                       chmod((dir / "CLAUDE.md").c_str(), 0666);
                       chmod(dir.c_str(), 0777);
                       return dir / "CLAUDE.md";
                     },
                     true});
  return paths;
}

// Saves `bytes` over every save path, each in a fresh folder that `make_dir`
// prepares (and `done` releases), with `limit` set first in the saving process;
// each save must fail with `error` and leave the old bytes.
void every_path_keeps_the_old_bytes(std::string_view bytes, const std::string& error,
                                    const std::function<bool()>& limit,
                                    const std::function<void(const fs::path& dir)>& make_dir,
                                    const std::function<void(const fs::path& dir)>& fill,
                                    const std::function<void(const fs::path& dir)>& done) {
  const bool root = geteuid() == 0;
  for (const SavePath& path : save_paths()) {
    SCOPED_TRACE(path.what);
    TempFolder temp;
    chmod(temp.path().c_str(), 0755);  // for the unprivileged child
    fs::path dir = temp / "case";
    fs::create_directories(dir);
    make_dir(dir);
    chmod(dir.c_str(), 0755);
    fs::path target = path.prepare(dir);
    fill(dir);
    std::string answer = vorna::testing::in_child([&]() -> std::string {
      if (path.drops_root && root && !become_nobody()) return "setup failed";
      if (!limit()) return "setup failed";
      auto result = replace_file(target, bytes, names);
      return result ? "saved" : result.error();
    });
    EXPECT_EQ(answer, error);
    EXPECT_TRUE(content(target) == old_text) << "the old bytes changed";
    EXPECT_TRUE(no_temporary_in(target.parent_path()));
    path.check(dir);
    done(dir);
  }
}

const auto no_limit = [] { return true; };
const auto nothing = [](const fs::path&) {};

TEST(FailedSave, PastTheFileSizeLimitKeepsTheOldBytesOnEveryPath) {
  // ulimit -f: files of the saving process may grow to 1000 bytes only; the
  // system's signal for it keeps its default handling: the save must cope.
  every_path_keeps_the_old_bytes(
      std::string(12000, 'n'), "File too large (os error 27)",
      [] {
        rlimit small{1000, 1000};
        return setrlimit(RLIMIT_FSIZE, &small) == 0;
      },
      nothing, nothing, nothing);
}

TEST(FailedSave, AWriteThatFailsPartWayPutsTheOldBytesBack) {
  // New text whose third page cannot be read: the system writes the first two
  // pages, over the old bytes where the save is in place, and then fails.
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  void* mapped = mmap(nullptr, 3 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  char* bytes = static_cast<char*>(mapped);
  std::memset(bytes, 'n', 2 * page);
  // The page stays reserved, so that nothing the saving process maps later can
  // land there and make it readable.
  ASSERT_EQ(mprotect(bytes + 2 * page, page, PROT_NONE), 0);
  every_path_keeps_the_old_bytes(std::string_view(bytes, 3 * page), "Bad address (os error 14)", no_limit, nothing,
                                 nothing, nothing);
  munmap(bytes, 3 * page);
}

TEST(FailedSave, OnAFullDiskKeepsTheOldBytesOnEveryPath) {
  // A small file system of its own per case, filled to the last block.
  TempFolder probe;
  if (mount("tmpfs", probe.path().c_str(), "tmpfs", 0, "size=256k") != 0)
    GTEST_SKIP() << "cannot mount a small tmpfs here (" << std::strerror(errno)
                 << "): the full-disk case needs root and a system that lets it mount";
  umount2(probe.path().c_str(), MNT_DETACH);
  every_path_keeps_the_old_bytes(
      std::string(64 * 1024, 'n'), "No space left on device (os error 28)", no_limit,
      [](const fs::path& dir) { ASSERT_EQ(mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=256k,mode=0755"), 0); },
      [](const fs::path& dir) {
        int fd = open((dir / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        std::string block(4096, 'f');
        while (write(fd, block.data(), block.size()) > 0) {
        }
        close(fd);
      },
      [](const fs::path& dir) { umount2(dir.c_str(), MNT_DETACH); });
}

TEST(InPlaceSave, GrowsAndShrinksToExactlyTheNewText) {
  TempFolder temp;
  write_file(temp / "CLAUDE.md", "old text");
  fs::create_hard_link(temp / "CLAUDE.md", temp / "linked.md");
  for (const std::string& text : {std::string(70000, 'g'), std::string("short"), std::string()}) {
    ASSERT_TRUE(replace_file(temp / "CLAUDE.md", text, names));
    EXPECT_EQ(content(temp / "linked.md"), text);
  }
}

TEST(TemporaryNames, BuiltAndRecognisedByOneRule) {
  const TemporaryNames ours{".app-", ".old."};
  EXPECT_EQ(temporary_name(ours, 4321, 7), ".app-4321-7.tmp");
  EXPECT_EQ(temporary_owner(ours, temporary_name(ours, 4294967295u, 123456789012u)), 4294967295u);
  EXPECT_EQ(temporary_owner(ours, ".old.55.0.4023311.tmp"), 55u);
  for (std::string_view other : {".app-x-1.tmp", ".app-1-.tmp", ".app-1-2.tmp.md", ".app-12345678901-1.tmp",
                                 ".other-1-2.tmp", ".old.55.0.tmp", "notes.tmp"})
    EXPECT_EQ(temporary_owner(ours, other), std::nullopt) << other;
  // Without a prefix nothing is ours: we never claim another program's files.
  EXPECT_EQ(temporary_owner(TemporaryNames{""}, "1-2.tmp"), std::nullopt);
  EXPECT_EQ(temporary_owner(TemporaryNames{".app-"}, ".old.55.0.4023311.tmp"), std::nullopt);
}

// A temporary file goes only when no save can be writing it any more.
TEST(TemporaryNames, StaleOnlyWithoutASaveBehind) {
  using std::chrono::hours, std::chrono::seconds;
  struct Case {
    std::chrono::nanoseconds file_age;
    bool running;
    std::optional<std::chrono::nanoseconds> owner_age;
    bool stale;
  };
  const Case cases[] = {
      {seconds(0), false, std::nullopt, true},  // its process has ended
      {seconds(10), true, seconds(60), false},  // written by the process still running
      {seconds(61), true, seconds(60), false},  // the clocks' slack
      {seconds(63), true, seconds(60), true},   // the number's holder started after the write
      {hours(23), true, std::nullopt, false},   // no start to compare: a day
      {hours(25), true, std::nullopt, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(temporary_is_stale(c.file_age, c.running, c.owner_age), c.stale)
        << c.file_age.count() << " " << c.running;
}

TEST(WindowsLongPaths, AbsolutePathsTakeTheLongForm) {
  using vorna::platform::windows::long_path_form;
  const std::pair<std::wstring, std::wstring> cases[] = {
      {L"C:\\Users\\a\\CLAUDE.md", L"\\\\?\\C:\\Users\\a\\CLAUDE.md"},
      {L"z:\\", L"\\\\?\\z:\\"},
      {L"\\\\server\\share\\x.md", L"\\\\?\\UNC\\server\\share\\x.md"},
      {L"\\\\?\\C:\\x", L"\\\\?\\C:\\x"},      // already long
      {L"\\\\.\\pipe\\x", L"\\\\.\\pipe\\x"},  // a device
      {L"relative\\x", L"relative\\x"},
      {L"C:relative", L"C:relative"},
  };
  for (const auto& [full, long_form] : cases) EXPECT_EQ(long_path_form(full), long_form);
}

}  // namespace
