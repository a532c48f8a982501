#pragma once
// The embedded page files: each stored as one Brotli stream under its key
// ("/index.html", "/assets/logo.webp"), plus the script hashes. Decoding happens on
// every get; nothing is cached.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorna::shell {

struct AssetTable {
  // key -> stored (Brotli-compressed) bytes; exact, case-sensitive lookup.
  std::map<std::string, std::string, std::less<>> assets;
  // "'sha256-<base64>'" of every script, for every page. The table carries them
  // for a content security policy; the program sets none, so nothing reads them.
  std::vector<std::string> global_script_hashes;
  // HTML key -> hashes of that page's own scripts.
  std::map<std::string, std::vector<std::string>, std::less<>> page_script_hashes;

  // The decoded bytes of `key`, or nothing when the key is absent or its stored
  // stream does not decode.
  std::optional<std::string> get(std::string_view key) const;
  // Every (key, stored bytes) pair, still compressed: iterate `assets`.
  // The global hashes followed by those of the HTML page `html_key`.
  std::vector<std::string> script_hashes(std::string_view html_key) const;
};

// Decodes one complete Brotli stream; nothing when it is malformed or truncated.
std::optional<std::string> brotli_decode(std::string_view stored);

// What the shell serves for one request of its asset origin.
struct ServedAsset {
  std::string key;           // the table key that was served
  std::string bytes;         // decoded file (HTML: valid UTF-8)
  std::string content_type;  // "text/html", "text/css", "text/javascript", "image/webp", ...
};

// The table key for a request path (already stripped of one trailing "/" and
// percent-decoded): "/" + the path's parts joined by "/"; "\" also separates.
std::string asset_key(std::string_view path);

// The content type for a key, by its extension.
std::string_view content_type_for(std::string_view key);

// Resolves a request path of the asset origin (query and fragment already
// removed): the file itself, else path + ".html", else path + "/index.html",
// else "index.html". nullopt when none exists.
std::optional<ServedAsset> serve_request(const AssetTable& table, std::string_view request_path);

}  // namespace vorna::shell
