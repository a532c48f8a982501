// The real window under a heavy, misbehaving service: a hundred calls that the
// service reads and never answers, some file commands, then eight answers of
// nearly 16 MiB each, all through the real bridge, the real command table and
// the real service client against a real local HTTPS server.
#include <chrono>
#include <filesystem>
#include <string>

#include "app/commands.hpp"
#include "app/package.hpp"
#include "app/state.hpp"
#include "fixture.hpp"
#include "service/settings.hpp"
#include "support/env.hpp"
#include "support/files.hpp"
#include "support/scripted_server.hpp"

namespace vorna::shell::testing {
namespace {

using vorna::testing::ScriptedServer;

// A JSON array of zeros of nearly 16 MiB: "[0,0,…,0]".
const std::string& large_array() {
  static const std::string body = [] {
    constexpr std::size_t zeros = 8'336'000;
    std::string text = "[";
    text.reserve(2 * zeros + 1);
    for (std::size_t i = 0; i < zeros; ++i) text += i ? ",0" : "0";
    text += ']';
    return text;
  }();
  return body;
}

// The service: a poll with the code "hold" is read and never answered, one with
// "large" gets the large array; anything else is not found.
void serve(ScriptedServer::Connection& connection) {
  std::string head = connection.read_head();
  if (head.empty()) return;
  if (head.find("code=hold ") != std::string::npos) return connection.hold();
  const bool large = head.find("code=large ") != std::string::npos;
  const std::string& body = large ? large_array() : std::string(R"({"error":"Not found"})");
  connection.write(std::string("HTTP/1.1 ") + (large ? "200 OK" : "404 Not Found") +
                   "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                   "\r\nConnection: close\r\n\r\n");
  connection.write(body);
}

// The load as the page drives it (load.js, shared with the end-to-end test);
// answers what each kind of call got.
std::string load_script() {
  return vorna::testing::read_file(std::filesystem::path(VORNA_SOURCE_ROOT) / "desktop/tests/shell/gtk/load.js")
      .value_or("throw 'load.js is missing';");
}

TEST(Load, HeldCallsFailOnSilenceLargeAnswersArriveAndTheWindowStaysUp) {
  vorna::testing::TempHome home;
  ScriptedServer server(serve);
  // The silence limit, shortened for the test but still long: answers that come
  // ten seconds and more after their calls' messages are what brought the
  // window down (with 2 s it never failed). 64 of the held calls run at once,
  // the rest and the large ones wait their turn.
  const service::Settings settings{server.origin(), vorna::testing::TestPki::instance().ca_pem,
                                   std::chrono::seconds(12)};
  ChannelState channel;
  PendingDeepLinks links;
  const CommandContext context{package_info(), channel, links, settings};
  Builder builder;
  builder.invoke_handler([&context](App&, const std::string& name, const Json& args, Reply reply) {
    if (!dispatch_command(name, args, context, reply)) reply(fail(not_found_text(name)));
  });
  auto r = start(std::move(builder), test_context(make_assets({{"/index.html", plain_page}})));
  ASSERT_TRUE(r.shell);

  auto got = r.eval(load_script());
  ASSERT_TRUE(got) << got.error();
  const std::string held_text =
      "err error sending request for url (" + server.origin() + "/api/auth/device/poll?code=hold)";
  const std::string zeros = "zeros " + std::to_string((large_array().size() - 1) / 2);
  EXPECT_EQ((*got)["now"], "ok 0.5.4");
  EXPECT_EQ((*got)["files"], Json::parse(R"(["ok", "ok", "ok", "ok"])"));
  EXPECT_EQ((*got)["large"], Json(std::vector<std::string>(8, zeros)));
  EXPECT_EQ((*got)["held"], Json({{held_text, 100}}));
  EXPECT_EQ((*got)["during"], Json(std::vector<std::string>(3, "ok 0.5.4")));
  // The program is still there and answers.
  EXPECT_EQ(outcome(r, "__VORNA__.core.invoke('get_app_version')"), R"(ok "0.5.4")");
}

}  // namespace
}  // namespace vorna::shell::testing
