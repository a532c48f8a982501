// The form-urlencoded parser: names and values come out as valid UTF-8, and
// pairs written back with percent-encoding parse to the same pairs.
#include "common/text.hpp"
#include "common/url.hpp"
#include "fuzz_support.hpp"

using namespace vorna;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto pairs = url::parse_form_urlencoded(fuzz::text_of(data, size));
  std::string written;
  for (const auto& [name, value] : pairs) {
    fuzz::check(utf8_valid(name) && utf8_valid(value), "pairs are valid UTF-8");
    if (!written.empty()) written += '&';
    written += percent_encode(name) + "=" + percent_encode(value);
  }
  fuzz::check(url::parse_form_urlencoded(written) == pairs, "written pairs parse back");
  return 0;
}
