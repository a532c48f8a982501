#include "common/json.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <numeric>

namespace vorna {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Marks a binary Json value as a carried JSON text ("JT").
constexpr std::uint64_t carried_text_subtype = 0x4A54;

bool has_byte_order_mark(std::string_view text) {
  // The reader would skip one; a document that starts with it is not a plain JSON text.
  return text.starts_with("\xEF\xBB\xBF");
}

// What both readers below share: the depth bound and the failure. Returning
// false from any event stops the reader where it is (unlike the parser
// callback, whose false only discards the value while reading on).
class Events {
 public:
  explicit Events(int max_depth) : max_depth_(max_depth) {}

  bool binary(Json::binary_t&) { return false; }  // never produced by the JSON reader
  bool parse_error(std::size_t, const std::string&, const Json::exception& error) {
    failure.reason = error.what();
    return false;
  }

  JsonFailure failure;

 protected:
  // Whether one more level may open beneath `open_levels`.
  bool may_open(std::size_t open_levels) {
    if (max_depth_ > 0 && open_levels + 1 >= static_cast<std::size_t>(max_depth_)) {
      failure.too_deep = true;
      return false;
    }
    return true;
  }

 private:
  int max_depth_;
};

// Builds the value, as Json::parse would.
class ValueBuilder : public Events {
 public:
  using Events::Events;

  bool null() { return place(nullptr); }
  bool boolean(bool value) { return place(value); }
  bool number_integer(Json::number_integer_t value) { return place(value); }
  bool number_unsigned(Json::number_unsigned_t value) { return place(value); }
  bool number_float(Json::number_float_t value, const std::string&) { return place(value); }
  bool string(std::string& value) { return place(std::move(value)); }
  bool start_object(std::size_t) { return open(Json::object()); }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool key(std::string& name) {
    // A repeated key lands on its earlier member, which the value then replaces.
    member_ = &(*open_.back())[name];
    return true;
  }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  Json root;

 private:
  Json* put(Json value) {
    if (open_.empty()) {
      root = std::move(value);
      return &root;
    }
    Json& container = *open_.back();
    if (container.is_array()) {
      container.get_ref<Json::array_t&>().push_back(std::move(value));
      return &container.get_ref<Json::array_t&>().back();
    }
    *member_ = std::move(value);
    return member_;
  }
  bool place(Json value) {
    put(std::move(value));
    return true;
  }
  bool open(Json empty) {
    if (!may_open(open_.size())) return false;
    open_.push_back(put(std::move(empty)));
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }

  // Each open container is the last element of the one beneath it, so no
  // later insertion moves it while it is open.
  std::vector<Json*> open_;
  Json* member_ = nullptr;
};

void append(Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

// A string as Json::dump writes it (UTF-8 kept, which the reader has checked).
void append_escaped(Bytes& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  out.push_back('"');
  for (unsigned char c : text) {
    switch (c) {
      case '\b':
        append(out, "\\b");
        break;
      case '\t':
        append(out, "\\t");
        break;
      case '\n':
        append(out, "\\n");
        break;
      case '\f':
        append(out, "\\f");
        break;
      case '\r':
        append(out, "\\r");
        break;
      case '"':
        append(out, "\\\"");
        break;
      case '\\':
        append(out, "\\\\");
        break;
      default:
        if (c < 0x20) {
          append(out, "\\u00");
          out.push_back(static_cast<std::uint8_t>(hex[c >> 4]));
          out.push_back(static_cast<std::uint8_t>(hex[c & 15]));
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
}

// The next byte of the name that an escaped text written by append_escaped
// stands for; `at` moves past it.
unsigned char unescaped_byte(std::string_view text, std::size_t& at) {
  unsigned char c = static_cast<unsigned char>(text[at++]);
  if (c != '\\') return c;
  char kind = text[at++];
  switch (kind) {
    case 'b':
      return '\b';
    case 't':
      return '\t';
    case 'n':
      return '\n';
    case 'f':
      return '\f';
    case 'r':
      return '\r';
    case 'u': {
      auto digit = [](char h) { return h <= '9' ? h - '0' : h - 'a' + 10; };
      unsigned char value = static_cast<unsigned char>(digit(text[at + 2]) * 16 + digit(text[at + 3]));
      at += 4;
      return value;
    }
    default:
      return static_cast<unsigned char>(kind);  // '"' or '\\'
  }
}

// Byte order of the names two escaped texts stand for.
int compare_names(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    unsigned char x = unescaped_byte(a, i), y = unescaped_byte(b, j);
    if (x != y) return x < y ? -1 : 1;
  }
  return i < a.size() ? 1 : j < b.size() ? -1 : 0;
}

// Writes the value out as it is read. Arrays and values stream straight out;
// an object's members are written in the order read and, only when their
// names are not already in ascending order, put in order (the last of a
// repeated name kept) once the object ends.
class TextWriter : public Events {
 public:
  using Events::Events;

  bool null() { return scalar("null"); }
  bool boolean(bool value) { return scalar(value ? "true" : "false"); }
  bool number_integer(Json::number_integer_t value) { return number(value); }
  bool number_unsigned(Json::number_unsigned_t value) { return number(value); }
  bool number_float(Json::number_float_t value, const std::string&) {
    if (!std::isfinite(value)) return scalar("null");  // as Json::dump writes it
    char buffer[64];
    auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
    if (text.find_first_of(".e") == std::string_view::npos) {
      // Still a number with a fraction when read again.
      *end++ = '.';
      *end++ = '0';
      text = std::string_view(buffer, static_cast<std::size_t>(end - buffer));
    }
    return scalar(text);
  }
  bool string(std::string& value) {
    if (!next_value()) return false;
    append_escaped(out, value);
    return true;
  }
  bool start_object(std::size_t) { return open('{', true); }
  bool start_array(std::size_t) { return open('[', false); }
  bool key(std::string& name) {
    Level& level = levels_.back();
    if (level.count++ > 0) out.push_back(',');
    if (out.size() >= max_offset) return false;
    Member member{static_cast<std::uint32_t>(out.size()), 0};
    append_escaped(out, name);
    out.push_back(':');
    member.value = static_cast<std::uint32_t>(out.size());
    members_.push_back(member);
    return true;
  }
  bool end_object() {
    order_members();
    out.push_back('}');
    members_.resize(levels_.back().first_member);
    levels_.pop_back();
    return true;
  }
  bool end_array() {
    out.push_back(']');
    levels_.pop_back();
    return true;
  }

  Bytes out;

 private:
  // Offsets into `out` are 32 bits wide: far beyond any text we are given.
  static constexpr std::size_t max_offset = std::numeric_limits<std::uint32_t>::max() - 64;

  struct Member {
    std::uint32_t key;    // where its escaped name (with quotes) starts
    std::uint32_t value;  // where its value starts, past the colon
  };
  struct Level {
    bool object;
    std::size_t start;         // just past the opening bracket
    std::size_t count = 0;     // elements or members so far
    std::size_t first_member;  // its first entry in members_ (objects)
  };

  // Before a value: the comma that separates it from an earlier array element.
  bool next_value() {
    if (out.size() >= max_offset) return false;
    if (!levels_.empty() && !levels_.back().object && levels_.back().count++ > 0) out.push_back(',');
    return true;
  }
  bool scalar(std::string_view text) {
    if (!next_value()) return false;
    append(out, text);
    return true;
  }
  template <class Integer>
  bool number(Integer value) {
    char buffer[24];
    auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return scalar(std::string_view(buffer, static_cast<std::size_t>(end - buffer)));
  }
  bool open(char bracket, bool object) {
    if (!may_open(levels_.size()) || !next_value()) return false;
    out.push_back(static_cast<std::uint8_t>(bracket));
    levels_.push_back(Level{object, out.size(), 0, members_.size()});
    return true;
  }

  // The escaped name of member `i` of the closing object (without its quotes),
  // and its whole text (name, colon and value).
  std::string_view name_of(std::size_t i) const {
    const Member& m = members_[i];
    return {reinterpret_cast<const char*>(out.data()) + m.key + 1, m.value - m.key - 3};
  }
  std::size_t end_of(std::size_t i) const {
    return i + 1 < members_.size() ? members_[i + 1].key - 1 : out.size();  // before the comma
  }

  void order_members() {
    const Level& level = levels_.back();
    const std::size_t first = level.first_member, last = members_.size();
    bool ascending = true;
    for (std::size_t i = first + 1; i < last && ascending; ++i)
      ascending = compare_names(name_of(i - 1), name_of(i)) < 0;
    if (ascending) return;
    std::vector<std::uint32_t> order(last - first);
    std::iota(order.begin(), order.end(), static_cast<std::uint32_t>(first));
    // Stable: of members with one name, the one read last stays last.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return compare_names(name_of(a), name_of(b)) < 0; });
    Bytes ordered;
    ordered.reserve(out.size() - level.start);
    for (std::size_t k = 0; k < order.size(); ++k) {
      if (k + 1 < order.size() && compare_names(name_of(order[k]), name_of(order[k + 1])) == 0) continue;
      if (!ordered.empty()) ordered.push_back(',');
      ordered.insert(ordered.end(), out.begin() + members_[order[k]].key, out.begin() + end_of(order[k]));
    }
    out.resize(level.start);
    out.insert(out.end(), ordered.begin(), ordered.end());
  }

  std::vector<Level> levels_;
  std::vector<Member> members_;  // the members of every open object, innermost last
};

template <class Reader>
bool read(std::string_view text, Reader& reader) {
  if (has_byte_order_mark(text)) {
    reader.failure.reason = "a byte-order mark before the value";
    return false;
  }
  return Json::sax_parse(text.begin(), text.end(), &reader, Json::input_format_t::json, true, false);
}

}  // namespace

std::expected<Json, JsonFailure> read_json(std::string_view text, int max_depth) {
  ValueBuilder builder(max_depth);
  if (!read(text, builder)) return std::unexpected(std::move(builder.failure));
  return std::move(builder.root);
}

std::optional<Json> parse_json_strict(std::string_view text, int max_depth) {
  auto value = read_json(text, max_depth);
  if (!value) return std::nullopt;
  return std::move(*value);
}

std::optional<Json> rewrite_json(std::string_view text, int max_depth) {
  TextWriter writer(max_depth);
  if (!read(text, writer)) return std::nullopt;
  writer.out.shrink_to_fit();
  return carried_json_text(std::move(writer.out));
}

Json carried_json_text(std::vector<std::uint8_t> text) { return Json::binary(std::move(text), carried_text_subtype); }

bool is_carried_json_text(const Json& value) {
  return value.is_binary() && value.get_binary().has_subtype() && value.get_binary().subtype() == carried_text_subtype;
}

void append_json_text(std::string& out, const Json& value) {
  if (is_carried_json_text(value)) {
    const auto& bytes = value.get_binary();
    out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  } else {
    out += value.dump(-1, ' ', false, Json::error_handler_t::replace);
  }
}

std::string json_text_of(const Json& value) {
  std::string out;
  append_json_text(out, value);
  return out;
}

Json json_value_of(const Json& value) {
  if (!is_carried_json_text(value)) return value;
  const auto& bytes = value.get_binary();
  auto parsed = parse_json_strict(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  return parsed ? std::move(*parsed) : Json();
}

}  // namespace vorna
