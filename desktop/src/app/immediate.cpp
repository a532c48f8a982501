// The commands that answer at once on the calling (main) thread.
#include "app/commands.hpp"
#include "common/open_address.hpp"
#include "platform/platform.hpp"

namespace vorna {

[[nodiscard]] Result get_app_version(const CommandContext& ctx) { return ctx.package.version.to_string(); }

[[nodiscard]] Result open_url(const std::string& url) {
  // The text may come from a service answer: any other scheme would start
  // whatever program the desktop has for it.
  auto address = openable_address(url);
  if (!address) return fail(address.error());
  if (auto opened = platform::open_url(*address); !opened) return fail(opened.error());
  return nullptr;
}

[[nodiscard]] Result get_home_dir() {
  auto home = platform::home_dir();
  if (!home) return fail("Could not find home directory");
  return platform::path_text(*home);
}

void add_immediate_rows(std::vector<CommandRow>& table) {
  table.insert(table.end(), {
                                immediate("open_url", open_url, Param<std::string>{"url"}),
                                immediate("get_app_version", get_app_version),
                                immediate("get_home_dir", get_home_dir),
                            });
}

}  // namespace vorna
