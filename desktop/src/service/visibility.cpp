/*
 * Turns a leaderboard answer into the VisibilityScore object. Company names are compared after
 * locale-independent Unicode lower-casing, counts are read leniently, and the score is our
 * mentions as a rounded percentage of all mentions. Members that are missing or of the wrong type
 * count as zero or empty rather than failing, so an answer of any shape still yields a score
 * object.
 */
#include "service/visibility.hpp"

#include <cmath>
#include <limits>

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace vorna::service {

std::string lower_case(std::string_view text) {
  icu::UnicodeString unicode =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  // The root locale keeps the result the same whatever the user's locale is.
  unicode.toLower(icu::Locale::getRoot());
  std::string out;
  unicode.toUTF8String(out);
  return out;
}

std::uint64_t count_of(const Json* value) {
  // The parser keeps integers written without sign, fraction or exponent as
  // unsigned; a value built in code may hold a non-negative signed one.
  if (!value) return 0;
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  // Zero and negative signed values, fractions, strings and booleans all fall through to 0.
  if (value->is_number_integer() && value->get<std::int64_t>() > 0)
    return static_cast<std::uint64_t>(value->get<std::int64_t>());
  return 0;
}

std::uint64_t share_percent(std::uint64_t ours, std::uint64_t total) {
  if (total == 0) return 0;
  // Examples: 1 of 8 is 12.5, which rounds away from zero to 13; 2 of 3 gives 66.67, which becomes
  // 67.
  double percent = std::round(static_cast<double>(ours) / static_cast<double>(total) * 100.0);
  // 2^64: the first value an unsigned 64-bit integer cannot hold.
  if (!(percent < 18446744073709551616.0)) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(percent);
}

namespace {

// Returns null for anything that is not an object, so callers can chain lookups without checking
// types first.
const Json* member(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

}  // namespace

Json visibility_score(const Json& leaderboard, const std::optional<std::string>& company_name) {
  const std::string ours = company_name ? lower_case(*company_name) : std::string();
  const Json* data = member(leaderboard, "data");
  const Json* meta = member(leaderboard, "meta");
  const std::uint64_t total = meta && meta->is_object() ? count_of(member(*meta, "totalMentions")) : 0;

  std::uint64_t our_mentions = 0, our_rank = 0, companies = 0;
  Json competitors = Json::array();
  if (data && data->is_array()) {
    // totalCompanies counts every entry, including the matching one and entries without a company
    // string.
    companies = data->size();
    for (const Json& entry : *data) {
      const Json* company = member(entry, "company");
      std::string theirs = company && company->is_string() ? lower_case(company->get_ref<const std::string&>()) : "";
      // The match is a case-insensitive substring test in either direction, so "Acme" matches
      // "Acme Corp" and the reverse; an empty name never matches.
      bool matches = !ours.empty() && !theirs.empty() &&
                     (ours.find(theirs) != std::string::npos || theirs.find(ours) != std::string::npos);
      if (matches) {
        // When several entries match, the last one's mentions and rank are the ones kept.
        our_mentions = count_of(member(entry, "mentions"));
        our_rank = count_of(member(entry, "rank"));
      } else if (competitors.size() < 5) {
        competitors.push_back(entry);
      }
    }
  }
  return Json{{"ourMentions", our_mentions},
              {"ourRank", our_rank},
              {"score", share_percent(our_mentions, total)},
              {"topCompetitors", std::move(competitors)},
              {"totalCompanies", companies},
              {"totalMentions", total}};
}

}  // namespace vorna::service
