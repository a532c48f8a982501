#include "app/commands.hpp"

namespace vorna {

void add_service_rows(std::vector<CommandRow>&) {}

}  // namespace vorna
