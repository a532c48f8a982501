// The agent's instructions file, its MCP server list, and folders on demand.
#include <cstdio>
#include <memory>

#include "common/text.hpp"
#include "platform/platform.hpp"
#include "platform/text_rules.hpp"
#include "workspace/workspace.hpp"

namespace vorna::workspace {

namespace {

std::filesystem::path agent_folder() { return home_or_empty() / ".claude"; }

// Nesting of arrays and objects this deep or deeper is refused.
constexpr int mcp_max_depth = 128;

}  // namespace

std::expected<void, std::string> create_dir_all(const std::filesystem::path& path) {
  if (path.empty()) return {};
  // A NUL byte would cut the path short: no such folder can be made.
  if (path.native().find(std::filesystem::path::value_type{}) != std::filesystem::path::string_type::npos)
    return std::unexpected(os_error_text(std::make_error_code(std::errc::invalid_argument)));
  std::error_code ec;
  if (std::filesystem::create_directory(path, ec) || !ec) return {};
  if (ec == std::errc::no_such_file_or_directory) {
    std::filesystem::path parent = path.parent_path();
    if (!parent.empty() && parent != path) {
      if (auto made = create_dir_all(parent); !made) return made;
    }
    ec.clear();
    if (std::filesystem::create_directory(path, ec) || !ec) return {};
  }
  return std::unexpected(os_error_text(ec));
}

std::optional<std::string> read_text(const std::filesystem::path& path) {
#ifdef _WIN32
  std::unique_ptr<FILE, int (*)(FILE*)> file(_wfopen(path.c_str(), L"rb"), &std::fclose);
#else
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
#endif
  if (!file) return std::nullopt;
  std::string text;
  char buffer[65536];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) text.append(buffer, got);
  if (std::ferror(file.get())) return std::nullopt;
  if (!utf8_valid(text)) return std::nullopt;
  return text;
}

Result get_claude_md() { return read_text(agent_folder() / "CLAUDE.md").value_or(std::string()); }

Result save_claude_md(const std::string& content) {
  std::filesystem::path folder = agent_folder();
  if (auto made = create_dir_all(folder); !made) return fail(made.error());
  if (auto written = platform::replace_file(folder / "CLAUDE.md", content); !written) return fail(written.error());
  return nullptr;
}

Result get_mcp_servers() {
  std::string text = read_text(agent_folder() / "mcp.json").value_or("{}");
  auto value = parse_json_strict(text, mcp_max_depth);
  if (!value) return Json::object();
  return std::move(*value);
}

Result ensure_dir(const std::string& path) {
  if (auto made = create_dir_all(platform::path_from_text(path)); !made) return fail(made.error());
  return nullptr;
}

}  // namespace vorna::workspace
