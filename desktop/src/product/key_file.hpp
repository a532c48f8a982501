#pragma once
// The per-user API key file: `.vorna/config` in the home folder, one line
// `api_key = "<key>"`. The key is read from the file on every use.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace vorna::product {

inline constexpr std::string_view no_config_text = "No Vorna config found. Please set up your API key.";
inline constexpr std::string_view no_key_text = "API key not found in config";

// home/.vorna/config; with the home folder unknown, the relative .vorna/config.
std::filesystem::path api_key_path();

// The most of the file that is read: a key file is one short line.
inline constexpr std::size_t key_file_max_bytes = 64 * 1024;

// The key from the file, or one of the two texts above; a file larger than
// key_file_max_bytes counts as unreadable (no_config_text).
[[nodiscard]] std::expected<std::string, std::string> read_api_key();

// The key in the file's text (already known to be UTF-8): the first line that
// begins with `api_key` and yields a non-empty value; else no_key_text.
[[nodiscard]] std::expected<std::string, std::string> parse_api_key(std::string_view text);

// The whole file content for `key`: api_key = "<key>" and a line feed, nothing escaped.
std::string api_key_line(std::string_view key);

// Creates the folder and replaces the file with api_key_line(key), readable by
// its owner only, by the platform's replace (atomic where the file allows it: a
// failed save leaves the previous file as it was; a link is written through).
// The error is the operating system's text of the step that failed.
[[nodiscard]] std::expected<void, std::string> save_api_key(std::string_view key);

}  // namespace vorna::product
