/*
 * Checks how `read` turns one key of the page's argument object into a typed value or into a
 * refusal text. `convert` picks a `read` instantiation from a type tag and folds each result into
 * JSON, so a single table of cases can hold accepted values and refusals side by side. Every case
 * reads key "k" for command "cmd", which is why every refusal text carries the same prefix.
 */
#include <gtest/gtest.h>

#include <variant>

#include "common/args.hpp"

namespace vorna::args {
namespace {

// One conversion: the argument object as the page sends it, the parameter type,
// and either the converted value (as JSON) or the full refusal text.
struct Case {
  const char* args;
  const char* type;
  // The alternative held decides which branch of the loop checks the case.
  std::variant<Json, std::string> want;  // Json = accepted value, string = refusal
};

Read<Json> convert(const Json& args, const std::string& type) {
  auto as_json = [](auto r) -> Read<Json> {
    if (!r) return std::unexpected(r.error());
    if constexpr (requires { r->has_value(); }) {
      if (!r->has_value()) return Json("<none>");
      return Json(**r);
    } else {
      return Json(*r);
    }
  };
  // Each tag fixes the C++ type read; for example "u16" with 70000 is refused as out of range
  // rather than truncated.
  if (type == "text") return as_json(read<std::string>(args, "k", "cmd"));
  if (type == "opt_text") return as_json(read<std::optional<std::string>>(args, "k", "cmd"));
  if (type == "u16") return as_json(read<std::uint16_t>(args, "k", "cmd"));
  if (type == "opt_u16") return as_json(read<std::optional<std::uint16_t>>(args, "k", "cmd"));
  if (type == "i64") return as_json(read<std::int64_t>(args, "k", "cmd"));
  if (type == "list") return as_json(read<std::vector<std::string>>(args, "k", "cmd"));
  // Any other tag, such as "any", reads the value as Json itself, so null and objects pass through
  // unchanged but an absent key is still refused.
  return read<Json>(args, "k", "cmd");
}

// Key lookup is case-sensitive: the `{"K":"x"}` case gets this same text.
const std::string missing = "invalid args `k` for command `cmd`: command cmd missing required key k";
// Every refusal except the missing-key one is this prefix followed by the converter's own reason.
std::string refused(const std::string& reason) { return "invalid args `k` for command `cmd`: " + reason; }

TEST(ArgumentConversion, AcceptsAndRefusesByExactType) {
  const Case cases[] = {
      {R"({"k":"x"})", "text", Json("x")},
      {R"({"k":""})", "text", Json("")},
      {R"({"k":5})", "text", refused("invalid type: integer `5`, expected a string")},
      {R"({"k":null})", "text", refused("invalid type: null, expected a string")},
      {R"({})", "text", missing},
      {R"({"K":"x"})", "text", missing},
      {R"({"k":"x","other":1})", "text", Json("x")},
      {R"({})", "opt_text", Json("<none>")},
      {R"({"k":null})", "opt_text", Json("<none>")},
      {R"({"k":"d"})", "opt_text", Json("d")},
      {R"({"k":false})", "opt_text", refused("invalid type: boolean `false`, expected a string")},
      {R"({"k":0})", "u16", Json(0)},
      {R"({"k":65535})", "u16", Json(65535)},
      {R"({"k":8787})", "u16", Json(8787)},
      {R"({"k":70000})", "u16", refused("invalid value: integer `70000`, expected u16")},
      {R"({"k":-1})", "u16", refused("invalid value: integer `-1`, expected u16")},
      {R"({"k":8787.5})", "u16", refused("invalid type: floating point `8787.5`, expected u16")},
      {R"({"k":12.0})", "u16", refused("invalid type: floating point `12.0`, expected u16")},
      {R"({"k":1e2})", "u16", refused("invalid type: floating point `100.0`, expected u16")},
      {R"({"k":"8787"})", "u16", refused("invalid type: string \"8787\", expected u16")},
      {R"({})", "u16", missing},
      {R"({"k":null})", "opt_u16", Json("<none>")},
      {R"({})", "opt_u16", Json("<none>")},
      {R"({"k":8790})", "opt_u16", Json(8790)},
      {R"({"k":65536})", "opt_u16", refused("invalid value: integer `65536`, expected u16")},
      {R"({"k":-4})", "i64", Json(-4)},
      {R"({"k":9223372036854775807})", "i64", Json(INT64_MAX)},
      {R"({"k":-9223372036854775808})", "i64", Json(INT64_MIN)},
      {R"({"k":9223372036854775808})", "i64", refused("invalid value: integer `9223372036854775808`, expected i64")},
      {R"({"k":1.5})", "i64", refused("invalid type: floating point `1.5`, expected i64")},
      {R"({"k":"12"})", "i64", refused("invalid type: string \"12\", expected i64")},
      {R"({"k":["a","b"]})", "list", Json({"a", "b"})},
      {R"({"k":[]})", "list", Json::array()},
      {R"({"k":"a"})", "list", refused("invalid type: string \"a\", expected a sequence")},
      {R"({"k":["a",1]})", "list", refused("invalid type: integer `1`, expected a string")},
      {R"({"k":null})", "any", Json(nullptr)},
      {R"({"k":{"b":1}})", "any", Json({{"b", 1}})},
      {R"({})", "any", missing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.args);
    Read<Json> got = convert(Json::parse(c.args), c.type);
    // On a mismatch, the assertion prints the refusal text or the accepted value, whichever was
    // not expected.
    if (std::holds_alternative<Json>(c.want)) {
      ASSERT_TRUE(got.has_value()) << got.error();
      EXPECT_EQ(*got, std::get<Json>(c.want));
    } else {
      ASSERT_FALSE(got.has_value()) << got->dump();
      EXPECT_EQ(got.error(), std::get<std::string>(c.want));
    }
  }
}

// An argument that is not an object reads as though every key were absent: a required read gets
// the missing-key text, and an optional read succeeds empty.
TEST(ArgumentConversion, NonObjectArgumentsMeanEveryKeyIsAbsent) {
  EXPECT_EQ(read<std::string>(Json::array(), "k", "cmd").error(), missing);
  EXPECT_FALSE(read<std::optional<std::string>>(Json(nullptr), "k", "cmd")->has_value());
}

}  // namespace
}  // namespace vorna::args
