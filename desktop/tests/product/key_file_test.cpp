#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <gtest/gtest.h>

#include "product/key_file.hpp"
#include "support/child.hpp"
#include "support/env.hpp"
#include "support/files.hpp"

namespace vorna::product {
namespace {

namespace fs = std::filesystem;
using testing::TempHome;
using testing::write_file;

const std::string no_key(no_key_text);
const std::string no_config(no_config_text);

TEST(KeyFile, ReadsTheFirstNonEmptyValueOfALineStartingWithApiKey) {
  struct Case {
    std::string text, expected;
  };
  const Case cases[] = {
      {"", no_key},
      {"name = \"x\"\n", no_key},
      {"api_key = \"abc\"\n", "abc"},
      {"api_key = \"abc\"\r\n", "abc"},
      {"api_key = \"abc\"\r", "abc"},  // last line without LF keeps its CR until trimming
      {"api_key = abc\r\r\n", "abc"},  // only one CR belongs to the line end; trimming takes the other
      {"api_key = \"\"\n", no_key},
      {"api_key", no_key},
      {" api_key = \"abc\"", no_key},  // nothing may precede the prefix
      {"API_KEY = \"abc\"", no_key},
      {"\xEF\xBB\xBF"
       "api_key = \"abc\"",
       no_key},  // byte-order mark
      {"# comment\nurl = x\napi_key = \"k\"\n", "k"},
      {"api_key = \"\"\napi_key = \"second\"\napi_key = \"third\"", "second"},
      {"api_key=k", "k"},
      {"api_key === \"k\"", "k"},
      {"api_key = = k", "= k"},  // "=" only stripped before the second trim
      {"api_key = \"\"\"k\"\"\"", "k"},
      {"api_key = \"a\"b\"", "a\"b"},
      {"api_keyfoo = \"k\"", "foo = \"k"},
      {"api_key: k", ": k"},
      {"api_key = 'k'", "'k'"},
      {"api_key = \" spaced key \"", " spaced key "},
      {"api_key\t=\u00A0\"k\u2003\"\u3000\u0085", "k\u2003"},  // white space by the Unicode property
      {"api_key = k\u200B", "k\u200B"},                        // zero-width space is not white space
      {"api_key = \u2028\u2029\u202F\u205F\u1680\v\f", no_key},
  };
  for (const Case& c : cases) {
    auto key = parse_api_key(c.text);
    EXPECT_EQ(key ? *key : key.error(), c.expected) << ::testing::PrintToString(c.text);
  }
}

TEST(KeyFile, UnreadableOrNonUtf8FilesReadAsNoConfig) {
  TempHome home;
  EXPECT_EQ(read_api_key().error(), no_config);  // no file, no folder
  struct Case {
    std::string bytes, expected;
  };
  const Case cases[] = {
      {"api_key = \"abc\"\n", "abc"},
      {"api_key = \"\xFF\"\n", no_config},
      {"api_key = \"\xC0\xAF\"\n", no_config},          // overlong
      {"api_key = \"\xED\xA0\x80\"\n", no_config},      // surrogate
      {"api_key = \"\xF4\x90\x80\x80\"\n", no_config},  // above U+10FFFF
      {"api_key = \"\xE2\x82\"\n", no_config},          // cut short
      {"api_key = \"\xF0\x9F\x94\x91\"\n", "\xF0\x9F\x94\x91"},
      {"", no_key},
  };
  for (const Case& c : cases) {
    write_file(home.config(), c.bytes);
    auto key = read_api_key();
    EXPECT_EQ(key ? *key : key.error(), c.expected) << ::testing::PrintToString(c.bytes);
  }
  fs::remove(home.config());
  fs::create_directory(home.config());
  EXPECT_EQ(read_api_key().error(), no_config);
}

// A key file is one short line: past the bound it is refused as unreadable, and
// nothing past the bound is read (a sparse file of 2 GiB costs no more than a
// small one).
TEST(KeyFile, ALargeFileIsRefusedUnread) {
  TempHome home;
  const std::string line = "api_key = \"k\"\n";
  struct Case {
    std::uintmax_t size;
    std::string expected;
  };
  const Case cases[] = {
      {key_file_max_bytes, "k"},
      {key_file_max_bytes + 1, no_config},
      {std::uintmax_t{2} << 30, no_config},
  };
  for (const Case& c : cases) {
    write_file(home.config(), line);
    fs::resize_file(home.config(), c.size);  // the rest is a hole of NUL bytes
    auto key = read_api_key();
    EXPECT_EQ(key ? *key : key.error(), c.expected) << c.size;
  }
}

TEST(KeyFile, SaveWritesOneOwnerOnlyLineThatReadsBack) {
  TempHome home;
  struct Case {
    std::string key, read_back;
  };
  const Case cases[] = {
      {"vk_live_123", "vk_live_123"},
      {" spaced\tkey ", " spaced\tkey "},
      {"a\"b", "a\"b"},
      {"\"quoted\"", "quoted"},
      {"ключ", "ключ"},
      {"", no_key},
  };
  write_file(home.config(), "old = 1\n");
  ::chmod(home.config().c_str(), 0644);
  for (const Case& c : cases) {
    ASSERT_TRUE(save_api_key(c.key));
    EXPECT_EQ(testing::read_file(home.config()), "api_key = \"" + c.key + "\"\n");
    struct stat st {};
    ASSERT_EQ(::stat(home.config().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    auto key = read_api_key();
    EXPECT_EQ(key ? *key : key.error(), c.read_back);
  }
  // Nothing but the key file is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(home.path() / ".vorna"), fs::directory_iterator()), 1);
}

TEST(KeyFile, FailedSavesReportTheSystemErrorAndKeepWhatWasThere) {
  {
    TempHome home;
    write_file(home.path() / ".vorna", "not a folder");
    EXPECT_EQ(save_api_key("k").error(), "File exists (os error 17)");
    EXPECT_EQ(testing::read_file(home.path() / ".vorna"), "not a folder");
  }
  {
    TempHome home;
    fs::create_directories(home.config());
    EXPECT_EQ(save_api_key("k").error(), "Is a directory (os error 21)");
    EXPECT_TRUE(fs::is_directory(home.config()));
    EXPECT_EQ(std::distance(fs::directory_iterator(home.path() / ".vorna"), fs::directory_iterator()), 1);
  }
  {
    // The write itself fails part-way (file size limit): the previous key stays whole.
    TempHome home;
    ASSERT_TRUE(save_api_key("previous-key"));
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 20;
    ::setrlimit(RLIMIT_FSIZE, &small);
    auto saved = save_api_key(std::string(100, 'n'));
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(saved.error(), "File too large (os error 27)");
    EXPECT_EQ(read_api_key().value_or("?"), "previous-key");
    EXPECT_EQ(std::distance(fs::directory_iterator(home.path() / ".vorna"), fs::directory_iterator()), 1);
  }
}

TEST(KeyFile, SaveKeepsWhatTheConfigIs) {
  {
    // Through a link: the link's target gets the key, owner-only.
    TempHome home;
    write_file(home.path() / "dotfiles" / "vorna-config", "old");
    fs::create_directories(home.path() / ".vorna");
    fs::create_symlink(home.path() / "dotfiles" / "vorna-config", home.config());
    ASSERT_TRUE(save_api_key("linked"));
    EXPECT_TRUE(fs::is_symlink(home.config()));
    EXPECT_EQ(testing::read_file(home.path() / "dotfiles" / "vorna-config"), "api_key = \"linked\"\n");
    struct stat st {};
    ::stat(home.config().c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
  }
  {
    // A read-only config is refused and stays.
    TempHome home;
    write_file(home.config(), "api_key = \"kept\"\n");
    ::chmod(home.config().c_str(), 0444);
    EXPECT_EQ(save_api_key("new").error(), "Permission denied (os error 13)");
    EXPECT_EQ(read_api_key().value_or("?"), "kept");
  }
  {
    // A read-only ~/.vorna with a writable config: the config is rewritten in
    // place (as an unprivileged user, for whom the folder's mode binds).
    TempHome home;
    write_file(home.config(), "api_key = \"old\"\n");
    ::chmod(home.path().c_str(), 0755);
    ::chmod(home.config().c_str(), 0600);
    ::chmod((home.path() / ".vorna").c_str(), 0555);
    bool root = ::geteuid() == 0;
    if (root) {
      ASSERT_EQ(::chown(home.config().c_str(), 65534, 65534), 0);
    }
    std::string answer = testing::in_child([&]() -> std::string {
      if (root && !testing::become_nobody()) return "cannot drop privileges";
      auto saved = save_api_key("new");
      return saved ? "saved" : saved.error();
    });
    EXPECT_EQ(answer, "saved");
    EXPECT_EQ(read_api_key().value_or("?"), "new");
    EXPECT_EQ(std::distance(fs::directory_iterator(home.path() / ".vorna"), fs::directory_iterator()), 1);
  }
}

TEST(KeyFile, CreatesTheProductFolderWithItsParents) {
  TempHome home;
  testing::ScopedEnv nested("HOME", (home.path() / "a" / "b").string());
  ASSERT_TRUE(save_api_key("k"));
  EXPECT_EQ(api_key_path(), home.path() / "a" / "b" / ".vorna" / "config");
  EXPECT_EQ(testing::read_file(api_key_path()), "api_key = \"k\"\n");
}

}  // namespace
}  // namespace vorna::product
