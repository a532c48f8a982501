// The home folder and the outside tools: the product's command-line tool, Git
// Bash and the `claude` tool.
#include "platform/platform.hpp"
#include "platform/text_rules.hpp"
#include "product/product.hpp"
#include "workspace/session_rules.hpp"
#include "workspace/workspace.hpp"

namespace vorna::workspace {

namespace {

std::optional<std::string> folder_text(platform::KnownFolder folder) {
  auto path = platform::known_folder(folder);
  if (!path) return std::nullopt;
  return platform::path_text(*path);
}

}  // namespace

std::filesystem::path home_or_empty() { return platform::home_dir().value_or(std::filesystem::path()); }

std::string path_text(const std::filesystem::path& path) { return platform::path_text(path); }

std::optional<std::filesystem::path> find_vorna_cli() {
  auto home = platform::home_dir();
  if (!home) return std::nullopt;
  std::filesystem::path cli = *home / platform::path_from_text(product::cli_relative);
  if (!platform::path_exists(cli)) return std::nullopt;
  return cli;
}

std::optional<std::filesystem::path> find_git_bash() {
  for (const auto& path : platform::git_bash_candidates())
    if (platform::path_exists(path)) return path;
  return std::nullopt;
}

std::vector<std::string> claude_candidates() {
  // Every folder is asked before any candidate is tested.
  BaseFolders folders{folder_text(platform::KnownFolder::home), folder_text(platform::KnownFolder::local_app_data),
                      folder_text(platform::KnownFolder::roaming_app_data)};
#ifdef _WIN32
  constexpr char separator = '\\';
#else
  constexpr char separator = '/';
#endif
  return candidate_paths(product::claude_places, folders, separator);
}

std::optional<std::string> find_claude_cli() {
  // The candidates are UTF-8 text; a path made from them must read them so.
  for (const std::string& candidate : claude_candidates())
    if (platform::path_exists(platform::path_from_text(candidate))) return candidate;
  for (std::string_view name : product::claude_names)
    if (auto found = platform::find_on_program_path(std::string(name))) return found;
  auto shell = find_git_bash();
  if (!shell) shell = platform::login_shell();
  if (shell) {
    auto probe = platform::run_probe({shell->string(), "-lc", std::string(product::claude_shell_query)});
    if (probe && probe->exit_code == 0) return platform::whole_output_answer(probe->out);
  }
  return std::nullopt;
}

}  // namespace vorna::workspace
