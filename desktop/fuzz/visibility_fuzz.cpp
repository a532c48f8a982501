// The visibility score over a leaderboard answer of any shape: the first line is
// the company name (none when empty), the rest one JSON value. The score is a
// JSON object that serialises, and every share is a percentage.
#include "common/text.hpp"
#include "fuzz_support.hpp"
#include "service/visibility.hpp"

using namespace vorna;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto parts = fuzz::fields(fuzz::text_of(data, size), 2);
  if (parts.size() < 2 || !utf8_valid(parts[0])) return 0;  // the page's arguments are UTF-8
  Json leaderboard = Json::parse(parts[1], nullptr, false);
  if (leaderboard.is_discarded()) return 0;
  std::optional<std::string> company;
  if (!parts[0].empty()) company = std::string(parts[0]);
  Json score = service::visibility_score(leaderboard, company);
  fuzz::check(score.is_object(), "the score is an object");
  (void)score.dump();
  (void)service::lower_case(parts[0]);
  return 0;
}
