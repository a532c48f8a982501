// The deep-link facility: which command lines give a start-up link, what it
// emits, and what the page's getCurrent answers.
#include "app/commands.hpp"
#include "app/package.hpp"
#include "app/run.hpp"
#include "app/state.hpp"
#include "fixture.hpp"
#include "service/settings.hpp"
#include "shell/events.hpp"

namespace vorna::shell::testing {
namespace {

// Just enough of an application for a facility's start.
class FakeApp : public App {
 public:
  explicit FakeApp(std::vector<std::string> args) : args_(std::move(args)) {}
  const ApplicationContext& context() const override { return context_; }
  const std::vector<std::string>& args() const override { return args_; }
  const StateRegistry& states() const override { return states_; }
  Plugin* plugin(std::string_view) override { return nullptr; }
  EventBus& events() override { return events_; }
  void emit_event(std::string_view event, const Json& payload, std::optional<std::string>) override {
    emitted.push_back({std::string(event), payload});
  }
  Window* window(std::string_view) override { return nullptr; }
  void run_on_main(std::function<void()> job) override { job(); }

  std::vector<std::pair<std::string, Json>> emitted;

 private:
  ApplicationContext context_;
  std::vector<std::string> args_;
  StateRegistry states_;
  EventBus events_;
};

TEST(StartupLink, OnlyOneArgumentOfAConfiguredScheme) {
  const std::vector<std::string> schemes = {"vorna"};
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> link;
  };
  const Case cases[] = {
      {{}, std::nullopt},
      {{"vorna://generate-article?websiteId=w1&query=best+crm"},
       "vorna://generate-article?websiteId=w1&query=best+crm"},
      // The facility hands over the serialised form: lower-case scheme, blanks and
      // other characters outside the URL code points encoded.
      {{"VORNA://Rewrite-Page/a b?q=x y\"z"}, "vorna://Rewrite-Page/a%20b?q=x%20y%22z"},
      // The facility's rule is only the scheme; intake judges the host later.
      {{"vorna:generate-article"}, "vorna:generate-article"},
      {{"vorna://a", "vorna://b"}, std::nullopt},
      {{"vorna://a", "--verbose"}, std::nullopt},
      {{"--automation"}, std::nullopt},
      {{"https://vorna.ai/"}, std::nullopt},
      {{"mailto:a@b"}, std::nullopt},
      {{"vornax://generate-article"}, std::nullopt},
      {{"vorna://a b"}, std::nullopt},
      {{"vorna://[oops"}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    EXPECT_EQ(startup_link(c.args, schemes), c.link);
  }
  EXPECT_EQ(startup_link({"vorna://a"}, {}), std::nullopt);
}

TEST(DeepLinkFacility, RecordsAndAnnouncesTheStartUpLink) {
  const Json config = {{"desktop", {{"schemes", {"vorna"}}}}};
  {
    FakeApp app({"VORNA://Rewrite-Page?title=a b"});
    DeepLinkPlugin facility;
    ASSERT_TRUE(facility.initialize(app, config));
    EXPECT_EQ(facility.current(), std::vector<std::string>{"vorna://Rewrite-Page?title=a%20b"});
    ASSERT_EQ(app.emitted.size(), 1u);
    EXPECT_EQ(app.emitted[0].first, "deep-link://new-url");
    EXPECT_EQ(app.emitted[0].second, Json::array({"vorna://Rewrite-Page?title=a%20b"}));
  }
  // A command line that gives no link records and emits nothing; without
  // configured schemes no link is ours.
  for (const auto& [args, cfg] : std::vector<std::pair<std::vector<std::string>, Json>>{
           {{"vorna://a", "vorna://b"}, config}, {{"vorna://generate-article"}, nullptr}}) {
    FakeApp app(args);
    DeepLinkPlugin facility;
    ASSERT_TRUE(facility.initialize(app, cfg));
    EXPECT_TRUE(facility.current().empty());
    EXPECT_TRUE(app.emitted.empty());
  }
}

TEST(DeepLinkFacility, PageGetsTheStartUpLink) {
  auto r =
      start(Builder(), test_context(make_assets({{"/index.html", plain_page}})), {"Vorna://generate-article?x=1#top"});
  ASSERT_TRUE(r.shell);
  EXPECT_EQ(outcome(r, "__VORNA__.deepLink.getCurrent()"), R"(ok ["vorna://generate-article?x=1#top"])");
  EXPECT_EQ(outcome(r, "__VORNA__.core.invoke('plugin:deep-link|get_current', {})"),
            R"(ok ["vorna://generate-article?x=1#top"])");
}

// The program's setup hook and its deep-link queue behind a real window: what page
// script emits as "deep-link://new-url" reaches intake as a later link does.
Builder intake_builder() {
  Builder builder;
  builder.manage(std::make_unique<ChannelState>());
  builder.manage(std::make_unique<PendingDeepLinks>());
  builder.setup(setup_app);
  builder.invoke_handler([](App& app, const std::string& name, const Json& args, Reply reply) {
    // Immediate commands answer before dispatch returns, so a context on the stack will do.
    const CommandContext context{package_info(), app.state<ChannelState>(), app.state<PendingDeepLinks>(),
                                 service::default_settings()};
    if (!dispatch_command(name, args, context, reply)) reply(fail(not_found_text(name)));
  });
  return builder;
}

TEST(DeepLinkFacility, PageReportWithAMalformedUrlIsDroppedWhole) {
  auto r = start(intake_builder(), test_context(make_assets({{"/index.html", plain_page}})));
  ASSERT_TRUE(r.shell);
  // A malformed http URL beside a valid vorna link queues and signals nothing,
  // like a malformed URL of any other scheme. Each report is followed by a valid
  // one, which is queued and signalled once.
  const std::string script = R"((async () => {
      const api = window.__VORNA__;
      let signals = 0;
      let wake = () => {};
      await api.event.listen('deep-link-signal', () => { ++signals; wake(); });
      const malformed = ['http://[bad', 'https://exa mple.com', 'http://', 'https://a:99999/'];
      for (const url of malformed) {
        await api.event.emit('deep-link://new-url', ['vorna://ok?x=1', url]);
        await api.event.emit('deep-link://new-url', ['vorna://after?m=' + encodeURIComponent(url)]);
      }
      while (signals < malformed.length) await new Promise((resolve) => { wake = resolve; });
      const queued = await api.core.invoke('take_pending_deep_links');
      return {signals, queued: queued.map((p) => p.action + ' ' + (p.params.m || ''))};
    })())";
  EXPECT_EQ(outcome(r, script),
            R"(ok {"signals":4,"queued":["after http://[bad","after https://exa mple.com","after http://",)"
            R"("after https://a:99999/"]})");
}

}  // namespace
}  // namespace vorna::shell::testing
