/*
 * Serves the embedded page files. serve_request turns a request path into candidate keys with
 * asset_key and fetches each through AssetTable::get, which runs brotli_decode on the stored
 * bytes; the first hit is labelled by content_type_for. Decoding streams through fixed 4096-byte
 * buffers and happens anew on every lookup. script_hashes only joins the two hash lists.
 */
#include "shell/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>

#include "common/text.hpp"

namespace vorna::shell {

std::optional<std::string> brotli_decode(std::string_view stored) {
  constexpr std::size_t chunk = 4096;
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!state) return std::nullopt;
  std::string out;
  out.reserve(stored.size());
  std::array<std::uint8_t, chunk> in_buf{};
  std::array<std::uint8_t, chunk> out_buf{};
  std::size_t pos = 0;
  std::size_t avail_in = 0;
  const std::uint8_t* next_in = in_buf.data();
  // Each turn feeds at most one chunk of stored bytes and drains at most one chunk of output; a
  // refill happens only once the decoder has consumed the previous chunk.
  while (true) {
    if (avail_in == 0 && pos < stored.size()) {
      std::size_t n = std::min(chunk, stored.size() - pos);
      std::copy_n(stored.data() + pos, n, reinterpret_cast<char*>(in_buf.data()));
      pos += n;
      avail_in = n;
      next_in = in_buf.data();
    }
    std::size_t avail_out = chunk;
    std::uint8_t* next_out = out_buf.data();
    BrotliDecoderResult r =
        BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
    // chunk - avail_out is the number of bytes the decoder wrote this turn, possibly zero.
    out.append(reinterpret_cast<const char*>(out_buf.data()), chunk - avail_out);
    switch (r) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // One complete stream and nothing after it.
        if (avail_in != 0 || pos != stored.size()) return std::nullopt;
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        // Every stored byte has already been handed over, yet the stream is unfinished, so another
        // turn could make no progress.
        if (pos == stored.size()) return std::nullopt;  // truncated
        break;
      case BROTLI_DECODER_RESULT_ERROR:
      default:
        return std::nullopt;
    }
  }
}

std::optional<std::string> AssetTable::get(std::string_view key) const {
  auto it = assets.find(key);
  if (it == assets.end()) return std::nullopt;
  return brotli_decode(it->second);
}

std::vector<std::string> AssetTable::script_hashes(std::string_view html_key) const {
  // Global hashes come first, then the page's own; an unknown html_key yields the global list
  // alone.
  std::vector<std::string> out = global_script_hashes;
  if (auto it = page_script_hashes.find(html_key); it != page_script_hashes.end())
    out.insert(out.end(), it->second.begin(), it->second.end());
  return out;
}

std::string asset_key(std::string_view path) {
  std::string key;
  std::size_t start = 0;
  // Using <= lets a trailing separator produce one final empty part, which is skipped. For example
  // "a//./b\c" gives "/a/b/c", and an empty or all-separator path gives "/".
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != ".") {
      key.push_back('/');
      key.append(part);
    }
    start = end + 1;
  }
  if (key.empty()) key = "/";
  return key;
}

std::string_view content_type_for(std::string_view key) {
  std::size_t slash = key.find_last_of('/');
  // Only the last segment is searched for a dot, so "/a.b/c" has no extension. For example
  // "/img/Logo.PNG" lowercases to "png" and yields "image/png".
  std::string_view name = slash == std::string_view::npos ? key : key.substr(slash + 1);
  std::size_t dot = name.find_last_of('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  std::string ext;
  for (char c : name.substr(dot + 1)) ext.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  static const std::map<std::string, std::string_view, std::less<>> types = {
      {"html", "text/html"},
      {"htm", "text/html"},
      {"css", "text/css"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"json", "application/json"},
      {"webp", "image/webp"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"svg", "image/svg+xml"},
      {"ico", "image/vnd.microsoft.icon"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},
      {"otf", "font/otf"},
      {"txt", "text/plain"},
      {"wasm", "application/wasm"},
  };
  auto it = types.find(ext);
  return it == types.end() ? std::string_view("application/octet-stream") : it->second;
}

std::optional<ServedAsset> serve_request(const AssetTable& table, std::string_view request_path) {
  std::string_view raw = request_path;
  // One trailing slash is dropped before decoding, so "/docs/" tries "/docs", "/docs.html",
  // "/docs/index.html", then "/index.html".
  if (raw.ends_with('/')) raw.remove_suffix(1);
  std::string path = utf8_lossy(percent_decode(raw));
  if (path.empty()) {
    path = "index.html";
  } else if (path.front() == '/') {
    path.erase(0, 1);
  }
  // The last candidate makes any unknown path fall back to the main page; nullopt remains only
  // when that page is absent too or fails to decode.
  const std::string candidates[] = {asset_key(path), asset_key(path + ".html"), asset_key(path + "/index.html"),
                                    asset_key("index.html")};
  for (const std::string& key : candidates) {
    auto bytes = table.get(key);
    if (!bytes) continue;
    ServedAsset served;
    served.key = key;
    // HTML goes through utf8_lossy so served pages are valid UTF-8; other files keep their decoded
    // bytes unchanged.
    served.bytes = key.ends_with(".html") ? utf8_lossy(*bytes) : std::move(*bytes);
    served.content_type = std::string(content_type_for(key));
    return served;
  }
  return std::nullopt;
}

}  // namespace vorna::shell
