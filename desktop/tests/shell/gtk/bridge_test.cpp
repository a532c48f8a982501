// Page calls through the real bridge of a real web view: answers now and later,
// rejections, the access gate, plugins and events.
#include <thread>

#include "app/commands.hpp"
#include "app/package.hpp"
#include "app/state.hpp"
#include "common/runtime.hpp"
#include "fixture.hpp"
#include "service/settings.hpp"

namespace vorna::shell::testing {
namespace {

// The application's command table behind the bridge, as start-up installs it,
// plus a few test commands.
Builder app_builder(std::shared_ptr<std::atomic<int>> handled = std::make_shared<std::atomic<int>>(0)) {
  Builder builder;
  builder.manage(std::make_unique<ChannelState>());
  builder.manage(std::make_unique<PendingDeepLinks>());
  builder.invoke_handler([handled](App& app, const std::string& name, const Json& args, Reply reply) {
    ++*handled;
    if (name == "test_echo") return reply(args);
    if (name == "test_later") {
      // Answered from a worker thread after the handler has returned.
      Runtime::instance().post([args, reply] { reply(Json{{"late", args}}); });
      return;
    }
    if (name == "test_text") {
      // Answered as a service answer is: text written out on a worker.
      Runtime::instance().post([args, reply] { reply(*rewrite_json(args.value("text", std::string()), 128)); });
      return;
    }
    if (name == "test_large") {
      Runtime::instance().post([reply] {
        std::string items = "0,";
        while (items.size() < (std::size_t{16} << 20)) items += items;
        items.resize((std::size_t{16} << 20) - 4);
        reply(*rewrite_json("[" + items + "0]", 128));
      });
      return;
    }
    if (name == "test_fail") return reply(fail("it broke: " + args.value("why", std::string())));
    if (name == "test_throw") throw std::runtime_error("boom");
    static const CommandContext context{package_info(), app.state<ChannelState>(), app.state<PendingDeepLinks>(),
                                        service::default_settings()};
    if (!dispatch_command(name, args, context, reply)) reply(fail(not_found_text(name)));
  });
  return builder;
}

// The bridge on a plain page, the command table behind it; `handled` counts the
// calls that reached the application's command handler.
Running start_plain(std::shared_ptr<std::atomic<int>> handled = std::make_shared<std::atomic<int>>(0)) {
  return start(app_builder(std::move(handled)), test_context(make_assets({{"/index.html", plain_page}})));
}

// A page call and the outcome it must have.
struct Case {
  const char* call;
  const char* expected;
};

TEST(Bridge, AnswersAtOnceLaterAndWithRejections) {
  auto r = start_plain();
  ASSERT_TRUE(r.shell);
  const Case cases[] = {
      // Arguments travel as JSON text and come back unchanged.
      {R"(__VORNA__.core.invoke('test_echo', {b: [1, 2.5, null], a: 'é ✓ "q"'}))",
       R"(ok {"a":"é ✓ \"q\"","b":[1,2.5,null]})"},
      {"__VORNA__.core.invoke('test_later', {n: 7})", R"(ok {"late":{"n":7}})"},
      {"__VORNA__.core.invoke('test_fail', {why: 'no disk'})", "err it broke: no disk"},
      {"__VORNA__.core.invoke('test_throw')", "err command failed: boom"},
      // The process lives on after a throwing command: the real table still answers.
      {"__VORNA__.core.invoke('get_app_version')", R"(ok "0.5.4")"},
      {"__VORNA__.core.invoke('get_app_versio')", "err Command get_app_versio not found"},
      {"__VORNA__.core.invoke('check_channel_ready', {port: 70000})",
       "err invalid args `port` for command `check_channel_ready`: "},
  };
  for (const Case& c : cases) {
    std::string got = outcome(r, c.call);
    EXPECT_TRUE(got.starts_with(c.expected)) << c.call << "\n got: " << got;
  }
}

// An answer written out as text reaches the page as its value. A task's answer
// is written out on the thread that answers, never on the main thread, which
// only stores it for the page; an immediate command's answer is written there.
TEST(Bridge, AnswersWrittenAsTextReachThePageAsValues) {
  auto r = start_plain();
  ASSERT_TRUE(r.shell);
  const std::size_t before = gtk::testing::answers_written_on_main_thread(*r.shell);
  struct Answered {
    const char* call;
    std::string expected;
  };
  const Answered tasks[] = {
      {R"(__VORNA__.core.invoke('test_text', {text: '{"b":[1.5,{"d":1,"c":2}],"a":"\\u00e9"}'}))",
       R"(ok {"a":"é","b":[1.5,{"c":2,"d":1}]})"},
      {"__VORNA__.core.invoke('test_large').then((v) => v.length + ' ' + v.every((x) => x === 0))",
       "ok \"" + std::to_string((std::size_t{8} << 20) - 1) + " true\""},
      {"__VORNA__.core.invoke('test_later', {n: [1]})", R"(ok {"late":{"n":[1]}})"},
  };
  for (const Answered& c : tasks) EXPECT_EQ(outcome(r, c.call), c.expected) << c.call;
  EXPECT_EQ(gtk::testing::answers_written_on_main_thread(*r.shell), before);
  EXPECT_EQ(outcome(r, "__VORNA__.core.invoke('test_echo', {a: 1})"), R"(ok {"a":1})");
  EXPECT_EQ(gtk::testing::answers_written_on_main_thread(*r.shell), before + 1);
}

// A call whose text cannot be read is still answered: a string rejection naming
// the command, and the command never runs.
TEST(Bridge, RejectsUnreadableCallsNamingTheCommand) {
  auto handled = std::make_shared<std::atomic<int>>(0);
  auto r = start_plain(handled);
  ASSERT_TRUE(r.shell);
  ASSERT_EQ(outcome(r, R"((async () => {
      window.nested = (n) => { let v = 0; for (let i = 0; i < n; ++i) v = [v]; return v; };
      return 'ready';
    })())"),
            R"(ok "ready")");
  const Case cases[] = {
      {R"(__VORNA__.core.invoke('open_url', {url: '\ud800'}).catch((e) => typeof e + ' ' + e))",
       "ok \"string invalid args for command `open_url`: a string holds a lone surrogate\""},
      {R"(__VORNA__.core.invoke('test_echo', {a: ['ok', '\udc00x']}))",
       "err invalid args for command `test_echo`: a string holds a lone surrogate"},
      // The argument object and 127 arrays in it: 128 levels.
      {"__VORNA__.core.invoke('test_echo', {a: nested(127)})",
       "err invalid args for command `test_echo`: nested 128 levels or deeper"},
      {"__VORNA__.core.invoke('test_echo', {a: nested(5000)})",
       "err invalid args for command `test_echo`: nested 128 levels or deeper"},
      // The bridge's own bound, for a caller that goes past the page-side API's check.
      {"__VORNA_INTERNALS__.invoke('test_echo', {s: 'x'.repeat(16 * 1024 * 1024)})",
       "err invalid args for command `test_echo`: the call is larger than 16 MiB"},
      {R"(__VORNA__.core.invoke('get_app_version\ud800'))", R"(err invalid command name "get_app_version\ud800")"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(r, c.call), c.expected) << c.call;
  EXPECT_EQ(handled->load(), 0);
  // Just below each bound the call runs.
  EXPECT_EQ(outcome(r, "__VORNA__.core.invoke('test_echo', {a: nested(126)}).then((v) => 'echoed')"), R"(ok "echoed")");
  EXPECT_EQ(outcome(r,
                    "__VORNA__.core.invoke('test_echo', {s: 'x'.repeat(16 * 1024 * 1024 - 100)})"
                    ".then((v) => v.s.length)"),
            "ok " + std::to_string(16 * 1024 * 1024 - 100));
  EXPECT_EQ(handled->load(), 2);
}

// A call over the bridge's size bound is refused by the page-side API with the
// bridge's own text, before its text is handed to the bridge at all.
TEST(Bridge, RefusesOversizedCallsBeforePostingThem) {
  auto handled = std::make_shared<std::atomic<int>>(0);
  auto r = start_plain(handled);
  ASSERT_TRUE(r.shell);
  // Every text handed to the bridge's message handler is counted; while
  // `window.keep` is set, it is answered here instead of being sent on.
  ASSERT_EQ(outcome(r, R"((async () => {
      const proto = Object.getPrototypeOf(window.webkit.messageHandlers.vorna);
      const post = proto.postMessage;
      window.posted = 0;
      proto.postMessage = function (text) {
        window.posted += 1;
        return window.keep ? Promise.resolve('{"ok":"kept"}') : post.call(this, text);
      };
      window.mib = 1024 * 1024;
      return 'ready';
    })())"),
            R"(ok "ready")");
  const char* refused = "err invalid args for command `test_echo`: the call is larger than 16 MiB";
  // The call's text for test_echo and {s}: "test_echo" as JSON (11 bytes), two
  // line ends and {"s":"…"} (8 bytes and the text): 21 bytes around the text.
  const Case cases[] = {
      {"__VORNA__.core.invoke('test_echo', {s: 'x'.repeat(16 * mib - 20)})", refused},
      {"__VORNA__.core.invoke('test_echo', {s: 'x'.repeat(200 * mib)})", refused},
      // Counted in UTF-8 bytes: two and four bytes per character.
      {"__VORNA__.core.invoke('test_echo', {s: '\\u00e9'.repeat(8 * mib)})", refused},
      {"__VORNA__.core.invoke('test_echo', {s: '\\ud83d\\ude00'.repeat(4 * mib)})", refused},
      {"__VORNA__.core.invoke('test_echo', {a: [{s: 'x'.repeat(8 * mib)}, 'y'.repeat(8 * mib)]})", refused},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(r, c.call), c.expected) << c.call;
  EXPECT_EQ(outcome(r, "window.posted"), "ok 0");
  // At the bound and below it, in the same units, the call is handed on.
  ASSERT_EQ(outcome(r, "(window.keep = true)"), "ok true");
  const char* passed[] = {
      "__VORNA__.core.invoke('test_echo', {s: 'x'.repeat(16 * mib - 21)})",
      "__VORNA__.core.invoke('test_echo', {s: '\\u00e9'.repeat(8 * mib - 11)})",
      "__VORNA__.core.invoke('test_echo', {s: '\\ud83d\\ude00'.repeat(4 * mib - 6)})",
  };
  for (const char* call : passed) EXPECT_EQ(outcome(r, call), R"(ok "kept")") << call;
  EXPECT_EQ(outcome(r, "window.posted"), "ok 3");
  EXPECT_EQ(handled->load(), 0);
}

TEST(Bridge, GateRefusesUngrantedPluginCallsAndRoutesGrantedOnes) {
  auto handled = std::make_shared<std::atomic<int>>(0);
  auto r = start_plain(handled);
  ASSERT_TRUE(r.shell);
  const Case cases[] = {
      {"__VORNA__.core.invoke('plugin:shell|execute', {program: 'sh'})",
       "err Command plugin:shell|execute not allowed by ACL"},
      {"__VORNA__.core.invoke('plugin:tray|new', {})", "err plugin tray not found"},
      {"__VORNA__.core.invoke('plugin:path|join', {paths: ['a']})", "err plugin path not found"},
      {"__VORNA__.core.invoke('plugin:window|set_title', {value: 'x'})",
       "err Command plugin:window|set_title not allowed by ACL"},
      {"__VORNA__.core.invoke('plugin:deep-link|register', {protocol: 'vorna'})",
       "err Command plugin:deep-link|register not allowed by ACL"},
      {"__VORNA__.core.invoke('plugin:nothing|here')", "err Command plugin:nothing|here not allowed by ACL"},
      // The dialog facility's confirm replacement asks for a command nobody granted.
      {"window.confirm('sure?')", "err Command plugin:dialog|confirm not allowed by ACL"},
      {"__VORNA__.dialog.ask('sure?')", "err Command plugin:dialog|ask not allowed by ACL"},
      // A capital P makes it no plugin command: the command table refuses it.
      {"__VORNA__.core.invoke('Plugin:app|version')", "err Command Plugin:app|version not found"},
      {"__VORNA__.app.getVersion()", R"(ok "2.3.4")"},
      {"__VORNA__.app.getName()", R"(ok "Shell test")"},
      {"__VORNA__.app.getIdentifier()", R"(ok "com.vorna.shelltest")"},
      {"__VORNA__.core.invoke('plugin:app|shell_version')", R"(ok "1.0.0")"},
      {"__VORNA__.core.invoke('plugin:window|title', {label: 'main'})", R"(ok "Shell test")"},
      {"__VORNA__.core.invoke('plugin:window|get_all_windows')", R"(ok ["main"])"},
      {"__VORNA__.core.invoke('plugin:window|is_resizable', {label: 'main'})", "ok true"},
      {"__VORNA__.core.invoke('plugin:window|inner_size', {label: 'main'})", R"(ok {"height":480,"width":640})"},
      {"__VORNA__.core.invoke('plugin:webview|get_all_webviews')", R"(ok [{"label":"main","windowLabel":"main"}])"},
      {"__VORNA__.deepLink.getCurrent()", "ok null"},
      {"__VORNA__.shell.open('file:///etc/passwd')", "err Not allowed to open the address file:///etc/passwd"},
      // The opener's pattern lets these through; the address rule does not.
      {"__VORNA__.shell.open('tel:123')", "err Not allowed to open the address tel:123"},
      {"__VORNA__.shell.open('mailto:a@example.com?attach=/etc/passwd')",
       "err Not allowed to open the address mailto:a@example.com?attach=/etc/passwd"},
      {"__VORNA__.shell.open('https://example.com/a?b=1')", "ok null"},
      {"__VORNA__.shell.open('mailto:someone@example.com')", "ok null"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(r, c.call), c.expected) << c.call;
  // Plugin calls never reach the application's command handler; only the
  // capitalised name did.
  EXPECT_EQ(handled->load(), 1);
  EXPECT_EQ(*r.launched, (std::vector<std::string>{"https://example.com/a?b=1", "mailto:someone@example.com"}));
}

TEST(Bridge, EventsReachPageListenersAndNativeListeners) {
  auto r = start_plain();
  ASSERT_TRUE(r.shell);
  ASSERT_EQ(outcome(r, R"((async () => {
      window.got = [];
      window.waiters = [];
      const note = (e) => { window.got.push(e); window.waiters.splice(0).forEach((w) => w()); };
      window.stopPing = await __VORNA__.event.listen('ping', note);
      await __VORNA__.event.listen('done', note);
      return 'listening';
    })())"),
            R"(ok "listening")");
  auto wait_for = [&](int count) {
    return r.eval(
        "while (window.got.length < " + std::to_string(count) +
        ") await new Promise((w) => window.waiters.push(w)); return window.got.map((e) => [e.event, e.payload]);");
  };

  // Emitted natively from a worker thread.
  std::thread([&] { r.app().emit("ping", Json{{"n", 1}}); }).join();
  auto first = wait_for(1);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(*first, Json::parse(R"([["ping",{"n":1}]])"));

  // After unlisten, "ping" no longer arrives; the later "done" does, in order.
  ASSERT_EQ(outcome(r, "window.stopPing()"), "ok null");
  r.app().emit("ping", 2);
  r.app().emit_to("main", "done", "x");
  r.app().emit_to("elsewhere", "done", "not for this page");
  auto second = wait_for(2);
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(*second, Json::parse(R"([["ping",{"n":1}],["done","x"]])"));

  // The page's emit reaches native listeners.
  Json heard;
  r.app().listen("pong", [&](const Json& payload) { heard = payload; });
  EXPECT_EQ(outcome(r, "__VORNA__.event.emit('pong', {x: [true]})"), "ok null");
  r.iterate_until([&] { return !heard.is_null(); });
  EXPECT_EQ(heard, Json::parse(R"({"x":[true]})"));
}

TEST(Bridge, ManagedStatesAreOnePerType) {
  Builder builder;
  builder.manage(std::make_unique<PendingDeepLinks>());
  builder.manage(std::make_unique<ChannelState>());
  builder.manage(std::make_unique<PendingDeepLinks>());
  ASSERT_TRUE(builder.error());
  EXPECT_EQ(*builder.error(), "state vorna_desktop_lib::PendingDeepLinks is already managed");
  auto built = gtk::Shell::build(std::move(builder), test_context(make_assets({{"/index.html", plain_page}})), {});
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error(), "state vorna_desktop_lib::PendingDeepLinks is already managed");
}

}  // namespace
}  // namespace vorna::shell::testing
