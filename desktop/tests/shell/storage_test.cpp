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
  env = g_environ_setenv(env, "VORNA_STORAGE_ROLE", role.c_str(), TRUE);
  env = g_environ_setenv(env, "VORNA_STORAGE_OUT", out.c_str(), TRUE);
  env = g_environ_setenv(env, "VORNA_TEST_KEEP_XDG", "1", TRUE);
  env = g_environ_setenv(env, "MESA_SHADER_CACHE_DISABLE", "true", TRUE);
  env = g_environ_setenv(env, "XDG_DATA_HOME", (home / "data").c_str(), TRUE);
  env = g_environ_setenv(env, "XDG_CACHE_HOME", (home / "cache").c_str(), TRUE);
  env = g_environ_setenv(env, "XDG_CONFIG_HOME", (home / "config").c_str(), TRUE);
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string filter = "--gtest_filter=LocalStorageChild.Run";
  gchar* argv[] = {self.data(), filter.data(), nullptr};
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

// One run of the program for the test above; skipped when run on its own.
TEST(LocalStorageChild, Run) {
  const char* role = std::getenv("VORNA_STORAGE_ROLE");
  const char* out = std::getenv("VORNA_STORAGE_OUT");
  if (!role || !out) GTEST_SKIP() << "a child of LocalStorage.SurvivesARestartOfTheProgram";
  auto r = start(Builder(), test_context(make_assets({{"/index.html", plain_page}})));
  ASSERT_TRUE(r.shell);
  auto before = r.eval("return localStorage.getItem('vorna-test')");
  ASSERT_TRUE(before) << before.error();
  if (std::string(role) == "write") {
    ASSERT_TRUE(r.eval("localStorage.setItem('vorna-test', 'kept ✓'); return 1;"));
  }
  std::ofstream(out) << before->dump();
  // Closed by the user: the loop ends and the process ends as the program's does.
  r.close_main_window();
  r.shell->run();
  gtk::end_process(0);
}

}  // namespace
}  // namespace vorna::shell::testing
