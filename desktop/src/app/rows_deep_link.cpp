#include "app/commands.hpp"
#include "app/deep_links.hpp"

namespace vorna {

namespace {

Result take_pending_deep_links_command(const CommandContext& ctx) {
  return take_pending_deep_links(ctx.deep_links);
}

}  // namespace

void add_deep_link_rows(std::vector<CommandRow>& table) {
  table.push_back({"take_pending_deep_links", CommandKind::immediate,
                   adapt("take_pending_deep_links", take_pending_deep_links_command)});
}

}  // namespace vorna
