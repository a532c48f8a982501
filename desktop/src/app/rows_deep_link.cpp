/*
 * Adds the single immediate row through which the page drains the deep-link queue held in the
 * command context.
 */
#include "app/commands.hpp"
#include "app/deep_links.hpp"

namespace vorna {

void add_deep_link_rows(std::vector<CommandRow>& table) {
  table.push_back(immediate("take_pending_deep_links",
                            [](const CommandContext& ctx) { return take_pending_deep_links(ctx.deep_links); }));
}

}  // namespace vorna
