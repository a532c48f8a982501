// The deep-link facility: which command lines give a start-up link, what it
// emits, and what the page's getCurrent answers.
#include "fixture.hpp"
#include "shell/events.hpp"

namespace vorna::shell::testing {
namespace {

// Just enough of an application for a facility's start.
class FakeApp : public App {
 public:
  // The argument list stands in for the process command line that the facility reads when it
  // starts.
  explicit FakeApp(std::vector<std::string> args) : args_(std::move(args)) {}
  const ApplicationContext& context() const override { return context_; }
  const std::vector<std::string>& args() const override { return args_; }
  const StateRegistry& states() const override { return states_; }
  Plugin* plugin(std::string_view) override { return nullptr; }
  EventBus& events() override { return events_; }
  // Each emitted event is stored with its payload, and the target window is ignored, so a test can
  // read exactly what the facility announced.
  void emit_event(std::string_view event, const Json& payload, std::optional<std::string>) override {
    emitted.push_back({std::string(event), payload});
  }
  Window* window(std::string_view) override { return nullptr; }
  // Jobs run at once on the calling thread, so anything the facility hands to the main thread has
  // already happened when initialize returns.
  void run_on_main(std::function<void()> job) override { job(); }

  std::vector<std::pair<std::string, Json>> emitted;

 private:
  ApplicationContext context_;
  std::vector<std::string> args_;
  StateRegistry states_;
  EventBus events_;
};

// Each case builds a fresh app and facility, so emitted holds only that start's events.
TEST(DeepLinkFacility, RecordsExactlyOneLinkOfAConfiguredScheme) {
  const Json config = {{"desktop", {{"schemes", {"vorna"}}}}};
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> recorded;
  };
  // Only a single argument of the configured scheme counts. Two links, flags, other schemes, a
  // scheme that merely starts with "vorna", and an unparsable URL all give nothing.
  const std::vector<Case> cases = {
      {{"vorna://generate-article?websiteId=w1&query=best+crm"}, {"vorna://generate-article?websiteId=w1&query=best+crm"}},
      // Serialised form: lower-case scheme, spaces and other characters encoded.
      {{"VORNA://Rewrite-Page?title=a b"}, {"vorna://Rewrite-Page?title=a%20b"}},
      {{"vorna:no-host"}, {"vorna:no-host"}},
      {{}, {}},
      {{"vorna://a", "vorna://b"}, {}},
      {{"--automation"}, {}},
      {{"mailto:someone@example.com"}, {}},
      {{"https://vorna.ai/x"}, {}},
      {{"vornax://generate-article"}, {}},
      {{"vorna://[oops"}, {}},
  };
  for (const Case& c : cases) {
    FakeApp app(c.args);
    DeepLinkPlugin facility;
    ASSERT_TRUE(facility.initialize(app, config));
    // The first argument is printed with a failure to name the case.
    EXPECT_EQ(facility.current(), c.recorded) << (c.args.empty() ? "" : c.args.front());
    if (c.recorded.empty()) {
      EXPECT_TRUE(app.emitted.empty());
    } else {
      ASSERT_EQ(app.emitted.size(), 1u);
      EXPECT_EQ(app.emitted[0].first, "deep-link://new-url");
      EXPECT_EQ(app.emitted[0].second, Json(c.recorded));
    }
  }
  // Without configured schemes nothing is ours.
  FakeApp app({"vorna://generate-article"});
  DeepLinkPlugin facility;
  // A null configuration has no schemes list, so even a well-formed vorna link is not taken.
  ASSERT_TRUE(facility.initialize(app, nullptr));
  EXPECT_TRUE(facility.current().empty());
}

TEST(DeepLinkFacility, PageGetsTheStartUpLink) {
  // The mixed-case scheme checks that the page sees the serialised form, and the fragment checks
  // that "#top" is kept.
  auto r = start(Builder(), test_context(make_assets({{"/index.html", plain_page}})), {"Vorna://generate-article?x=1#top"});
  ASSERT_TRUE(r.shell);
  // The page helper and the raw plugin command must give the same list.
  EXPECT_EQ(outcome(r, "__VORNA__.deepLink.getCurrent()"), R"(ok ["vorna://generate-article?x=1#top"])");
  EXPECT_EQ(outcome(r, "__VORNA__.core.invoke('plugin:deep-link|get_current', {})"),
            R"(ok ["vorna://generate-article?x=1#top"])");
}

}  // namespace
}  // namespace vorna::shell::testing
