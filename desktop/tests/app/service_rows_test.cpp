// The service commands as the page reaches them: through the command table,
// against a local HTTPS service.
#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "app/commands.hpp"
#include "app/package.hpp"
#include "product/key_file.hpp"
#include "support/local_service.hpp"
#include "support/scripted_server.hpp"

namespace {

using vorna::Json;
using vorna::testing::Answer;
using vorna::testing::LocalService;
using vorna::testing::Received;
using vorna::testing::TempHome;

// SetUp runs after the members are built, so the key is saved under TempHome's directory. Every
// authorized request then carries "Bearer rows-key".
class ServiceRows : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(vorna::product::save_api_key("rows-key")); }

  // Dispatches a call and waits for its answer: "ok <json>" or "err <text>".
  std::string call(const std::string& name, const std::string& args) {
    auto answer = std::make_shared<std::promise<vorna::AnswerResult>>();
    auto future = answer->get_future();
    // For an unknown name no callback fires, so the method returns "unknown" without waiting.
    bool handled = vorna::dispatch_command(name, Json::parse(args), ctx,
                                           [answer](vorna::AnswerResult r) { answer->set_value(std::move(r)); });
    if (!handled) return "unknown";
    return text_of(future.get());
  }

  static std::string text_of(const vorna::AnswerResult& r) {
    // A success renders as "ok" plus compact JSON, so a whole answer compares as one string.
    return r ? "ok " + vorna::json_text_of(*r) : "err " + r.error();
  }

  TempHome home;
  LocalService service;
  // The settings trust the test CA, so HTTPS to the local service verifies.
  vorna::service::Settings settings{service.origin(), vorna::testing::TestPki::instance().ca_pem};
  vorna::ChannelState channel;
  vorna::PendingDeepLinks links;
  vorna::CommandContext ctx{vorna::package_info(), channel, links, settings};
};

// For each call the test checks: exactly one new request, its method and target, its body, the
// Authorization header, and that Content-Type appears only when there is a body.
TEST_F(ServiceRows, EachCommandSendsItsRequest) {
  struct Case {
    std::string name, args, request, body;  // request: "METHOD target"
    bool authorized = true;
  };
  // Ids are percent-encoded as path segments: "w/1?x" becomes w%2F1%3Fx and "a#b c" becomes
  // a%23b%20c.
  const std::string w = R"("websiteId":"w/1?x")", a = R"("articleId":"a#b c")";
  // Device and update calls go without a key. check_for_updates ignores "app" and sends the
  // package version. Bodies are re-serialised with sorted keys while arrays keep their order. A
  // null status is left out, but "" is sent as empty. An empty websiteId leaves "//".
  // 9007199254740993 (above 2^53) survives digit for digit, and a null body is sent as "null".
  const Case cases[] = {
      {"create_device_code", "{}", "POST /api/auth/device", "", false},
      {"poll_device_code", R"({"code":"AB&C #+ D"})", "GET /api/auth/device/poll?code=AB%26C%20%23%2B%20D", "", false},
      {"check_for_updates", R"({"app":"x"})", "GET /api/desktop/latest?current=0.5.4", "", false},
      {"get_account_info", "{}", "GET /api/v1/account", ""},
      {"list_websites", "{}", "GET /api/v1/websites", ""},
      {"create_website", R"({"url":"https://e.com","name":"N","competitors":[]})", "POST /api/v1/websites",
       R"({"competitors":[],"name":"N","url":"https://e.com"})"},
      {"create_website", R"({"url":"u","name":"Ä","competitors":["b","a"]})", "POST /api/v1/websites",
       R"({"competitors":["b","a"],"name":"Ä","url":"u"})"},
      {"get_brand_context_from_api", "{" + w + "}", "GET /api/v1/websites/w%2F1%3Fx/brand-context", ""},
      {"list_articles", "{" + w + "}", "GET /api/v1/websites/w%2F1%3Fx/articles?pageSize=20", ""},
      {"list_articles", R"({"websiteId":"w","status":null})", "GET /api/v1/websites/w/articles?pageSize=20", ""},
      {"list_articles", R"({"websiteId":"w","status":""})", "GET /api/v1/websites/w/articles?pageSize=20&status=", ""},
      {"list_articles", R"({"websiteId":"w","status":"a&b=c"})",
       "GET /api/v1/websites/w/articles?pageSize=20&status=a%26b%3Dc", ""},
      {"get_article", "{" + w + "," + a + "}", "GET /api/v1/websites/w%2F1%3Fx/articles/a%23b%20c", ""},
      {"update_article", R"({"websiteId":"w","articleId":"a","body":{"z":1,"a":{"y":2,"b":"é"}}})",
       "PATCH /api/v1/websites/w/articles/a", R"({"a":{"b":"é","y":2},"z":1})"},
      {"update_article", R"({"websiteId":"w","articleId":"a","body":null})", "PATCH /api/v1/websites/w/articles/a",
       "null"},
      {"publish_article", R"({"websiteId":"w","articleId":"a","url":"https://e.com/p?q=1"})",
       "PATCH /api/v1/websites/w/articles/a", R"({"publishedUrl":"https://e.com/p?q=1","status":"published"})"},
      {"list_comments", R"({"websiteId":"","articleId":"a"})", "GET /api/v1/websites//articles/a/comments", ""},
      {"post_comment",
       R"({"websiteId":"w","articleId":"a","selectedText":"Some text","startOffset":-4,"endOffset":9007199254740993,"comment":""})",
       "POST /api/v1/websites/w/articles/a/comments",
       R"({"comment":"","endOffset":9007199254740993,"selectedText":"Some text","startOffset":-4})"},
      {"resolve_comment", R"({"websiteId":"w","articleId":"a","commentId":"c 1"})",
       "PATCH /api/v1/websites/w/articles/a/comments", R"({"commentId":"c 1","resolved":true})"},
      {"get_opportunities", "{" + w + "}", "GET /api/v1/websites/w%2F1%3Fx/opportunities", ""},
      {"get_visibility_score", R"({"websiteId":"w"})", "GET /api/v1/websites/w/prompts/leaderboard?lastDays=30", ""},
  };
  for (const Case& c : cases) {
    std::size_t before = service.received().size();
    std::string answer = call(c.name, c.args);
    // get_visibility_score answers a computed summary rather than the raw body, all zeros for the
    // default answer.
    if (c.name == "get_visibility_score") {
      EXPECT_EQ(
          answer,
          R"(ok {"ourMentions":0,"ourRank":0,"score":0,"topCompetitors":[],"totalCompanies":0,"totalMentions":0})");
    } else {
      EXPECT_EQ(answer, R"(ok {"ok":true})") << c.name << " " << c.args;
    }
    auto got = service.received();
    ASSERT_EQ(got.size(), before + 1) << c.name << " " << c.args;
    const Received& r = got.back();
    EXPECT_EQ(r.method + " " + r.target, c.request) << c.name << " " << c.args;
    EXPECT_EQ(r.body, c.body) << c.name << " " << c.args;
    // Unauthorized calls must send no Authorization header at all, not an empty one.
    EXPECT_EQ(r.header("Authorization"), c.authorized ? std::optional<std::string>("Bearer rows-key") : std::nullopt)
        << c.name;
    EXPECT_EQ(r.header("Content-Type").has_value(), !c.body.empty()) << c.name << " " << c.args;
  }
}

// Bad arguments are refused before any request, so the service receives nothing across all cases.
// starts_with allows detail after the prefix.
TEST_F(ServiceRows, RefusedArgumentsSendNothing) {
  struct Case {
    std::string name, args, error;
  };
  const Case cases[] = {
      {"save_api_key", "{}",
       "invalid args `key` for command `save_api_key`: command save_api_key missing required key key"},
      {"create_website", R"({"name":"n","url":"u","competitors":"a"})",
       "invalid args `competitors` for command `create_website`"},
      {"create_website", R"({"name":"n","url":"u","competitors":["a",1]})",
       "invalid args `competitors` for command `create_website`"},
      {"post_comment",
       R"({"websiteId":"w","articleId":"a","selectedText":"s","startOffset":1.5,"endOffset":2,"comment":"c"})",
       "invalid args `startOffset` for command `post_comment`"},
      {"post_comment", R"({"websiteId":"w","articleId":"a","selectedText":"s","startOffset":"1","endOffset":2})",
       "invalid args `startOffset` for command `post_comment`"},
      {"update_article", R"({"websiteId":"w","articleId":"a"})", "invalid args `body` for command `update_article`"},
      {"list_articles", R"({"websiteId":"w","status":3})", "invalid args `status` for command `list_articles`"},
      {"get_visibility_score", R"({"companyName":"Acme"})",
       "invalid args `websiteId` for command `get_visibility_score`"},
      {"poll_device_code", R"({"code":12})", "invalid args `code` for command `poll_device_code`"},
  };
  for (const Case& c : cases) EXPECT_TRUE(call(c.name, c.args).starts_with("err " + c.error)) << call(c.name, c.args);
  EXPECT_TRUE(service.received().empty());
}

TEST_F(ServiceRows, KeyAndScoreEndToEnd) {
  EXPECT_EQ(call("save_api_key", R"({"key":"second key"})"), "ok null");
  // The key is stored as a single api_key line in the config file, and the next request uses it.
  EXPECT_EQ(vorna::testing::read_file(home.config()), "api_key = \"second key\"\n");
  service.answer(Answer{
      200,
      R"({"data":[{"company":"Rival","mentions":20,"rank":1},{"company":"Acme Inc","mentions":1,"rank":2}],"meta":{"totalMentions":8}})"});
  // The "Acme Inc" row is taken as ours for companyName "ACME" and left out of topCompetitors.
  EXPECT_EQ(
      call("get_visibility_score", R"({"websiteId":"w","companyName":"ACME"})"),
      R"(ok {"ourMentions":1,"ourRank":2,"score":13,"topCompetitors":[{"company":"Rival","mentions":20,"rank":1}],"totalCompanies":2,"totalMentions":8})");
  EXPECT_EQ(service.received().back().header("Authorization"), "Bearer second key");
  service.answer(Answer{401, R"({"error":"Invalid API key"})"});
  // A 401 comes back to the page as a success carrying the service's body, not as an error.
  EXPECT_EQ(call("list_websites", "{}"), R"(ok {"error":"Invalid API key"})");
  EXPECT_EQ(call("save_api_key", R"({"key":""})"), "ok null");
  // With an empty key the call fails before sending. Only the score and list_websites calls
  // reached the service, hence 2.
  EXPECT_EQ(call("get_opportunities", R"({"websiteId":"w"})"), "err API key not found in config");
  EXPECT_EQ(service.received().size(), 2u);
}

// Requests a server holds cost no worker: with more of them held than there are
// workers, a file command still answers, and the held ones answer when the
// server goes away.
TEST_F(ServiceRows, HeldRequestsHoldUpNoOtherCommand) {
  constexpr int held = 16;
  vorna::testing::write_file(home.path() / ".claude" / "CLAUDE.md", "# notes\n");
  std::vector<std::future<vorna::AnswerResult>> answers;
  std::string origin;
  {
    // Each connection's request head is read and the connection held open without an answer.
    vorna::testing::ScriptedServer silent([](vorna::testing::ScriptedServer::Connection& c) {
      c.read_head();
      c.hold();
    });
    origin = silent.origin();
    vorna::service::Settings silent_settings{origin, vorna::testing::TestPki::instance().ca_pem};
    vorna::CommandContext silent_ctx{vorna::package_info(), channel, links, silent_settings};
    for (int i = 0; i < held; ++i) {
      auto answer = std::make_shared<std::promise<vorna::AnswerResult>>();
      answers.push_back(answer->get_future());
      ASSERT_TRUE(vorna::dispatch_command("list_websites", Json::object(), silent_ctx,
                                          [answer](vorna::AnswerResult r) { answer->set_value(std::move(r)); }));
    }
    // Waits up to 1200 × 50 ms = 60 s for all 16 heads, so every request is in flight before the
    // file command goes out.
    for (int i = 0; i < 1200 && silent.heads() < held; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(silent.heads(), held);

    auto file = std::make_shared<std::promise<vorna::AnswerResult>>();
    auto file_answer = file->get_future();
    // get_claude_md uses the normal ctx and reads the CLAUDE.md written under the temporary home.
    ASSERT_TRUE(vorna::dispatch_command("get_claude_md", Json::object(), ctx,
                                        [file](vorna::AnswerResult r) { file->set_value(std::move(r)); }));
    ASSERT_EQ(file_answer.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(text_of(file_answer.get()), R"(ok "# notes\n")");
    // While the server lives, no held answer is ready.
    for (auto& answer : answers) EXPECT_EQ(answer.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  }
  // Leaving the block destroys the server. Each held call then answers with a send error naming
  // its URL.
  for (auto& answer : answers) {
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(text_of(answer.get()), "err error sending request for url (" + origin + "/api/v1/websites)");
  }
}

}  // namespace
