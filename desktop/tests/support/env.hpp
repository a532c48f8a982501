#pragma once
// Test support: environment variables set for one scope, and a fresh home folder.
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "support/files.hpp"

namespace vorna::testing {

// Sets (or, with nullopt, removes) an environment variable until destroyed.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    if (value)
      setenv(name_.c_str(), value->c_str(), 1);
    else
      unsetenv(name_.c_str());
  }
  ~ScopedEnv() {
    if (old_)
      setenv(name_.c_str(), old_->c_str(), 1);
    else
      unsetenv(name_.c_str());
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// A fresh, empty home folder for the scope, and no proxy variables.
class TempHome {
 public:
  TempHome() : home_("HOME", folder_.path().string()) {}

  const std::filesystem::path& path() const { return folder_.path(); }
  std::filesystem::path config() const { return path() / ".vorna" / "config"; }

 private:
  TempFolder folder_;
  ScopedEnv home_;
  ScopedEnv proxies_[8]{{"HTTPS_PROXY", std::nullopt}, {"https_proxy", std::nullopt}, {"ALL_PROXY", std::nullopt},
                        {"all_proxy", std::nullopt},   {"NO_PROXY", std::nullopt},    {"no_proxy", std::nullopt},
                        {"HTTP_PROXY", std::nullopt},  {"http_proxy", std::nullopt}};
};

}  // namespace vorna::testing
