// The access gate with the program's real access list: lines are the command
// name, window label, web-view label and the calling page's URL (empty: a page
// of our own origin). A plugin call goes to its plugin only with grants, a
// refusal carries the fixed text, and the glob matcher takes any pattern.
#include "app/context.hpp"
#include "fuzz_support.hpp"
#include "shell/access.hpp"

using namespace vorna;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const shell::AccessList access = build_access_list();
  auto f = fuzz::fields(fuzz::text_of(data, size), 6);
  f.resize(6);
  const shell::CallOrigin origin =
      f[3].empty() ? shell::CallOrigin::local() : shell::CallOrigin::remote_page(std::string(f[3]));
  shell::GateDecision decision = shell::decide_call(access, f[0], f[1], f[2], origin);
  auto plugin = shell::split_plugin_command(f[0]);
  switch (decision.kind) {
    case shell::GateDecision::Kind::refuse:
      fuzz::check(decision.refusal == "Command " + std::string(f[0]) + " not allowed by ACL", "refusal text");
      break;
    case shell::GateDecision::Kind::plugin:
      fuzz::check(plugin && plugin->plugin == decision.plugin && plugin->command == decision.command,
                  "a plugin decision names the call's plugin and command");
      fuzz::check(!decision.grants.empty(), "a plugin call passes only with grants");
      break;
    case shell::GateDecision::Kind::program:
      fuzz::check(!plugin, "a plugin call never reaches the command handler");
      break;
  }
  // Patterns are compiled-in data, but the matcher must stand any of them.
  if (f[4].size() <= 64) {
    if (auto glob = shell::Glob::compile(f[4])) (void)glob->matches(f[5]);
  }
  return 0;
}
