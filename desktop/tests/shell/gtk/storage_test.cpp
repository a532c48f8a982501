// The page's local storage survives a restart of the program: two processes, one
// after the other, with the same data folders.
#include <glib.h>

#include <fstream>

#include "fixture.hpp"
#include "support/files.hpp"

namespace vorna::shell::testing {
namespace {

struct ChildRun {
  int status = -1;
  std::string output;
};

ChildRun run_child(const std::string& role, const std::filesystem::path& home) {
  std::filesystem::path out = home / (role + ".out");
  gchar** env = g_get_environ();
  env = g_environ_setenv(env, "VORNA_TEST_KEEP_XDG", "1", TRUE);
  env = g_environ_setenv(env, "XDG_DATA_HOME", (home / "data").c_str(), TRUE);
  env = g_environ_setenv(env, "XDG_CACHE_HOME", (home / "cache").c_str(), TRUE);
  env = g_environ_setenv(env, "XDG_CONFIG_HOME", (home / "config").c_str(), TRUE);
  // Built beside this suite (storage_child.cpp).
  std::string child =
      (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "shell_gtk_storage_child").string();
  std::string role_arg = role;
  std::string out_arg = out.string();
  gchar* argv[] = {child.data(), role_arg.data(), out_arg.data(), nullptr};
  ChildRun run;
  GError* error = nullptr;
  gint wait = 0;
  if (!g_spawn_sync(nullptr, argv, env, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, nullptr, &wait, &error)) {
    ADD_FAILURE() << error->message;
    g_error_free(error);
  } else if (WIFEXITED(wait)) {
    run.status = WEXITSTATUS(wait);
  }
  g_strfreev(env);
  run.output = vorna::testing::read_file(out).value_or("");
  return run;
}

TEST(LocalStorage, SurvivesARestartOfTheProgram) {
  std::string pattern = (std::filesystem::temp_directory_path() / "vorna-storage-XXXXXX").string();
  std::filesystem::path home = mkdtemp(pattern.data());
  ChildRun first = run_child("write", home);
  EXPECT_EQ(first.status, 0);
  EXPECT_EQ(first.output, "null");
  // The website data lies in the data home, in a folder named after the identifier.
  EXPECT_TRUE(std::filesystem::is_directory(home / "data" / "com.vorna.shelltest"));
  ChildRun second = run_child("read", home);
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(second.output, "\"kept ✓\"");
  std::filesystem::remove_all(home);
}

}  // namespace
}  // namespace vorna::shell::testing
