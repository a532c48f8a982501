// The asset path resolver over the real embedded page: any request path either
// resolves to a key of the table, served with its decoded bytes, or to nothing.
#include "app/embedded_assets.hpp"
#include "common/text.hpp"
#include "fuzz_support.hpp"

using namespace vorna;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view path = fuzz::text_of(data, size);
  const shell::AssetTable& table = embedded_asset_table();
  const std::string key = shell::asset_key(path);
  fuzz::check(key.starts_with('/'), "a key begins with a slash");
  (void)shell::content_type_for(key);
  if (auto served = shell::serve_request(table, path)) {
    fuzz::check(table.assets.contains(served->key), "the served key is in the table");
    fuzz::check(served->content_type == shell::content_type_for(served->key), "content type follows the key");
    if (served->content_type.starts_with("text/html")) fuzz::check(utf8_valid(served->bytes), "HTML is UTF-8");
  } else {
    fuzz::check(!table.assets.contains("/index.html"), "the page is the last fallback");
  }
  return 0;
}
