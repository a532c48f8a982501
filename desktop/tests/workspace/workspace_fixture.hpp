#pragma once
// A temporary home folder and program path for the process under test.
#include <gtest/gtest.h>

#include "support/env.hpp"
#include "support/files.hpp"

namespace vorna::testing {

class WorkspaceTest : public ::testing::Test {
 protected:
  WorkspaceTest()
      : home_env_("HOME", (root_ / "home").string()),
        path_env_("PATH", (root_ / "bin").string()),
        shell_env_("SHELL", (root_ / "bin" / "quiet-shell").string()),
        // Run files of chat sessions stay in the test's own folder.
        runtime_env_("XDG_RUNTIME_DIR", root_.path().string()) {
    fs::create_directories(home());
    fs::create_directories(root_ / "bin");
    // The login shell asked for `claude` knows nothing unless a test says so.
    write_script(root_ / "bin" / "quiet-shell", "#!/bin/sh\nexit 0\n");
    old_cwd_ = fs::current_path();
    fs::current_path(root_.path());
  }
  ~WorkspaceTest() override { fs::current_path(old_cwd_); }

  fs::path home() const { return root_ / "home"; }
  const fs::path& root() const { return root_.path(); }

  TempFolder root_;
  ScopedEnv home_env_, path_env_, shell_env_, runtime_env_;
  fs::path old_cwd_;
};

}  // namespace vorna::testing
