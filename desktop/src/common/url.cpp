/*
 * Parses an absolute URL string into a Url, following the URL Standard's basic parser with no base
 * URL, and serialises it back. parse cleans the input, then runs a state machine over its bytes.
 * Each state consumes one byte and may step the pointer back so that the next state rereads it.
 * Host text goes to parse_host, which picks an IPv6 address, an opaque host, or a domain run
 * through IDNA and then possibly read as IPv4. Percent-encode sets decide which bytes each
 * component escapes. The Url accessors rebuild strings from the stored fields, and
 * parse_form_urlencoded splits a query into decoded name/value pairs.
 */
#include "common/url.hpp"

#ifdef _WIN32
#include "common/system_idna.hpp"
#else
#include <unicode/uidna.h>
#endif

#include <algorithm>
#include <array>
#include <cstddef>

#include "common/text.hpp"

namespace vorna::url {
namespace {

// Returned by the `at` lambdas past the end of input; no byte value (0 to 255) equals it, so
// states can test for end of input like any other character.
constexpr int eof = -1;

bool is_alpha(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_hex(int c) { return is_digit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }
// Callers check is_hex first; for 'b' the last branch gives 'b' - 'a' + 10 = 11.
int hex_value(int c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return c - 'a' + 10;
}
// ASCII only: bytes of multi-byte UTF-8 sequences are all >= 0x80 and pass through unchanged, so
// lowering byte by byte never alters a non-ASCII code point.
char to_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// A special scheme changes parsing: a backslash counts as a slash, the host must be a non-empty
// domain or IP address, and the query uses the special_query set.
bool is_special(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
         scheme == "file";
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

// Percent-encode sets. Every byte of a non-ASCII code point (>= 0x80) and the C0
// controls belong to all of them.
enum class EncodeSet { c0_control, fragment, query, special_query, path, userinfo };

// query is contained in special_query and in path, and path in userinfo; fragment stands apart.
// The first test also covers 0x7F, so DEL is encoded in every set. For example, '`' is encoded in
// a path and a fragment but left alone in a query.
bool in_set(unsigned char c, EncodeSet set) {
  if (c < 0x20 || c > 0x7E) return true;
  switch (set) {
    case EncodeSet::c0_control:
      return false;
    case EncodeSet::fragment:
      return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::query:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case EncodeSet::special_query:
      return in_set(c, EncodeSet::query) || c == '\'';
    case EncodeSet::path:
      return in_set(c, EncodeSet::query) || c == '?' || c == '^' || c == '`' || c == '{' || c == '}';
    case EncodeSet::userinfo:
      // The range '[' to '^' covers "[", "\", "]" and "^".
      return in_set(c, EncodeSet::path) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
             (c >= '[' && c <= '^') || c == '|';
  }
  // Reached only for a value outside the enumerators.
  return false;
}

// Upper-case hex from the high and low nibble: 0xE9 becomes "%E9", and a space in the path set
// becomes "%20".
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

// Works byte by byte, so a multi-byte code point becomes several triples: "é" (C3 A9) becomes
// "%C3%A9".
std::string percent_encode(std::string_view text, EncodeSet set) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) percent_encode_byte(out, static_cast<unsigned char>(c), set);
  return out;
}

// An opaque host holding any of these is refused. '%' is absent, so an opaque host may carry
// percent escapes; domains forbid it below.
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

// Applied to a domain after percent-decoding and IDNA, so "a%25b" decodes to "a%b" and is refused,
// as is a control byte or DEL.
bool is_forbidden_domain_code_point(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return is_forbidden_host_code_point(c) || byte < 0x20 || c == '%' || byte == 0x7F;
}

// Splits on every "."; "a..b." gives "a", "", "b", "".
std::vector<std::string_view> split_on_dots(std::string_view text) {
  // Always gets at least one part: empty input gives one empty view, which lets callers use back()
  // without a check.
  std::vector<std::string_view> parts;
  for (;;) {
    const auto dot = text.find('.');
    parts.push_back(text.substr(0, dot));
    // With npos, substr took the whole remainder, which is the last part.
    if (dot == std::string_view::npos) return parts;
    text.remove_prefix(dot + 1);
  }
}

// Case-insensitive "xn--"; such a label sends even an all-ASCII domain through IDNA, so its
// Punycode is checked.
bool starts_with_ace_prefix(std::string_view label) {
  return label.size() >= 4 && to_lower(label[0]) == 'x' && to_lower(label[1]) == 'n' && label[2] == '-' &&
         label[3] == '-';
}

// UTS #46 ToASCII of a domain that holds non-ASCII text or a Punycode label, with
// the URL parser's settings: nontransitional, CheckBidi and CheckJoiners on;
// CheckHyphens, UseSTD3ASCIIRules and VerifyDnsLength off. Nothing on failure.
#ifdef _WIN32
// The Windows build has no ICU: the system's own IDNA conversion stands in. It
// checks label lengths and may differ from UTS #46 on rare characters.
std::optional<std::string> idna_to_ascii(std::string_view domain) {
  // Any non-ASCII byte in the answer makes the conversion fail. The rest is lowered byte by byte,
  // like the ASCII-only path in domain_to_ascii.
  std::optional<std::string> ascii = platform::system_idna_to_ascii(domain);
  if (!ascii) return std::nullopt;
  std::string out;
  for (char c : *ascii) {
    if (static_cast<unsigned char>(c) > 0x7F) return std::nullopt;
    out.push_back(to_lower(c));
  }
  return out;
}
#else
// Opened once on first use, as the language guarantees for a function-local static, and kept for
// the process. If ICU fails to open it, the null stays and every later conversion fails.
const UIDNA* uts46() {
  static const UIDNA* const idna = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* opened = uidna_openUTS46(
        UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE,
        &status);
    return U_SUCCESS(status) ? opened : nullptr;
  }();
  return idna;
}

std::optional<std::string> idna_to_ascii(std::string_view domain) {
  const UIDNA* idna = uts46();
  // The size bound keeps the buffer size below (4 times plus 64) and both int32 casts within int32
  // range.
  if (!idna || domain.size() > 0x7FFFFFFF / 8) return std::nullopt;
  // What ICU reports that the URL parser's settings leave unchecked.
  constexpr std::uint32_t unchecked = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                      UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                      UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
  // A first guess at the output size. If it is too small, ICU reports the length it needs and the
  // second pass uses that length plus one.
  std::string out(domain.size() * 4 + 64, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    UErrorCode status = U_ZERO_ERROR;
    const std::int32_t length =
        uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<std::int32_t>(domain.size()), out.data(),
                               static_cast<std::int32_t>(out.size()), &info, &status);
    // On overflow, length holds the size required; the buffer is enlarged and the loop retries
    // once.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<std::size_t>(length) + 1, '\0');
      continue;
    }
    // Errors in the unchecked mask are ignored, so an empty or overlong label still converts. Any
    // other error, such as a Bidi or joiner violation, fails.
    if (U_FAILURE(status) || (info.errors & ~unchecked) != 0) return std::nullopt;
    // length excludes any terminator, so the unused tail of the buffer is cut off.
    out.resize(static_cast<std::size_t>(length));
    return out;
  }
  // Reached only when the enlarged buffer overflows as well.
  return std::nullopt;
}
#endif

// ICU here carries the IDNA tables of Unicode 15.0. Unicode 16.0's tables, which
// browsers and the reference parser use, treat these characters of 15.0
// differently: some are now ignored, the rest map elsewhere. Applying those
// mappings first gives the newer answer. (Characters first assigned after 15.0,
// and U+1806, which became valid, are still refused.)
std::optional<std::u32string> newer_idna_mapping(char32_t c) {
  // These characters map to the empty string, so they are dropped before ICU sees the text.
  if ((c >= 0x115F && c <= 0x1160) || (c >= 0x17B4 && c <= 0x17B5) || c == 0x180E || (c >= 0x2061 && c <= 0x2063) ||
      (c >= 0x206A && c <= 0x206F) || c == 0x3164 || c == 0xFFA0 || (c >= 0x1D173 && c <= 0x1D17A))
    return U"";
  // Fixed offset into the lower-case block: U+10A1 becomes U+2D01.
  if (c >= 0x10A0 && c <= 0x10C5) return std::u32string(1, c - 0x10A0 + 0x2D00);  // Georgian capitals
  switch (c) {
    case 0x04C0:
      return U"\u04CF";
    case 0x1E9E:
      return U"\u00DF";
    case 0x2132:
      return U"\u214E";
    case 0x2183:
      return U"\u2184";
    case 0x2F868:
      return U"\u36FC";
    case 0x2F874:
      return U"\u5F53";
    case 0x2F91F:
      return U"\U000243AB";
    case 0x2F95F:
      return U"\u7AEE";
    case 0x2F9BF:
      return U"\u45D7";
    default:
      return std::nullopt;
  }
}

// Encodes a scalar value as 1 to 4 bytes: U+00DF gives 0xC0|(0xDF>>6) = C3, then 0x80|(0xDF&0x3F)
// = 9F.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// `text` (well-formed UTF-8) with the mappings above applied.
std::string with_newer_idna_mappings(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte alone fixes the length. This holds because callers pass utf8_lossy output,
    // where no sequence starts with a continuation byte.
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t c = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
    // Folds in six bits per continuation byte: E1 BA 9E gives 1, then 0x7A, then 0x1E9E, which
    // maps to U+00DF.
    for (std::size_t k = 1; k < length && i + k < text.size(); ++k)
      c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    if (auto mapped = newer_idna_mapping(c)) {
      for (char32_t m : *mapped) append_utf8(out, m);
    } else {
      // Unmapped code points are copied as their original bytes, not re-encoded.
      out.append(text.substr(i, length));
    }
    i += length;
  }
  return out;
}

// The standard's domain to ASCII, not strict.
std::optional<std::string> domain_to_ascii(std::string_view domain) {
  bool ascii = true;
  for (char c : domain) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  bool punycode = false;
  // A single Punycode label anywhere is enough to need IDNA.
  for (std::string_view label : split_on_dots(domain)) punycode = punycode || starts_with_ace_prefix(label);
  std::string result;
  // Lower-casing is the only change ToASCII would make to such a domain, so ICU is skipped.
  if (ascii && !punycode) {
    // What ToASCII amounts to for such a domain.
    for (char c : domain) result.push_back(to_lower(c));
  } else {
    auto converted = idna_to_ascii(with_newer_idna_mappings(domain));
    if (!converted) return std::nullopt;
    result = std::move(*converted);
  }
  // Refuses a domain whose characters were all dropped by the mappings or IDNA.
  if (result.empty()) return std::nullopt;
  // Catches ASCII bytes that the plain path lets through, such as "a<b" or "a b".
  for (char c : result)
    if (is_forbidden_domain_code_point(c)) return std::nullopt;
  return result;
}

// The IPv4 number parser: decimal, "0x" hexadecimal or "0" octal. Values too large
// for any address come back as 2^32.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  if (input.empty()) return std::nullopt;
  int radix = 10;
  // "0x" with nothing after it leaves empty input; the loop then never runs and the value is 0.
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  constexpr std::uint64_t too_large = std::uint64_t{1} << 32;
  std::uint64_t value = 0;
  for (char c : input) {
    int digit;
    if (radix == 16 && is_hex(c))
      digit = hex_value(c);
    else if (is_digit(c) && c - '0' < radix)
      digit = c - '0';
    else
      return std::nullopt;
    // Clamping at 2^32 keeps the arithmetic from overflowing while the value still exceeds every
    // limit in parse_ipv4.
    value = std::min(value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit), too_large);
  }
  return value;
}

// Looks at the last label, ignoring one trailing empty label: "1.2.3.4." checks "4", and
// "example.com" checks "com". A last label of digits, or one that parses as an IPv4 number such as
// "0x", marks the host as IPv4.
bool ends_in_a_number(std::string_view input) {
  auto parts = split_on_dots(input);
  if (parts.back().empty()) {
    // A single empty part means the input was empty.
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  bool digits = !last.empty();
  for (char c : last) digits = digits && is_digit(c);
  return digits || parse_ipv4_number(last).has_value();
}

std::optional<std::uint32_t> parse_ipv4(std::string_view input) {
  auto parts = split_on_dots(input);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (std::string_view part : parts) {
    auto number = parse_ipv4_number(part);
    if (!number) return std::nullopt;
    numbers.push_back(*number);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return std::nullopt;
  // The last number fills all the bytes the others leave: with n numbers it must be below
  // 256^(5-n). "1.2.3" gives limit 2^16, and the result is 1<<24 + 2<<16 + 3, which is 1.2.0.3.
  const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return std::nullopt;
  std::uint64_t address = numbers.back();
  // Each earlier number is one octet from the top; a single number such as 0x7F000001 is the whole
  // address, 127.0.0.1.
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(address);
}

// Dotted decimal, most significant byte first.
std::string serialise_ipv4(std::uint32_t address) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFF);
    if (shift != 0) out.push_back('.');
  }
  return out;
}

using Ipv6 = std::array<std::uint16_t, 8>;

std::optional<Ipv6> parse_ipv6(std::string_view input) {
  Ipv6 address{};
  int piece_index = 0;
  std::optional<int> compress;
  std::size_t p = 0;
  auto at = [&](std::size_t i) -> int { return i < input.size() ? static_cast<unsigned char>(input[i]) : eof; };

  // A leading ':' must be part of "::"; compress marks where the zero run goes. "::1" stores 1 in
  // piece 1, and the final swap moves it to piece 7.
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    ++piece_index;
    compress = piece_index;
  }
  while (at(p) != eof) {
    if (piece_index == 8) return std::nullopt;
    // A ':' at the start of a piece is the second colon of "::"; a second "::" fails.
    if (at(p) == ':') {
      if (compress) return std::nullopt;
      ++p;
      ++piece_index;
      compress = piece_index;
      continue;
    }
    int value = 0, length = 0;
    // At most four hex digits per piece; a fifth is left unread and fails in the branch for
    // unexpected characters.
    while (length < 4 && is_hex(at(p))) {
      value = value * 0x10 + hex_value(at(p));
      ++p;
      ++length;
    }
    // An embedded IPv4 tail: the digits just read as hex are reread as decimal, and two pieces
    // must remain free.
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
          // A number that starts with 0 cannot continue, so "01" fails while "0" is accepted.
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
  // Moves the pieces after compress to the end of the array, leaving zeros where "::" stood.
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

// best starts at 1, so only runs of at least two zero pieces compress, and the strict > keeps the
// first of equal runs. [1,0,0,2,0,0,0,3] compresses the run at 4 and gives "[1:0:0:2::3]".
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
      // At index 0 no earlier piece wrote a ':', so both colons are written here.
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    std::string digits;
    std::uint16_t v = address[i];
    do {
      // Lower-case hex without leading zeros; do/while writes "0" for a zero piece.
      digits.insert(digits.begin(), hex[v & 0xF]);
      v = static_cast<std::uint16_t>(v >> 4);
    } while (v != 0);
    out += digits;
    if (i != 7) out.push_back(':');
  }
  out.push_back(']');
  return out;
}

// The host parser, answering the serialised host. A special URL's host is a
// domain (through IDNA), an IPv4 address or an IPv6 address in brackets; any
// other URL's host is an IPv6 address or an opaque host.
std::optional<std::string> parse_host(std::string_view input, bool special) {
  // Brackets mean IPv6 for any scheme.
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return std::nullopt;
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::nullopt;
    return serialise_ipv6(*address);
  }
  // A non-special host stays opaque: non-ASCII and control bytes become %XX, and '%' passes
  // through.
  if (!special) {
    for (char c : input)
      if (is_forbidden_host_code_point(c)) return std::nullopt;
    return percent_encode(input, EncodeSet::c0_control);
  }
  // Bytes that do not decode as UTF-8 become U+FFFD, which IDNA refuses.
  auto ascii = domain_to_ascii(utf8_lossy(percent_decode(input)));
  if (!ascii) return std::nullopt;
  if (!ends_in_a_number(*ascii)) return ascii;
  auto address = parse_ipv4(*ascii);
  if (!address) return std::nullopt;
  return serialise_ipv4(*address);
}

// Only lower- and upper-case "%2e" forms count, alongside ".".
bool is_single_dot(std::string_view s) { return s == "." || s == "%2e" || s == "%2E"; }

bool is_double_dot(std::string_view s) {
  // "%2e%2e", at six bytes, is the longest match.
  if (s.size() > 6) return false;
  std::string lower;
  for (char c : s) lower.push_back(to_lower(c));
  return lower == ".." || lower == ".%2e" || lower == "%2e." || lower == "%2e%2e";
}

// "C:" or "C|"; the path state rewrites '|' to ':' in a file URL's first segment.
bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_normalised_windows_drive_letter(std::string_view s) { return is_windows_drive_letter(s) && s[1] == ':'; }

// Each state handles the byte at the pointer; transitions happen in parse.
enum class State {
  scheme_start,
  scheme,
  special_authority_slashes,
  special_authority_ignore_slashes,
  path_or_authority,
  authority,
  host,
  port,
  file,
  file_slash,
  file_host,
  path_start,
  path,
  opaque_path,
  query,
  fragment,
};

// An opaque path is returned verbatim; otherwise each segment gets a leading '/', so no segments
// give "" and one empty segment gives "/".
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

[[nodiscard]] std::expected<Url, ParseError> parse(std::string_view raw) {
  // Pre-processing: valid UTF-8, no leading or trailing C0 control or space, and no
  // ASCII tab or newline anywhere.
  const std::string decoded = utf8_lossy(raw);
  std::string_view trimmed = decoded;
  // Bytes up to 0x20 are C0 controls and space. UTF-8 lead bytes are at least 0xC0, so trimming
  // never cuts into a code point.
  auto c0_or_space = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!trimmed.empty() && c0_or_space(trimmed.front())) trimmed.remove_prefix(1);
  while (!trimmed.empty() && c0_or_space(trimmed.back())) trimmed.remove_suffix(1);
  std::string input;
  input.reserve(trimmed.size());
  for (char c : trimmed)
    if (c != '\t' && c != '\n' && c != '\r') input.push_back(c);

  // Every rejecting path returns this same value.
  const auto failure = std::unexpected(ParseError::failure);
  Url url;
  bool special = false;
  State state = State::scheme_start;
  std::string buffer;
  // at_sign_seen: an '@' has ended userinfo. inside_brackets: keeps an IPv6 colon from starting
  // the port. password_token_seen: the first userinfo ':' was seen, so later bytes, colons
  // included, go to the password.
  bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;
  auto at = [&](std::size_t i) -> int { return i < input.size() ? static_cast<unsigned char>(input[i]) : eof; };

  // "?" opens the query and "#" the fragment; true when `ch` was one of them.
  const auto enter_query_or_fragment = [&](int ch) {
    // emplace leaves an empty but present query, so "a:b?" keeps its "?" in href while search()
    // gives "".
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
  // A backslash counts as a slash in a special URL.
  const auto is_slash = [&](int ch) { return ch == '/' || (special && ch == '\\'); };
  // Where the authority, the host and the port end.
  const auto ends_authority = [&](int ch) { return ch == eof || is_slash(ch) || ch == '?' || ch == '#'; };
  // Removes the last path segment, but never a file URL's lone drive letter.
  const auto shorten_path = [&] {
    if (url.scheme == "file" && url.path.size() == 1 && is_normalised_windows_drive_letter(url.path.front())) return;
    if (!url.path.empty()) url.path.pop_back();
  };

  // Signed, because some states step the pointer back before the loop moves it on.
  for (std::ptrdiff_t pointer = 0;; ++pointer) {
    // At end of input this is eof, and the current state must handle it.
    const int c = at(static_cast<std::size_t>(pointer));
    // Looks k bytes ahead without moving the pointer.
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
        // The scheme is lowered as it is buffered: "HTTP:" becomes "http".
        if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
          buffer.push_back(to_lower(static_cast<char>(c)));
        } else if (c == ':') {
          url.scheme = std::move(buffer);
          buffer.clear();
          special = is_special(url.scheme);
          if (url.scheme == "file") {
            url.host.emplace();
            state = State::file;
          } else if (special) {
            state = State::special_authority_slashes;
          } else if (remaining(1) == '/') {
            state = State::path_or_authority;
            ++pointer;
          } else {
            // Anything else, such as "mailto:x", gets an opaque path.
            url.opaque_path.emplace();
            state = State::opaque_path;
          }
        } else {
          return failure;
        }
        break;

      case State::special_authority_slashes:
        state = State::special_authority_ignore_slashes;
        // Consumes "//" when both are there; otherwise steps back so the next state sees the byte.
        // So "http:/a", "http:a" and "http:\\a" all reach the authority at 'a'.
        if (c == '/' && remaining(1) == '/')
          ++pointer;
        else
          --pointer;
        break;

      case State::special_authority_ignore_slashes:
        if (c != '/' && c != '\\') {
          state = State::authority;
          --pointer;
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
        } else if (ends_authority(c)) {
          if (at_sign_seen && buffer.empty()) return failure;
          // Buffer bytes match input bytes one for one, so stepping back by size plus one lets the
          // host state reread all of them.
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
          auto host = parse_host(buffer, special);
          if (!host) return failure;
          url.host = std::move(*host);
          buffer.clear();
          state = State::port;
        } else if (ends_authority(c)) {
          --pointer;
          if (special && buffer.empty()) return failure;
          auto host = parse_host(buffer, special);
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
        } else if (ends_authority(c)) {
          if (!buffer.empty()) {
            std::uint32_t value = 0;
            for (char d : buffer) {
              value = value * 10 + static_cast<std::uint32_t>(d - '0');
              if (value > 65535) return failure;
            }
            if (default_port(url.scheme) == value)
              url.port.reset();
            else
              url.port = static_cast<std::uint16_t>(value);
            buffer.clear();
          }
          state = State::path_start;
          --pointer;
        } else {
          return failure;
        }
        break;

      case State::file:
        // "file:/x" takes a single slash straight to the path; only a second slash reaches
        // file_host.
        if (c == '/' || c == '\\') {
          state = State::file_slash;
        } else {
          state = State::path;
          --pointer;
        }
        break;

      case State::file_slash:
        if (c == '/' || c == '\\') {
          state = State::file_host;
        } else {
          state = State::path;
          --pointer;
        }
        break;

      case State::file_host:
        if (ends_authority(c)) {
          --pointer;
          // The buffer is not cleared, so the path state goes on with "C:" as its first segment.
          if (is_windows_drive_letter(buffer)) {
            // "file://C:/x" names a drive, not a host: the letter starts the path.
            state = State::path;
          } else if (buffer.empty()) {
            state = State::path_start;
          } else {
            auto host = parse_host(buffer, true);
            if (!host) return failure;
            url.host = *host == "localhost" ? std::string() : std::move(*host);
            buffer.clear();
            state = State::path_start;
          }
        } else {
          buffer.push_back(static_cast<char>(c));
        }
        break;

      case State::path_start:
        if (special) {
          state = State::path;
          if (!is_slash(c)) --pointer;
        } else if (enter_query_or_fragment(c)) {
        } else if (c != eof) {
          state = State::path;
          if (c != '/') --pointer;
        }
        break;

      case State::path:
        if (c == eof || is_slash(c) || c == '?' || c == '#') {
          // ".." removes the last segment; when no slash follows, an empty segment keeps a
          // trailing slash, so "/a/b/.." gives "/a/".
          if (is_double_dot(buffer)) {
            shorten_path();
            if (!is_slash(c)) url.path.emplace_back();
          } else if (is_single_dot(buffer) && !is_slash(c)) {
            url.path.emplace_back();
          } else if (!is_single_dot(buffer)) {
            // Only the first segment of a file URL is normalised: "C|" becomes "C:".
            if (url.scheme == "file" && url.path.empty() && is_windows_drive_letter(buffer)) buffer[1] = ':';
            url.path.push_back(buffer);
          }
          buffer.clear();
          // Its result is not needed: for a slash or eof this does nothing.
          enter_query_or_fragment(c);
        } else {
          // Encoded as buffered, so "a b" becomes "a%20b". '%' stays, which is why the dot checks
          // above recognise "%2e".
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
          // Only controls and non-ASCII bytes are encoded here.
          percent_encode_byte(*url.opaque_path, static_cast<unsigned char>(c), EncodeSet::c0_control);
        }
        break;

      case State::query:
        if (c == '#' || c == eof) {
          *url.query += percent_encode(buffer, special ? EncodeSet::special_query : EncodeSet::query);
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
        // A later '#' stays as it is: it is in no set.
        if (c != eof) percent_encode_byte(*url.fragment, static_cast<unsigned char>(c), EncodeSet::fragment);
        break;
    }
    // A state that steps back at eof hands eof to the next state on the next pass. The loop ends
    // only once eof has been consumed without a step back.
    if (pointer >= static_cast<std::ptrdiff_t>(input.size())) break;  // the run ended on end of input
  }
  return url;
}

std::string Url::href() const {
  std::string out = scheme + ":";
  if (host) {
    out += "//";
    // Userinfo is written when either part is non-empty: an empty username with password "p" gives
    // ":p@".
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) out += ":" + password;
      out.push_back('@');
    }
    out += *host;
    // A port equal to the scheme's default was dropped by parse, so only other ports appear.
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

// Unlike href, an empty but present query gives "".
std::string Url::search() const { return query && !query->empty() ? "?" + *query : ""; }

std::string Url::hash() const { return fragment && !fragment->empty() ? "#" + *fragment : ""; }

// Splits on '&' and skips empty pieces, so "a&&b" gives two pairs. The first '=' separates name
// from value, and a missing '=' gives an empty value. '+' becomes a space before percent-decoding,
// so "%2B" stays '+'. "a=1+2&b=c=d" gives ("a", "1 2") and ("b", "c=d").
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
