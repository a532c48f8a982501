#include "common/json.hpp"

namespace vorna {

std::optional<Json> parse_json_strict(std::string_view text, int max_depth) {
  // The reader would skip a byte-order mark; a document that starts with one is
  // not a plain JSON text.
  if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  int depth = 0;
  bool too_deep = false;
  Json::parser_callback_t guard = [&](int d, Json::parse_event_t event, Json&) {
    if (event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) {
      depth = d + 1;
      if (max_depth > 0 && depth >= max_depth) too_deep = true;
    }
    return !too_deep;
  };
  Json value = max_depth > 0 ? Json::parse(text.begin(), text.end(), guard, false)
                             : Json::parse(text.begin(), text.end(), nullptr, false);
  if (too_deep || value.is_discarded()) return std::nullopt;
  return value;
}

}  // namespace vorna
