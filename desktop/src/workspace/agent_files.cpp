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

[[nodiscard]] Result save_text(const std::filesystem::path& path, std::string_view bytes) {
  const platform::TemporaryNames names{product::temporary_prefix};
  if (auto written = platform::replace_file(path, bytes, names); !written) return fail(written.error());
  return nullptr;
}

[[nodiscard]] Result get_claude_md() {
  const std::string_view name = product::instructions_file;
  auto text = platform::read_file_start(agent_folder() / platform::path_from_text(name), product::agent_file_max_bytes);
  // Only a file that is not there reads as empty: an answer of "" for one that
  // could not be read would invite the page to save "" over it.
  if (!text) {
    if (text.error().missing) return std::string();
    return fail(text.error().text);
  }
  if (!text->whole) return fail(std::string(name) + " is larger than " + std::string(product::agent_file_max_text));
  if (!utf8_valid(text->bytes)) return fail(std::string(name) + " is not UTF-8 text");
  return std::move(text->bytes);
}

[[nodiscard]] Result save_claude_md(const std::string& content) {
  std::filesystem::path folder = agent_folder();
  if (auto made = platform::create_folders(folder); !made) return fail(made.error());
  return save_text(folder / platform::path_from_text(product::instructions_file), content);
}

[[nodiscard]] Result get_mcp_servers() {
  const std::string_view name = product::mcp_file;
  auto text = platform::read_file_start(agent_folder() / platform::path_from_text(name), product::agent_file_max_bytes);
  // A file past the cap is refused rather than parsed; any other failed read
  // and any text that is not one JSON document read as no servers.
  if (text && !text->whole)
    return fail(std::string(name) + " is larger than " + std::string(product::agent_file_max_text));
  if (!text || !utf8_valid(text->bytes)) return Json::object();
  auto value = parse_json_strict(text->bytes, mcp_max_depth);
  if (!value) return Json::object();
  return std::move(*value);
}

[[nodiscard]] Result ensure_dir(const std::string& path) {
  if (auto made = platform::create_folders(platform::path_from_text(path)); !made) return fail(made.error());
  return nullptr;
}

}  // namespace vorna::workspace
