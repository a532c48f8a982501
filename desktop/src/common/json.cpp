#include "common/json.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <vector>

namespace vorna {
namespace {

// What both readers below share: the depth bound and the failure. Returning
// false from any event stops the reading where it is.
class Events {
 public:
  explicit Events(int max_depth) : max_depth_(max_depth) {}

  bool fail(std::string reason) {
    failure.reason = std::move(reason);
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
  bool number_float(Json::number_float_t value) { return place(value); }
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

void append(std::string& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

// A string as Json::dump writes it (UTF-8 kept, which the reader has checked).
void append_escaped(std::string& out, std::string_view text) {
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
          out.push_back(hex[c >> 4]);
          out.push_back(hex[c & 15]);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out.push_back('"');
}

// The next byte of the name that an escaped text written by append_escaped
// stands for; `at` moves past it.
unsigned char unescaped_byte(std::string_view text, std::size_t& at) {
  auto c = static_cast<unsigned char>(text[at++]);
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
      auto value = static_cast<unsigned char>(digit(text[at + 2]) * 16 + digit(text[at + 3]));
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
  bool number_float(Json::number_float_t value) {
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

  std::string out;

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
    out.push_back(bracket);
    levels_.push_back(Level{object, out.size(), 0, members_.size()});
    return true;
  }

  // The escaped name of member `i` of the closing object (without its quotes),
  // and its whole text (name, colon and value).
  std::string_view name_of(std::size_t i) const {
    const Member& m = members_[i];
    return {out.data() + m.key + 1, m.value - m.key - 3};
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
    std::string ordered;
    ordered.reserve(out.size() - level.start);
    for (std::size_t k = 0; k < order.size(); ++k) {
      if (k + 1 < order.size() && compare_names(name_of(order[k]), name_of(order[k + 1])) == 0) continue;
      if (!ordered.empty()) ordered.push_back(',');
      const char* text = out.data();
      ordered.insert(ordered.end(), text + members_[order[k]].key, text + end_of(order[k]));
    }
    out.resize(level.start);
    out.insert(out.end(), ordered.begin(), ordered.end());
  }

  std::vector<Level> levels_;
  std::vector<Member> members_;  // the members of every open object, innermost last
};

// The JSON reader (RFC 8259, strict): one value with white space around it,
// strings of valid UTF-8 whose escapes pair their surrogates. It hands each
// value to `reader` as it goes and stops at the first event that returns false.
// Numbers are read as Json::parse reads them: without fraction or exponent, a
// negative one that fits 64 bits is signed, a positive one unsigned; any other
// is a double (one too large for a double is refused).
template <class Reader>
class Scanner {
 public:
  Scanner(std::string_view text, Reader& reader) : text_(text), reader_(reader) {}

  bool run() {
    if (text_.starts_with("\xEF\xBB\xBF")) return reader_.fail("a byte-order mark before the value");
    // Whether each open container is an object, innermost last.
    std::vector<bool> open;
    bool expect_value = true;
    for (;;) {
      skip_space();
      if (expect_value) {
        if (at_ >= text_.size()) return reader_.fail("the text ends where a value is expected");
        char c = text_[at_];
        if (c == '{' || c == '[') {
          ++at_;
          if (!(c == '{' ? reader_.start_object(0) : reader_.start_array(0))) return false;
          open.push_back(c == '{');
          skip_space();
          char close = c == '{' ? '}' : ']';
          if (at_ < text_.size() && text_[at_] == close) {
            ++at_;
            open.pop_back();
            if (!(c == '{' ? reader_.end_object() : reader_.end_array())) return false;
            expect_value = false;
          } else if (c == '{') {
            if (!member_name()) return false;
          }
          continue;
        }
        if (!scalar()) return false;
        expect_value = false;
        continue;
      }
      // After a value: the end, a comma or a closing bracket.
      if (open.empty()) {
        if (at_ != text_.size()) return reader_.fail("text after the value");
        return true;
      }
      if (at_ >= text_.size()) return reader_.fail("the text ends inside a container");
      char c = text_[at_++];
      if (c == ',') {
        if (open.back()) {
          skip_space();
          if (!member_name()) return false;
        }
        expect_value = true;
      } else if (c == (open.back() ? '}' : ']')) {
        bool object = open.back();
        open.pop_back();
        if (!(object ? reader_.end_object() : reader_.end_array())) return false;
      } else {
        return reader_.fail("a comma or a closing bracket expected");
      }
    }
  }

 private:
  void skip_space() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\r' || text_[at_] == '\t'))
      ++at_;
  }

  // `"name"` and the colon after it.
  bool member_name() {
    if (at_ >= text_.size() || text_[at_] != '"') return reader_.fail("a member name expected");
    if (!string_text()) return false;
    if (!reader_.key(buffer_)) return false;
    skip_space();
    if (at_ >= text_.size() || text_[at_] != ':') return reader_.fail("a colon expected");
    ++at_;
    return true;
  }

  bool scalar() {
    char c = text_[at_];
    if (c == '"') return string_text() && reader_.string(buffer_);
    if (c == '-' || (c >= '0' && c <= '9')) return number();
    for (std::string_view word : {"true", "false", "null"}) {
      if (text_.substr(at_, word.size()) == word) {
        at_ += word.size();
        return word == "null" ? reader_.null() : reader_.boolean(word == "true");
      }
    }
    return reader_.fail("a value expected");
  }

  static int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // Four hexadecimal digits after "\u"; -1 when they are not.
  long code_unit() {
    if (text_.size() - at_ < 4) return -1;
    long value = 0;
    for (int i = 0; i < 4; ++i) {
      int digit = hex_digit(text_[at_ + static_cast<std::size_t>(i)]);
      if (digit < 0) return -1;
      value = value * 16 + digit;
    }
    at_ += 4;
    return value;
  }

  void put_code_point(unsigned long cp) {
    if (cp < 0x80) {
      buffer_ += static_cast<char>(cp);
    } else if (cp < 0x800) {
      buffer_ += static_cast<char>(0xC0 | (cp >> 6));
      buffer_ += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      buffer_ += static_cast<char>(0xE0 | (cp >> 12));
      buffer_ += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      buffer_ += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      buffer_ += static_cast<char>(0xF0 | (cp >> 18));
      buffer_ += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      buffer_ += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      buffer_ += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  // The length of the valid UTF-8 sequence that starts at `at` (its first byte
  // 0x80 or above), or 0.
  std::size_t utf8_sequence(std::size_t at) const {
    auto byte = [&](std::size_t i) { return at + i < text_.size() ? static_cast<unsigned char>(text_[at + i]) : 0u; };
    auto tail = [](unsigned b) { return b >= 0x80 && b <= 0xBF; };
    unsigned b0 = byte(0), b1 = byte(1);
    if (b0 >= 0xC2 && b0 <= 0xDF) return tail(b1) ? 2 : 0;
    if (b0 >= 0xE0 && b0 <= 0xEF) {
      // No overlong forms, no encoded surrogates.
      unsigned low = b0 == 0xE0 ? 0xA0 : 0x80, high = b0 == 0xED ? 0x9F : 0xBF;
      return b1 >= low && b1 <= high && tail(byte(2)) ? 3 : 0;
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
      // Nothing above U+10FFFF.
      unsigned low = b0 == 0xF0 ? 0x90 : 0x80, high = b0 == 0xF4 ? 0x8F : 0xBF;
      return b1 >= low && b1 <= high && tail(byte(2)) && tail(byte(3)) ? 4 : 0;
    }
    return 0;
  }

  // A string from its opening quote, decoded into buffer_.
  bool string_text() {
    ++at_;
    buffer_.clear();
    for (;;) {
      // The plain run up to the next quote, escape, control or non-ASCII byte.
      std::size_t start = at_;
      while (at_ < text_.size()) {
        auto c = static_cast<unsigned char>(text_[at_]);
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
        ++at_;
      }
      buffer_.append(text_.data() + start, at_ - start);
      if (at_ >= text_.size()) return reader_.fail("the text ends inside a string");
      auto c = static_cast<unsigned char>(text_[at_]);
      if (c == '"') {
        ++at_;
        return true;
      }
      if (c < 0x20) return reader_.fail("a control character inside a string");
      if (c >= 0x80) {
        std::size_t length = utf8_sequence(at_);
        if (length == 0) return reader_.fail("a string that is not valid UTF-8");
        buffer_.append(text_.data() + at_, length);
        at_ += length;
        continue;
      }
      // An escape.
      if (++at_ >= text_.size()) return reader_.fail("the text ends inside a string");
      char kind = text_[at_++];
      switch (kind) {
        case '"':
          buffer_ += '"';
          break;
        case '\\':
          buffer_ += '\\';
          break;
        case '/':
          buffer_ += '/';
          break;
        case 'b':
          buffer_ += '\b';
          break;
        case 'f':
          buffer_ += '\f';
          break;
        case 'n':
          buffer_ += '\n';
          break;
        case 'r':
          buffer_ += '\r';
          break;
        case 't':
          buffer_ += '\t';
          break;
        case 'u': {
          long unit = code_unit();
          if (unit < 0) return reader_.fail("\\u not followed by four hexadecimal digits");
          if (unit >= 0xDC00 && unit <= 0xDFFF) return reader_.fail("a low surrogate without a high surrogate");
          auto cp = static_cast<unsigned long>(unit);
          if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (text_.substr(at_, 2) != "\\u") return reader_.fail("a high surrogate without a low surrogate");
            at_ += 2;
            long low = code_unit();
            if (low < 0xDC00 || low > 0xDFFF) return reader_.fail("a high surrogate without a low surrogate");
            cp = 0x10000 + ((static_cast<unsigned long>(unit) - 0xD800) << 10) +
                 (static_cast<unsigned long>(low) - 0xDC00);
          }
          put_code_point(cp);
          break;
        }
        default:
          return reader_.fail("an unknown escape inside a string");
      }
    }
  }

  bool digits() {
    std::size_t start = at_;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
    return at_ > start;
  }

  bool number() {
    const std::size_t start = at_;
    const bool negative = text_[at_] == '-';
    if (negative) ++at_;
    if (at_ < text_.size() && text_[at_] == '0') {
      ++at_;
    } else if (!digits()) {
      return reader_.fail("a number without digits");
    }
    const std::size_t integer_end = at_;
    bool whole = true;
    if (at_ < text_.size() && text_[at_] == '.') {
      ++at_;
      whole = false;
      if (!digits()) return reader_.fail("a number without digits after its point");
    }
    std::size_t exponent_at = 0;
    if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
      ++at_;
      whole = false;
      if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
      exponent_at = at_;
      if (!digits()) return reader_.fail("a number without digits in its exponent");
    }
    const char* first = text_.data() + start;
    const char* last = text_.data() + at_;
    if (whole) {
      if (negative) {
        std::int64_t value = 0;
        if (std::from_chars(first, last, value).ec == std::errc()) return reader_.number_integer(value);
      } else {
        std::uint64_t value = 0;
        if (std::from_chars(first, last, value).ec == std::errc()) return reader_.number_unsigned(value);
      }
    }
    double value = 0;
    auto [end, error] = std::from_chars(first, last, value);
    if (error == std::errc::result_out_of_range) {
      // Too small for a double reads as zero; too large is refused. Which one:
      // where the first significant digit stands, moved by the exponent.
      long position = 0;
      std::size_t i = start + (negative ? 1 : 0);
      while (i < integer_end && text_[i] == '0') ++i;
      if (i < integer_end) {
        position = static_cast<long>(integer_end - i);
      } else if (integer_end < text_.size() && text_[integer_end] == '.') {
        for (std::size_t j = integer_end + 1; j < at_ && text_[j] == '0'; ++j) --position;
      }
      if (exponent_at) {
        long exponent = 0;
        if (std::from_chars(text_.data() + exponent_at, last, exponent).ec != std::errc())
          exponent = std::numeric_limits<long>::max() / 4;  // beyond any digit count
        if (text_[exponent_at - 1] == '-') exponent = -exponent;
        position += exponent;
      }
      if (position > 0) return reader_.fail("a number too large for a double");
      return reader_.number_float(negative ? -0.0 : 0.0);
    }
    if (error != std::errc() || end != last) return reader_.fail("a number that cannot be read");
    return reader_.number_float(value);
  }

  std::string_view text_;
  Reader& reader_;
  std::size_t at_ = 0;
  std::string buffer_;  // the string or name being read
};

template <class Reader>
bool read(std::string_view text, Reader& reader) {
  return Scanner<Reader>(text, reader).run();
}

}  // namespace

[[nodiscard]] std::expected<Json, JsonFailure> read_json(std::string_view text, int max_depth) {
  ValueBuilder builder(max_depth);
  if (!read(text, builder)) return std::unexpected(std::move(builder.failure));
  return std::move(builder.root);
}

std::optional<Json> parse_json_strict(std::string_view text, int max_depth) {
  auto value = read_json(text, max_depth);
  if (!value) return std::nullopt;
  return std::move(*value);
}

std::optional<JsonText> rewrite_json(std::string_view text, int max_depth) {
  TextWriter writer(max_depth);
  // The text written out is rarely longer than the text read (white space goes,
  // escapes shrink); pages reserved and never written cost no memory.
  writer.out.reserve(text.size());
  if (!read(text, writer)) return std::nullopt;
  return JsonText{std::move(writer.out)};
}

void append_json_text(std::string& out, const Json& value) {
  nlohmann::detail::serializer<Json> writer(nlohmann::detail::output_adapter<char>(out), ' ',
                                            Json::error_handler_t::replace);
  writer.dump(value, false, false, 0);
}

void append_json_text(std::string& out, const Answer& answer) {
  if (const JsonText* carried = answer.text_if()) {
    out += carried->text;
  } else {
    append_json_text(out, *answer.value_if());
  }
}

std::string json_text_of(const Json& value) {
  std::string out;
  append_json_text(out, value);
  return out;
}

std::string json_text_of(const Answer& answer) {
  std::string out;
  append_json_text(out, answer);
  return out;
}

Json json_value_of(const Answer& answer) {
  const JsonText* carried = answer.text_if();
  if (!carried) return *answer.value_if();
  auto parsed = parse_json_strict(carried->text);
  return parsed ? std::move(*parsed) : Json();
}

}  // namespace vorna
