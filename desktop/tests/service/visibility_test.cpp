/*
 * Checks the visibility scoring helpers against fixed inputs and exact expected outputs.
 * share_percent turns a count and a total into a rounded percentage, lower_case applies full
 * Unicode lower-casing, and count_of reads a JSON value as a count only when it is a plain
 * unsigned integer. visibility_score combines them: it matches our company name against each
 * leaderboard entry and reports our counts, the score, the totals and the unmatched entries as
 * competitors, compared through the dump text.
 */
#include <gtest/gtest.h>

#include "service/visibility.hpp"

namespace vorna::service {
namespace {

TEST(VisibilityScore, ShareIsTheQuotientTimesHundredRoundedHalfAway) {
  struct Case {
    std::uint64_t ours, total, score;
  };
  // Used to confirm that the largest count over a total of one still gives the largest value and
  // does not wrap.
  const std::uint64_t max = UINT64_MAX;
  const Case cases[] = {
      {1, 8, 13}, {1, 200, 1}, {5, 8, 63}, {1, 3, 33},    {2, 3, 67},      {29, 200, 14}, {300, 100, 300},
      {7, 0, 0},  {0, 0, 0},   {0, 9, 0},  {max, 1, max}, {max, max, 100}, {1, 400, 0},   {1, 200 - 1, 1},
  };
  // Worked cases: 1 of 8 is 12.5 and rounds up to 13, 5 of 8 is 62.5 and rounds up to 63, and 1 of
  // 400 is 0.25 and rounds to 0. The 29 of 200 case shows the quotient is taken first: 0.145 has
  // no exact binary form, so times a hundred it falls just below 14.5 and gives 14. A zero total
  // gives 0, and 300 of 100 stays 300 with no cap.
  for (const Case& c : cases) EXPECT_EQ(share_percent(c.ours, c.total), c.score) << c.ours << " of " << c.total;
}

TEST(VisibilityScore, LowerCasingIsUnicodesDefaultFullMapping) {
  EXPECT_EQ(lower_case("ACME Ünïcode"), "acme ünïcode");
  EXPECT_EQ(lower_case("\u0130stanbul"), "i\u0307stanbul");
  EXPECT_EQ(lower_case("ΟΔΟΣ ΣΑΣ"), "οδος σας");  // final sigma at word ends only
  // A lone capital sigma has no letter before it, so it takes the ordinary small form rather than
  // the final one.
  EXPECT_EQ(lower_case("Σ"), "σ");
}

TEST(VisibilityScore, CountsOnlyPlainUnsignedIntegers) {
  // Floats, exponents, negatives, quoted numbers, other types and one past the 64-bit maximum must
  // all count as zero.
  for (const char* text : {"12.0", "1e2", "-5", "\"12\"", "null", "true", "18446744073709551616", "[1]"}) {
    Json value = Json::parse(text);
    EXPECT_EQ(count_of(&value), 0u) << text;
  }
  Json max = Json::parse("18446744073709551615");
  EXPECT_EQ(count_of(&max), UINT64_MAX);
  EXPECT_EQ(count_of(nullptr), 0u);
}

// Builds one leaderboard row with integer counts, which count_of accepts.
Json entry(const char* company, int mentions, int rank) {
  return Json{{"company", company}, {"mentions", mentions}, {"rank", rank}};
}

TEST(VisibilityScore, FromLeaderboardsOfAnyShape) {
  const Json eight = Json{{"data",
                           {entry("Alpha", 50, 1), entry("Beta", 40, 2), entry("Acme Inc", 8, 3), entry("Gamma", 7, 4),
                            entry("Delta", 6, 5), entry("Epsilon", 5, 6), entry("Zeta", 4, 7), entry("Eta", 3, 8)}},
                          {"meta", {{"totalMentions", 64}, {"other", 1}}}};
  struct Case {
    const char* what;
    Json leaderboard;
    std::optional<std::string> company;
    std::string expected;
  };
  // Names match when either lower-cased name contains the other. The matched entry supplies
  // ourMentions and ourRank and is left out of topCompetitors, which keeps at most five of the
  // rest in order. In the first case, seven rows remain and five are kept, and 8 of 64 scores 13.
  const Case cases[] = {
      {"contained after lower-casing", eight, "ACME",
       R"({"ourMentions":8,"ourRank":3,"score":13,"topCompetitors":[{"company":"Alpha","mentions":50,"rank":1},{"company":"Beta","mentions":40,"rank":2},{"company":"Gamma","mentions":7,"rank":4},{"company":"Delta","mentions":6,"rank":5},{"company":"Epsilon","mentions":5,"rank":6}],"totalCompanies":8,"totalMentions":64})"},
      {"our name contains theirs", Json{{"data", {entry("acme", 2, 1)}}, {"meta", {{"totalMentions", 8}}}},
       "Acme Incorporated",
       R"({"ourMentions":2,"ourRank":1,"score":25,"topCompetitors":[],"totalCompanies":1,"totalMentions":8})"},
      {"no name matches nothing", Json{{"data", {entry("", 1, 1), entry("X", 2, 2)}}, {"meta", {{"totalMentions", 3}}}},
       std::nullopt,
       R"({"ourMentions":0,"ourRank":0,"score":0,"topCompetitors":[{"company":"","mentions":1,"rank":1},{"company":"X","mentions":2,"rank":2}],"totalCompanies":2,"totalMentions":3})"},
      {"empty name matches nothing", Json{{"data", {entry("X", 2, 2)}}}, "",
       R"({"ourMentions":0,"ourRank":0,"score":0,"topCompetitors":[{"company":"X","mentions":2,"rank":2}],"totalCompanies":1,"totalMentions":0})"},
      {"later match wins, even without counts",
       Json::parse(
           R"({"data":[{"company":"Acme","mentions":5,"rank":1},{"company":"ACME Corp","rank":"2"}],"meta":{"totalMentions":10}})"),
       "acme", R"({"ourMentions":0,"ourRank":0,"score":0,"topCompetitors":[],"totalCompanies":2,"totalMentions":10})"},
      {"odd entries stay unmatched and whole",
       Json::parse(
           R"({"data":[7,null,{"company":12,"z":{"b":1,"a":2}},{"name":"Acme"},"Acme"],"meta":{"totalMentions":-5}})"),
       "Acme",
       R"({"ourMentions":0,"ourRank":0,"score":0,"topCompetitors":[7,null,{"company":12,"z":{"a":2,"b":1}},{"name":"Acme"},"Acme"],"totalCompanies":5,"totalMentions":0})"},
      {"counts written otherwise are 0",
       Json::parse(R"({"data":[{"company":"Acme","mentions":12.0,"rank":1e0}],"meta":{"totalMentions":"12"}})"), "Acme",
       R"({"ourMentions":0,"ourRank":0,"score":0,"topCompetitors":[],"totalCompanies":1,"totalMentions":0})"},
      {"more of ours than the total",
       Json::parse(R"({"data":[{"company":"Acme","mentions":300}],"meta":{"totalMentions":100}})"), "Acme",
       R"({"ourMentions":300,"ourRank":0,"score":300,"topCompetitors":[],"totalCompanies":1,"totalMentions":100})"},
      {"data an object", Json::parse(R"({"data":{"company":"Acme"},"meta":[1]})"), "Acme",
       R"({"ourMentions":0,"ourRank":0,"score":0,"topCompetitors":[],"totalCompanies":0,"totalMentions":0})"},
      {"an error answer", Json::parse(R"({"error":"Unauthorized"})"), "Acme",
       R"({"ourMentions":0,"ourRank":0,"score":0,"topCompetitors":[],"totalCompanies":0,"totalMentions":0})"},
      {"not an object", Json::parse(R"([{"company":"Acme"}])"), "Acme",
       R"({"ourMentions":0,"ourRank":0,"score":0,"topCompetitors":[],"totalCompanies":0,"totalMentions":0})"},
      {"dotted capital I", Json::parse(R"({"data":[{"company":"i̇zmir ltd","mentions":1}],"meta":{"totalMentions":2}})"),
       "\u0130ZMIR",
       R"({"ourMentions":1,"ourRank":0,"score":50,"topCompetitors":[],"totalCompanies":1,"totalMentions":2})"},
      {"final sigma", Json::parse(R"({"data":[{"company":"Σοφοσ","mentions":1}],"meta":{"totalMentions":1}})"), "ΣΟΦΟΣ",
       R"({"ourMentions":0,"ourRank":0,"score":0,"topCompetitors":[{"company":"Σοφοσ","mentions":1}],"totalCompanies":1,"totalMentions":1})"},
  };
  // Comparing dump text also fixes key order: the odd-entries case shows keys listed sorted, with
  // a before b. A negative or quoted totalMentions, and a data value that is not an array, all
  // read as zero.
  for (const Case& c : cases) EXPECT_EQ(visibility_score(c.leaderboard, c.company).dump(), c.expected) << c.what;
}

}  // namespace
}  // namespace vorna::service
