/*
 * Tests deep-link parsing and intake. parse_deep_link turns a vorna URL into a payload of action,
 * params and url, or rejects it. handle_deep_link queues accepted text in PendingDeepLinks and
 * then asks the sink to signal and to show the window. take_pending_deep_links drains the queue,
 * oldest first, into an array of payloads, and on_new_deep_links feeds an event payload into the
 * same intake. RecordingSink notes the queue length at each sink call, so the order of queueing
 * against signalling shows in its steps.
 */
#include "app/deep_links.hpp"

#include "app/commands.hpp"
#include "app/package.hpp"
#include "shell/plugins.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using vorna::Json;
using vorna::PendingDeepLinks;

// Records what intake asked of the window, with the queue length at each step.
struct RecordingSink : vorna::DeepLinkSink {
  // Holds the queue by reference, so the queue must outlive the sink. Each step records the queue
  // size at the moment the sink is called.
  explicit RecordingSink(PendingDeepLinks& pending) : pending(pending) {}
  void emit_signal() override { steps.push_back("signal@" + std::to_string(pending.urls.size())); }
  void show_main_window() override { steps.push_back("show@" + std::to_string(pending.urls.size())); }
  PendingDeepLinks& pending;
  std::vector<std::string> steps;
};

TEST(ParseDeepLink, PayloadsOfAcceptedLinks) {
  struct Case {
    std::string text;
    std::string payload;  // compact JSON, keys in the order they are written
  };
  // The dump lists keys alphabetically ("query" before "websiteId"), and a later duplicate wins
  // ("a=1&a=2" gives "2"). "+" becomes a space, valid percent codes decode, and broken ones like
  // "%" or "%zz" stay literal. A key without "=" maps to "". In the last case the query sits
  // inside the fragment after "#", so params stay empty.
  const Case cases[] = {
      {"vorna://generate-article?websiteId=w1&query=best+crm",
       R"({"action":"generate-article","params":{"query":"best crm","websiteId":"w1"},)"
       R"("url":"vorna://generate-article?websiteId=w1&query=best+crm"})"},
      // The host keeps its letter case; the text is answered exactly as given.
      {"VORNA://Rewrite-Page?pageUrl=https%3A%2F%2Fex.com%2Fa&articleId=a1",
       R"({"action":"Rewrite-Page","params":{"articleId":"a1","pageUrl":"https://ex.com/a"},)"
       R"("url":"VORNA://Rewrite-Page?pageUrl=https%3A%2F%2Fex.com%2Fa&articleId=a1"})"},
      {"vorna://x?a=1&a=2", R"({"action":"x","params":{"a":"2"},"url":"vorna://x?a=1&a=2"})"},
      {"vorna://x?b=1&a=2", R"({"action":"x","params":{"a":"2","b":"1"},"url":"vorna://x?b=1&a=2"})"},
      {"vorna://x?x", R"({"action":"x","params":{"x":""},"url":"vorna://x?x"})"},
      {"vorna://x", R"({"action":"x","params":{},"url":"vorna://x"})"},
      {"vorna://x?&&", R"({"action":"x","params":{},"url":"vorna://x?&&"})"},
      {"vorna://x?t=%E2%9C%93&p=5%&q=%zz",
       R"({"action":"x","params":{"p":"5%","q":"%zz","t":"✓"},"url":"vorna://x?t=%E2%9C%93&p=5%&q=%zz"})"},
      // Path, fragment, user info and port play no part.
      {"vorna://generate-article/more?x=1#top",
       R"({"action":"generate-article","params":{"x":"1"},"url":"vorna://generate-article/more?x=1#top"})"},
      {"vorna://u:p@act:99/p#f?z=1", R"({"action":"act","params":{},"url":"vorna://u:p@act:99/p#f?z=1"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto payload = vorna::parse_deep_link(c.text);
    // The ASSERT guards the dereference on the next line.
    ASSERT_TRUE(payload.has_value());
    EXPECT_EQ(payload->dump(), c.payload);
  }
}

// Rejected inputs: any scheme other than vorna (the match ignores case, as "VORNA" parsed above),
// prefix near-misses, forms without a "//" authority, an empty host, a host with a space, and a
// port above 65535.
TEST(ParseDeepLink, RejectsOtherSchemesAndMissingHosts) {
  for (const char* text :
       {"", "not a url", "mailto:someone@example.com", "file:///etc/passwd", "https://vorna.ai/generate-article",
        "vornax://generate-article", "vorn://a", "vorna:generate-article", "vorna:/generate-article",
        "vorna:///generate-article", "vorna://", "vorna://?query=x", "vorna://a b/", "vorna://a:70000/"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(vorna::parse_deep_link(text).has_value());
  }
}

TEST(DeepLinkIntake, QueuesSignalsAndDrainsOldestFirst) {
  PendingDeepLinks pending;
  RecordingSink sink(pending);
  // A start-up link goes in as the facility serialises it.
  const auto first =
      vorna::shell::startup_link({"VORNA://Rewrite-Page?pageUrl=https%3A%2F%2Fex.com%2Fa&articleId=a1"}, {"vorna"});
  ASSERT_TRUE(first.has_value());
  vorna::handle_deep_link(*first, pending, sink);
  vorna::handle_deep_link("vorna:no-host", pending, sink);  // rejected: nothing happens
  vorna::handle_deep_link("vorna://generate-article?query=best+crm", pending, sink);

  // The link is queued before the signal; the window comes forward after it.
  EXPECT_EQ(sink.steps, (std::vector<std::string>{"signal@1", "show@1", "signal@2", "show@2"}));

  // The payloads come out in queue order. Their url field carries the serialised text, whereas
  // parse_deep_link alone echoes the raw text.
  const Json drained = vorna::take_pending_deep_links(pending);
  EXPECT_EQ(drained.dump(), R"([{"action":"Rewrite-Page","params":{"articleId":"a1","pageUrl":"https://ex.com/a"},)"
                            R"("url":"vorna://Rewrite-Page?pageUrl=https%3A%2F%2Fex.com%2Fa&articleId=a1"},)"
                            R"({"action":"generate-article","params":{"query":"best crm"},)"
                            R"("url":"vorna://generate-article?query=best+crm"}])");
  // Draining empties the queue, and a second drain gives an empty array, not null.
  EXPECT_TRUE(pending.urls.empty());
  EXPECT_EQ(vorna::take_pending_deep_links(pending), Json::array());
}

// Even an empty queue drains to a JSON array rather than null.
TEST(DeepLinkIntake, DrainOfAnEmptyQueueIsAnEmptyArray) {
  PendingDeepLinks pending;
  const Json drained = vorna::take_pending_deep_links(pending);
  EXPECT_TRUE(drained.is_array());
  EXPECT_TRUE(drained.empty());
}

TEST(DeepLinkIntake, CommandTableDrainsTheSharedQueue) {
  PendingDeepLinks pending;
  vorna::ChannelState channel;
  const vorna::service::Settings settings{"https://127.0.0.1:1", ""};
  // The context holds the queue by reference, so the command drains the very PendingDeepLinks
  // filled below.
  const vorna::CommandContext ctx{vorna::package_info(), channel, pending, settings};
  pending.urls = {"vorna://a?x=1", "vorna://b"};

  std::optional<vorna::AnswerResult> answer;
  // Page arguments are ignored; the queue comes from the context.
  ASSERT_TRUE(vorna::dispatch_command("take_pending_deep_links", Json{{"state", "x"}}, ctx,
                                      [&](vorna::AnswerResult r) { answer = std::move(r); }));
  ASSERT_TRUE(answer.has_value()) << "an immediate command answers before dispatch returns";
  // The outer optional means an answer arrived; the inner check means it is a success rather than
  // an error text.
  ASSERT_TRUE(answer->has_value());
  EXPECT_EQ(vorna::json_text_of(**answer), R"([{"action":"a","params":{"x":"1"},"url":"vorna://a?x=1"},)"
                                           R"({"action":"b","params":{},"url":"vorna://b"}])");
  EXPECT_TRUE(pending.urls.empty());
}

// Only an array of strings is taken. If any element fails to parse as a URL, or is not a string,
// the whole array is dropped. The rest are serialised (a space becomes %20, the scheme is
// lowercased) and each goes through intake, which skips non-vorna links.
TEST(DeepLinkIntake, NewUrlEventPayloads) {
  struct Case {
    std::string name;
    Json payload;
    std::vector<std::string> queued;
  };
  const Case cases[] = {
      {"array of links, in order, serialised",
       Json::array({"vorna://b?q=x y", "VORNA://a"}),
       {"vorna://b?q=x%20y", "vorna://a"}},
      {"links intake turns away are skipped, the rest handled",
       Json::array({"mailto:a@b", "vorna:no-host", "HTTPS://Vorna.ai:443/x", "file:///etc", "vorna://ok"}),
       {"vorna://ok"}},
      // A URL of a special scheme that does not parse is as malformed as any other.
      {"a malformed http URL drops the whole array", Json::array({"vorna://ok?x=1", "http://[bad"}), {}},
      {"a host with a space drops the whole array", Json::array({"vorna://ok", "https://exa mple.com"}), {}},
      {"an http URL without a host drops the whole array", Json::array({"http://", "vorna://ok"}), {}},
      {"a port out of range drops the whole array", Json::array({"vorna://ok", "https://a:99999/"}), {}},
      {"a refused IDNA host drops the whole array", Json::array({"vorna://ok", "http://a\u200Db.com/"}), {}},
      {"a single string is dropped", Json("vorna://a"), {}},
      {"one element that is not a URL drops the whole array", Json::array({"vorna://a", "not a url"}), {}},
      {"one element that is not a string drops the whole array", Json::array({"vorna://a", 7}), {}},
      {"an object is dropped", Json{{"url", "vorna://a"}}, {}},
      {"null is dropped", Json(), {}},
      {"an empty array does nothing", Json::array(), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PendingDeepLinks pending;
    RecordingSink sink(pending);
    // A fresh queue and sink for each case keep counts from carrying over.
    vorna::on_new_deep_links(c.payload, pending, sink);
    EXPECT_EQ(pending.urls, c.queued);
    // Each queued link costs two sink steps, signal and show; skipped links cost none.
    EXPECT_EQ(sink.steps.size(), 2 * c.queued.size());
  }
}

}  // namespace
