/*
 * Locates, reads, parses and writes the per-user API key file under the home folder. Reading takes
 * at most key_file_max_bytes and refuses a partial or non-UTF-8 read before scanning lines for the
 * key; saving creates the product folder first, then hands one composed line to the platform's
 * file replace with owner-only access.
 */
#include "product/key_file.hpp"

#include "common/text.hpp"
#include "platform/platform.hpp"
#include "product/product.hpp"

namespace vorna::product {
namespace {

namespace fs = std::filesystem;

// Strips blanks, any leading '=' signs, blanks again, then all leading and trailing double quotes:
// ` = "abc"` gives abc, while quotes inside the value stay.
std::string_view value_of(std::string_view rest) {
  rest = trim_white_space(rest);
  while (!rest.empty() && rest.front() == '=') rest.remove_prefix(1);
  rest = trim_white_space(rest);
  while (!rest.empty() && rest.front() == '"') rest.remove_prefix(1);
  while (!rest.empty() && rest.back() == '"') rest.remove_suffix(1);
  return rest;
}

// With the home folder unknown the base is an empty path, so the result is the relative .vorna.
fs::path product_dir() { return platform::home_dir().value_or(fs::path()) / platform::path_from_text(folder); }

}  // namespace

fs::path api_key_path() { return product_dir() / platform::path_from_text(key_file); }

[[nodiscard]] std::expected<std::string, std::string> parse_api_key(std::string_view text) {
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (end == std::string_view::npos) {
      text = {};
    } else {
      text.remove_prefix(end + 1);
      // Only a line ended by a line feed loses a carriage return before it.
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    }
    if (line.size() >= 7 && line.starts_with("api_key")) {
      std::string_view value = value_of(line.substr(7));
      if (!value.empty()) return std::string(value);
    }
  }
  return std::unexpected(std::string(no_key_text));
}

[[nodiscard]] std::expected<std::string, std::string> read_api_key() {
  // A key file larger than the bound is not one we wrote: it is refused like an
  // unreadable one, and nothing past the bound is read.
  auto start = platform::read_file_start(api_key_path(), key_file_max_bytes);
  if (!start || !start->whole || !utf8_valid(start->bytes)) return std::unexpected(std::string(no_config_text));
  return parse_api_key(start->bytes);
}

std::string api_key_line(std::string_view key) {
  std::string line = "api_key = \"";
  line += key;
  line += "\"\n";
  return line;
}

[[nodiscard]] std::expected<void, std::string> save_api_key(std::string_view key) {
  if (auto made = platform::create_folders(product_dir()); !made) return std::unexpected(made.error());
  const platform::TemporaryNames names{temporary_prefix, earlier_key_temporary_prefix};
  return platform::replace_file(api_key_path(), api_key_line(key), names, platform::FileAccess::owner_only);
}

}  // namespace vorna::product
