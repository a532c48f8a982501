// The agent's instructions file, its MCP server list, and folders on demand.
#include "common/text.hpp"
#include "platform/platform.hpp"
#include "platform/text_rules.hpp"
#include "product/product.hpp"
#include "workspace/workspace.hpp"

namespace vorna::workspace {

namespace {

std::filesystem::path agent_folder() { return home_or_empty() / platform::path_from_text(product::agent_folder); }

// Nesting of arrays and objects this deep or deeper is refused.
constexpr int mcp_max_depth = 128;

}  // namespace

std::optional<std::string> read_text(const std::filesystem::path& path) {
  auto bytes = platform::read_file(path);
  if (!bytes || !utf8_valid(*bytes)) return std::nullopt;
  return std::move(*bytes);
}

Result get_claude_md() {
  return read_text(agent_folder() / platform::path_from_text(product::instructions_file)).value_or(std::string());
}

Result save_claude_md(const std::string& content) {
  std::filesystem::path folder = agent_folder();
  if (auto made = platform::create_folders(folder); !made) return fail(made.error());
  if (auto written = platform::replace_file(folder / platform::path_from_text(product::instructions_file), content);
      !written)
    return fail(written.error());
  return nullptr;
}

Result get_mcp_servers() {
  std::string text = read_text(agent_folder() / platform::path_from_text(product::mcp_file)).value_or("{}");
  auto value = parse_json_strict(text, mcp_max_depth);
  if (!value) return Json::object();
  return std::move(*value);
}

Result ensure_dir(const std::string& path) {
  if (auto made = platform::create_folders(platform::path_from_text(path)); !made) return fail(made.error());
  return nullptr;
}

}  // namespace vorna::workspace
