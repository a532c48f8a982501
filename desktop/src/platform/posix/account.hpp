#pragma once
// The current user's entry in the user database.
#include <optional>
#include <string>

namespace vorna::platform::posix {

struct Account {
  std::string home;   // empty when the entry names none
  std::string shell;  // empty when the entry names none
};

std::optional<Account> current_account();

}  // namespace vorna::platform::posix
