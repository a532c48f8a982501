#pragma once
// The visibility score: a company's standing in the service's prompt leaderboard.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.hpp"

namespace vorna::service {

// Unicode default full lower-casing, the same in every locale (final sigma by context).
std::string lower_case(std::string_view text);

// A count as the leaderboard gives it: a JSON unsigned integer written with digits
// alone; anything else is 0.
std::uint64_t count_of(const Json* value);

// ours / total * 100, the quotient formed first, rounded half away from zero,
// saturating; 0 when total is 0.
std::uint64_t share_percent(std::uint64_t ours, std::uint64_t total);

// The VisibilityScore object for `company_name` from a leaderboard answer of any shape.
Json visibility_score(const Json& leaderboard, const std::optional<std::string>& company_name);

}  // namespace vorna::service
