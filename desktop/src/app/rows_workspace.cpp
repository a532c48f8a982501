#include "app/commands.hpp"

namespace vorna {

void add_workspace_rows(std::vector<CommandRow>&) {}

}  // namespace vorna
