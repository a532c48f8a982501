// The home folder and the outside tools: the product's command-line tool, Git
// Bash and the `claude` tool.
#include "platform/platform.hpp"
#include "platform/text_rules.hpp"
#include "workspace/workspace.hpp"

namespace vorna::workspace {

std::filesystem::path home_or_empty() { return platform::home_dir().value_or(std::filesystem::path()); }

std::string path_text(const std::filesystem::path& path) { return platform::path_text(path); }

std::optional<std::filesystem::path> find_vorna_cli() {
  auto home = platform::home_dir();
  if (!home) return std::nullopt;
  std::filesystem::path cli = *home / platform::vorna_cli_relative();
  if (!platform::path_exists(cli)) return std::nullopt;
  return cli;
}

std::optional<std::filesystem::path> find_git_bash() {
  for (const auto& path : platform::git_bash_candidates())
    if (platform::path_exists(path)) return path;
  return std::nullopt;
}

std::optional<std::string> find_claude_cli() {
  // The candidates are UTF-8 text; a path made from them must read them so.
  for (const std::string& candidate : platform::claude_candidates())
    if (platform::path_exists(platform::path_from_text(candidate))) return candidate;
  if (auto found = platform::claude_on_program_path()) return found;
  auto shell = find_git_bash();
  if (!shell) shell = platform::login_shell();
  if (shell) {
    auto probe = platform::run_probe({shell->string(), "-lc", "command -v claude"});
    if (probe && probe->exit_code == 0) return platform::whole_output_answer(probe->out);
  }
  return std::nullopt;
}

}  // namespace vorna::workspace
