// The Windows build has no service client (it needs libcurl): the command table
// holds no service rows there.
#include "app/commands.hpp"

namespace vorna {

void add_service_rows(std::vector<CommandRow>&) {}

}  // namespace vorna
