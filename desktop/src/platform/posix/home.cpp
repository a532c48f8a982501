/*
 * Finds the user's home directory. The HOME variable is used when set and non-empty; otherwise the
 * reentrant getpwuid_r lookup of the real user id is used.
 */
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/platform.hpp"
#include "platform/posix/account.hpp"

namespace vorna::platform {

namespace posix {

std::optional<Account> current_account() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf returns -1 when the system sets no bound, so 16384 bytes is used then.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // A nonzero error and a null result (no entry for the id) both give nullopt.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return std::nullopt;
  return Account{found->pw_dir ? found->pw_dir : "", found->pw_shell ? found->pw_shell : ""};
}

}  // namespace posix

std::optional<std::filesystem::path> home_dir() {
  if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home);
  if (auto account = posix::current_account(); account && !account->home.empty())
    return std::filesystem::path(account->home);
  return std::nullopt;
}

}  // namespace vorna::platform
