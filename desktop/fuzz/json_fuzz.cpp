// The JSON reader and writer against the JSON library's own parser: the same
// texts are refused, the same values read, and a text written out again reads
// back as that value.
#include "common/json.hpp"
#include "fuzz_support.hpp"

using namespace vorna;

namespace {

bool holds_a_fraction(const Json& value) {
  if (value.is_number_float()) return true;
  if (value.is_structured())
    for (const Json& item : value)
      if (holds_a_fraction(item)) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::text_of(data, size);
  auto mine = read_json(text, 0);
  // The library skips a byte-order mark and ends the text at a NUL byte; ours
  // refuses both.
  if (text.find('\0') == std::string_view::npos) {
    Json theirs = text.starts_with("\xEF\xBB\xBF") ? Json(Json::value_t::discarded)
                                                   : Json::parse(text.begin(), text.end(), nullptr, false);
    fuzz::check(mine.has_value() == !theirs.is_discarded(), "the same texts are read");
    if (mine) fuzz::check(*mine == theirs, "the same value is read");
  } else {
    fuzz::check(!mine, "a NUL byte is no JSON text");
  }
  auto written = rewrite_json(text, 128);
  auto bounded = read_json(text, 128);
  fuzz::check(written.has_value() == bounded.has_value(), "the writer reads what the reader reads");
  if (written) {
    fuzz::check(json_value_of(Answer(*written)) == *bounded, "the written text reads back as the value");
    fuzz::check(holds_a_fraction(*bounded) || written->text == bounded->dump(),
                "without fractions the written text is the library's");
  }
  return 0;
}
