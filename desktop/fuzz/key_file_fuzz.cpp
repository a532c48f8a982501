// The key-file reader: any UTF-8 text gives a key or the "not found" text; a
// found key is one line's value; and the line the program writes for a key reads
// back as that key.
#include "common/text.hpp"
#include "fuzz_support.hpp"
#include "product/key_file.hpp"

using namespace vorna;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::text_of(data, size);
  if (!utf8_valid(text)) return 0;  // the caller checks this before parsing
  auto key = product::parse_api_key(text);
  if (key) {
    fuzz::check(!key->empty(), "a found key is not empty");
    fuzz::check(key->find('\n') == std::string::npos, "a found key is one line's value");
  } else {
    fuzz::check(key.error() == product::no_key_text, "a missing key gives the not-found text");
  }
  // Any one-line key that does not begin or end with a quote survives a save.
  const std::string_view line = fuzz::fields(text, 2)[0];
  if (!line.empty() && line.front() != '"' && line.back() != '"') {
    auto back = product::parse_api_key(product::api_key_line(line));
    fuzz::check(back && *back == line, "a written key reads back");
  }
  return 0;
}
