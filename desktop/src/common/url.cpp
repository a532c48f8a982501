#include "common/url.hpp"

#include <array>
#include <cstddef>

#include "common/text.hpp"

namespace vorna::url {
namespace {

constexpr int eof = -1;

bool is_alpha(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_hex(int c) { return is_digit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }
int hex_value(int c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return c - 'a' + 10;
}
char to_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_special(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
         scheme == "file";
}

// Percent-encode sets. Every byte of a non-ASCII code point (>= 0x80) and the C0
// controls belong to all of them.
enum class EncodeSet { c0_control, fragment, query, path, userinfo };

bool in_set(unsigned char c, EncodeSet set) {
  if (c < 0x20 || c > 0x7E) return true;
  switch (set) {
    case EncodeSet::c0_control:
      return false;
    case EncodeSet::fragment:
      return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::query:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case EncodeSet::path:
      return in_set(c, EncodeSet::query) || c == '?' || c == '^' || c == '`' || c == '{' || c == '}';
    case EncodeSet::userinfo:
      return in_set(c, EncodeSet::path) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
             (c >= '[' && c <= '^') || c == '|';
  }
  return false;
}

void percent_encode_byte(std::string& out, unsigned char c, EncodeSet set) {
  static constexpr char hex[] = "0123456789ABCDEF";
  if (in_set(c, set)) {
    out.push_back('%');
    out.push_back(hex[c >> 4]);
    out.push_back(hex[c & 0xF]);
  } else {
    out.push_back(static_cast<char>(c));
  }
}

std::string percent_encode(std::string_view text, EncodeSet set) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) percent_encode_byte(out, static_cast<unsigned char>(c), set);
  return out;
}

bool is_forbidden_host_code_point(char c) {
  switch (c) {
    case '\0':
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

using Ipv6 = std::array<std::uint16_t, 8>;

std::optional<Ipv6> parse_ipv6(std::string_view input) {
  Ipv6 address{};
  int piece_index = 0;
  std::optional<int> compress;
  std::size_t p = 0;
  auto at = [&](std::size_t i) -> int { return i < input.size() ? static_cast<unsigned char>(input[i]) : eof; };

  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    ++piece_index;
    compress = piece_index;
  }
  while (at(p) != eof) {
    if (piece_index == 8) return std::nullopt;
    if (at(p) == ':') {
      if (compress) return std::nullopt;
      ++p;
      ++piece_index;
      compress = piece_index;
      continue;
    }
    int value = 0, length = 0;
    while (length < 4 && is_hex(at(p))) {
      value = value * 0x10 + hex_value(at(p));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return std::nullopt;
      p -= static_cast<std::size_t>(length);
      if (piece_index > 6) return std::nullopt;
      int numbers_seen = 0;
      while (at(p) != eof) {
        std::optional<int> ipv4_piece;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4)
            ++p;
          else
            return std::nullopt;
        }
        if (!is_digit(at(p))) return std::nullopt;
        while (is_digit(at(p))) {
          const int number = at(p) - '0';
          if (!ipv4_piece)
            ipv4_piece = number;
          else if (*ipv4_piece == 0)
            return std::nullopt;
          else
            ipv4_piece = *ipv4_piece * 10 + number;
          if (*ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        address[piece_index] = static_cast<std::uint16_t>(address[piece_index] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    } else if (at(p) == ':') {
      ++p;
      if (at(p) == eof) return std::nullopt;
    } else if (at(p) != eof) {
      return std::nullopt;
    }
    address[piece_index] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  if (compress) {
    int swaps = piece_index - *compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[*compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    return std::nullopt;
  }
  return address;
}

std::string serialise_ipv6(const Ipv6& address) {
  // The first longest run of two or more zero pieces is written as "::".
  std::optional<int> compress;
  int best = 1;
  for (int i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best) {
      best = j - i;
      compress = i;
    }
    i = j;
  }
  static constexpr char hex[] = "0123456789abcdef";
  std::string out = "[";
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    if (compress == i) {
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    std::string digits;
    std::uint16_t v = address[i];
    do {
      digits.insert(digits.begin(), hex[v & 0xF]);
      v = static_cast<std::uint16_t>(v >> 4);
    } while (v != 0);
    out += digits;
    if (i != 7) out.push_back(':');
  }
  out.push_back(']');
  return out;
}

// Host parsing for a non-special URL: an IPv6 address in brackets, else an opaque host.
std::optional<std::string> parse_opaque_host(std::string_view input) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) return std::nullopt;
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::nullopt;
    return serialise_ipv6(*address);
  }
  for (char c : input)
    if (is_forbidden_host_code_point(c)) return std::nullopt;
  return percent_encode(input, EncodeSet::c0_control);
}

bool is_single_dot(std::string_view s) { return s == "." || s == "%2e" || s == "%2E"; }

bool is_double_dot(std::string_view s) {
  if (s.size() > 6) return false;
  std::string lower;
  for (char c : s) lower.push_back(to_lower(c));
  return lower == ".." || lower == ".%2e" || lower == "%2e." || lower == "%2e%2e";
}

enum class State {
  scheme_start,
  scheme,
  path_or_authority,
  authority,
  host,
  port,
  path_start,
  path,
  opaque_path,
  query,
  fragment,
};

std::string serialise_path(const Url& url) {
  if (url.opaque_path) return *url.opaque_path;
  std::string out;
  for (const auto& segment : url.path) {
    out.push_back('/');
    out += segment;
  }
  return out;
}

}  // namespace

std::expected<Url, ParseError> parse(std::string_view raw) {
  // Pre-processing: valid UTF-8, no leading or trailing C0 control or space, and no
  // ASCII tab or newline anywhere.
  const std::string decoded = utf8_lossy(raw);
  std::string_view trimmed = decoded;
  auto c0_or_space = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!trimmed.empty() && c0_or_space(trimmed.front())) trimmed.remove_prefix(1);
  while (!trimmed.empty() && c0_or_space(trimmed.back())) trimmed.remove_suffix(1);
  std::string input;
  input.reserve(trimmed.size());
  for (char c : trimmed)
    if (c != '\t' && c != '\n' && c != '\r') input.push_back(c);

  const auto failure = std::unexpected(ParseError::failure);
  Url url;
  State state = State::scheme_start;
  std::string buffer;
  bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;
  auto at = [&](std::size_t i) -> int { return i < input.size() ? static_cast<unsigned char>(input[i]) : eof; };

  // "?" opens the query and "#" the fragment; true when `ch` was one of them.
  const auto enter_query_or_fragment = [&](int ch) {
    if (ch == '?') {
      url.query.emplace();
      state = State::query;
    } else if (ch == '#') {
      url.fragment.emplace();
      state = State::fragment;
    } else {
      return false;
    }
    return true;
  };

  // Signed, because some states step the pointer back before the loop moves it on.
  for (std::ptrdiff_t pointer = 0;; ++pointer) {
    const int c = at(static_cast<std::size_t>(pointer));
    const auto remaining = [&](std::size_t k) { return at(static_cast<std::size_t>(pointer) + k); };
    switch (state) {
      case State::scheme_start:
        if (is_alpha(c)) {
          buffer.push_back(to_lower(static_cast<char>(c)));
          state = State::scheme;
        } else {
          return failure;  // no scheme, and there is no base URL to resolve against
        }
        break;

      case State::scheme:
        if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
          buffer.push_back(to_lower(static_cast<char>(c)));
        } else if (c == ':') {
          if (is_special(buffer)) return std::unexpected(ParseError::special_scheme);
          url.scheme = std::move(buffer);
          buffer.clear();
          if (remaining(1) == '/') {
            state = State::path_or_authority;
            ++pointer;
          } else {
            url.opaque_path.emplace();
            state = State::opaque_path;
          }
        } else {
          return failure;
        }
        break;

      case State::path_or_authority:
        if (c == '/') {
          state = State::authority;
        } else {
          state = State::path;
          --pointer;
        }
        break;

      case State::authority:
        if (c == '@') {
          if (at_sign_seen) buffer.insert(0, "%40");
          at_sign_seen = true;
          for (char b : buffer) {
            if (b == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            percent_encode_byte(password_token_seen ? url.password : url.username, static_cast<unsigned char>(b),
                                EncodeSet::userinfo);
          }
          buffer.clear();
        } else if (c == eof || c == '/' || c == '?' || c == '#') {
          if (at_sign_seen && buffer.empty()) return failure;
          pointer -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
          buffer.clear();
          state = State::host;
        } else {
          buffer.push_back(static_cast<char>(c));
        }
        break;

      case State::host:
        if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return failure;
          auto host = parse_opaque_host(buffer);
          if (!host) return failure;
          url.host = std::move(*host);
          buffer.clear();
          state = State::port;
        } else if (c == eof || c == '/' || c == '?' || c == '#') {
          --pointer;
          auto host = parse_opaque_host(buffer);
          if (!host) return failure;
          url.host = std::move(*host);
          buffer.clear();
          state = State::path_start;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer.push_back(static_cast<char>(c));
        }
        break;

      case State::port:
        if (is_digit(c)) {
          buffer.push_back(static_cast<char>(c));
        } else if (c == eof || c == '/' || c == '?' || c == '#') {
          if (!buffer.empty()) {
            std::uint32_t value = 0;
            for (char d : buffer) {
              value = value * 10 + static_cast<std::uint32_t>(d - '0');
              if (value > 65535) return failure;
            }
            url.port = static_cast<std::uint16_t>(value);  // non-special schemes have no default port
            buffer.clear();
          }
          state = State::path_start;
          --pointer;
        } else {
          return failure;
        }
        break;

      case State::path_start:
        if (enter_query_or_fragment(c)) {
        } else if (c != eof) {
          state = State::path;
          if (c != '/') --pointer;
        }
        break;

      case State::path:
        if (c == eof || c == '/' || c == '?' || c == '#') {
          if (is_double_dot(buffer)) {
            if (!url.path.empty()) url.path.pop_back();
            if (c != '/') url.path.emplace_back();
          } else if (is_single_dot(buffer) && c != '/') {
            url.path.emplace_back();
          } else if (!is_single_dot(buffer)) {
            url.path.push_back(buffer);
          }
          buffer.clear();
          enter_query_or_fragment(c);
        } else {
          percent_encode_byte(buffer, static_cast<unsigned char>(c), EncodeSet::path);
        }
        break;

      case State::opaque_path:
        if (enter_query_or_fragment(c)) {
        } else if (c == ' ') {
          // A space right before the query or fragment is encoded, so that it
          // survives a round trip through the serialiser.
          const int next = remaining(1);
          *url.opaque_path += (next == '?' || next == '#') ? "%20" : " ";
        } else if (c != eof) {
          percent_encode_byte(*url.opaque_path, static_cast<unsigned char>(c), EncodeSet::c0_control);
        }
        break;

      case State::query:
        if (c == '#' || c == eof) {
          *url.query += percent_encode(buffer, EncodeSet::query);
          buffer.clear();
          if (c == '#') {
            url.fragment.emplace();
            state = State::fragment;
          }
        } else {
          buffer.push_back(static_cast<char>(c));
        }
        break;

      case State::fragment:
        if (c != eof) percent_encode_byte(*url.fragment, static_cast<unsigned char>(c), EncodeSet::fragment);
        break;
    }
    if (pointer >= static_cast<std::ptrdiff_t>(input.size())) break;  // the run ended on end of input
  }
  return url;
}

std::string Url::href() const {
  std::string out = scheme + ":";
  if (host) {
    out += "//";
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) out += ":" + password;
      out.push_back('@');
    }
    out += *host;
    if (port) out += ":" + std::to_string(*port);
  } else if (!opaque_path && path.size() > 1 && path.front().empty()) {
    out += "/.";  // keeps a path that starts with "//" from reading as a host
  }
  out += serialise_path(*this);
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

std::string Url::host_string() const {
  if (!host) return "";
  if (!port) return *host;
  return *host + ":" + std::to_string(*port);
}

std::string Url::pathname() const { return serialise_path(*this); }

std::string Url::search() const { return query && !query->empty() ? "?" + *query : ""; }

std::string Url::hash() const { return fragment && !fragment->empty() ? "#" + *fragment : ""; }

std::vector<std::pair<std::string, std::string>> parse_form_urlencoded(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> out;
  auto decode = [](std::string_view piece) {
    std::string spaced(piece);
    for (char& c : spaced)
      if (c == '+') c = ' ';
    return utf8_lossy(percent_decode(spaced));
  };
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view piece = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    if (piece.empty()) continue;
    const auto eq = piece.find('=');
    const std::string_view name = piece.substr(0, eq);
    const std::string_view value = eq == std::string_view::npos ? std::string_view{} : piece.substr(eq + 1);
    out.emplace_back(decode(name), decode(value));
  }
  return out;
}

}  // namespace vorna::url
