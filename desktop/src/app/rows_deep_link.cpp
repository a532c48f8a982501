#include "app/commands.hpp"

namespace vorna {

void add_deep_link_rows(std::vector<CommandRow>&) {}

}  // namespace vorna
