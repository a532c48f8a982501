// The asset origin, the navigation guard and pages of other origins.
#include <libsoup/soup.h>

#include "fixture.hpp"

namespace vorna::shell::testing {
namespace {

Builder counting_builder(std::shared_ptr<std::atomic<int>> handled) {
  Builder builder;
  builder.invoke_handler([handled](App&, const std::string&, const Json& args, Reply reply) {
    ++*handled;
    reply(args);
  });
  return builder;
}

TEST(AssetOrigin, ServesTheTableWithContentTypesAndFallsBackToThePage) {
  const std::string page = std::string(plain_page);
  auto r = start(Builder(), test_context(make_assets({{"/index.html", page},
                                                      {"/styles.css", "p { color: red; }"},
                                                      {"/app.js", "window.loadedApp = 1;"},
                                                      {"/assets/small_logo.webp", "RIFF....WEBPVP8 "},
                                                      {"/docs/index.html", "<p>docs</p>"},
                                                      {"/about.html", "<p>about</p>"}})));
  ASSERT_TRUE(r.shell);
  EXPECT_EQ(r.eval("return location.href"), Result(Json("app://localhost/index.html")));
  struct Case {
    const char* path;
    const char* type;
    std::string body;
  };
  const Case cases[] = {
      {"/", "text/html", page},
      {"/index.html", "text/html", page},
      {"/styles.css", "text/css", "p { color: red; }"},
      {"/app.js", "text/javascript", "window.loadedApp = 1;"},
      {"/assets/small_logo.webp", "image/webp", "RIFF....WEBPVP8 "},
      {"/docs", "text/html", "<p>docs</p>"},
      {"/about", "text/html", "<p>about</p>"},
      // Names that are no file, or differ in letter case, serve the page itself.
      {"/app", "text/html", page},
      {"/Styles.css", "text/html", page},
      {"/no/such/file.txt", "text/html", page},
      {"/%61pp.js", "text/javascript", "window.loadedApp = 1;"},
  };
  for (const Case& c : cases) {
    auto got = r.eval(std::string("const response = await fetch('") + c.path +
                      "'); return {status: response.status, type: response.headers.get('content-type'), "
                      "csp: response.headers.get('content-security-policy'), body: await response.text()};");
    ASSERT_TRUE(got) << c.path << ": " << got.error();
    EXPECT_EQ((*got)["status"], 200) << c.path;
    EXPECT_EQ((*got)["type"], c.type) << c.path;
    EXPECT_TRUE((*got)["csp"].is_null()) << c.path;
    EXPECT_EQ((*got)["body"], c.body) << c.path;
  }
}

TEST(NavigationGuard, KeepsTheViewOnItsOriginAndSendsOtherAddressesToTheBrowser) {
  auto r =
      start(Builder(), test_context(make_assets(
                           {{"/index.html", std::string(plain_page) +
                                                "<iframe src='https://example.test/framed'></iframe>"
                                                "<a id='blank' target='_blank' href='https://example.test/chat?q=1'>"
                                                "<span id='inner'>reply link</span></a>"
                                                "<a id='file' target='_blank' href='file:///etc/hosts'>file</a>"},
                            {"/second.html", "<p id='second'>second</p>"}})));
  ASSERT_TRUE(r.shell);

  // A target _blank link with an outside address, clicked by the user, goes to
  // the opener's open command.
  auto box = r.eval(
      "const b = document.getElementById('inner').getBoundingClientRect(); "
      "return [b.left + b.width / 2, b.top + b.height / 2];");
  ASSERT_TRUE(box) << box.error();
  gtk::testing::click(*r.shell, (*box)[0].get<double>(), (*box)[1].get<double>());
  r.iterate_until([&] { return !r.launched->empty(); });
  EXPECT_EQ(*r.launched, std::vector<std::string>{"https://example.test/chat?q=1"});

  // Top-level navigations away from the asset origin are refused and handed to
  // the browser; the frame's address (refused while the page loaded) is not.
  ASSERT_TRUE(r.eval("location.href = 'https://example.test/away'; return null;"));
  ASSERT_TRUE(r.eval("window.open('http://example.test/popup'); return null;"));
  r.iterate_until([&] { return r.browsed->size() >= 2; });
  EXPECT_EQ(*r.browsed, (std::vector<std::string>{"https://example.test/away", "http://example.test/popup"}));
  EXPECT_EQ(r.eval("return location.href"), Result(Json("app://localhost/index.html")));

  // Within the asset origin the view navigates as usual.
  int loads = r.pages_loaded();
  ASSERT_TRUE(r.eval("location.href = 'second.html'; return null;"));
  r.iterate_until([&] { return r.pages_loaded() > loads; });
  EXPECT_EQ(r.eval("return document.getElementById('second') ? location.href : ''"),
            Result(Json("app://localhost/second.html")));
  EXPECT_EQ(*r.launched, std::vector<std::string>{"https://example.test/chat?q=1"});
}

// Nothing opens without the user: the page's own script, run at load and from a
// later event, asks for a new window and a navigation away, and nothing launches;
// the user's clicks (a real pointer, not a script's click()) on a button that
// opens a window, a plain link and a target _blank link still do, each through
// the one address rule.
TEST(NavigationGuard, OnlyTheUserOpensAddresses) {
  auto r =
      start(Builder(),
            test_context(make_assets(
                {{"/index.html", std::string(plain_page) +
                                     "<button id='open' style='position:fixed;left:10px;top:100px;width:80px;"
                                     "height:30px' onclick=\"window.open('https://EXAMPLE.test/asked')\">open</button>"
                                     "<a id='away' style='position:fixed;left:10px;top:150px' "
                                     "href='https://example.test/away'>away</a>"
                                     "<a id='blank' style='position:fixed;left:10px;top:200px' target='_blank' "
                                     "href='https://example.test/blank'>blank</a>"
                                     "<a id='phone' style='position:fixed;left:10px;top:250px' target='_blank' "
                                     "href='tel:123'>phone</a>"
                                     "<script>window.unasked = window.open('https://example.test/unasked');"
                                     "addEventListener('load', () => { location.href = "
                                     "'https://example.test/unasked-navigation'; });</script>"}})));
  ASSERT_TRUE(r.shell);
  EXPECT_EQ(r.eval("return window.unasked"), Result(Json(nullptr)));

  auto click = [&](const char* id) {
    auto box = r.eval(std::string("const b = document.getElementById('") + id +
                      "').getBoundingClientRect(); return [b.left + b.width / 2, b.top + b.height / 2];");
    ASSERT_TRUE(box) << box.error();
    gtk::testing::click(*r.shell, (*box)[0].get<double>(), (*box)[1].get<double>());
  };
  click("open");
  r.iterate_until([&] { return !r.browsed->empty(); });
  click("away");
  r.iterate_until([&] { return r.browsed->size() >= 2; });
  click("phone");
  click("blank");
  r.iterate_until([&] { return !r.launched->empty(); });
  EXPECT_EQ(*r.browsed, (std::vector<std::string>{"https://example.test/asked", "https://example.test/away"}));
  EXPECT_EQ(*r.launched, std::vector<std::string>{"https://example.test/blank"});
  EXPECT_EQ(r.eval("return location.href"), Result(Json("app://localhost/index.html")));
}

// A click that a script makes by itself opens nothing: clicks by click() and
// by a dispatched click event, on links of the page, links the script makes
// (added to the page or not), links inside open and closed shadow roots (made by
// a script and by markup) and SVG links, from a timer, from an image's error
// handler and from the handler of the user's own click (which the browser counts
// as the user's doing). The user's own clicks on such links still open them;
// they come last, so by the time they have opened their addresses every script
// click before them has been dealt with.
TEST(NavigationGuard, AScriptsClickOpensNothing) {
  auto r = start(
      Builder(),
      test_context(make_assets(
          {{"/index.html",
            std::string(plain_page) +
                "<a id='blank' style='position:fixed;left:10px;top:100px' target='_blank' "
                "href='https://example.test/blank'>blank</a>"
                "<a id='away' style='position:fixed;left:10px;top:150px' href='https://example.test/away'>away</a>"
                "<a id='mail' style='position:fixed;left:10px;top:200px' target='_blank' "
                "href='mailto:someone@example.test'>mail</a>"
                "<button id='press' style='position:fixed;left:300px;top:100px;width:80px;height:30px'>press</button>"
                "<div id='open-host' style='position:fixed;left:10px;top:250px'></div>"
                "<div id='closed-host' style='position:fixed;left:10px;top:300px'></div>"
                "<svg style='position:fixed;left:10px;top:350px' width='400' height='30'>"
                "<a id='svg-blank' target='_blank' href='https://example.test/svg-blank'>"
                "<text x='0' y='20'>svg blank</text></a>"
                "<a id='svg-away' href='https://example.test/svg-away'><text x='120' y='20'>svg away</text></a>"
                "<a id='svg-xlink' target='_blank' xlink:href='https://example.test/svg-xlink'>"
                "<text x='240' y='20'>svg xlink</text></a></svg>"
                "<x-declared><template shadowrootmode='closed'>"
                "<a target='_blank' href='https://example.test/declared'>declared</a></template></x-declared>"
                "<div id='declared-open'><template shadowrootmode='open'>"
                "<a href='https://example.test/declared-open'>declared open</a></template></div>"}})));
  ASSERT_TRUE(r.shell);
  ASSERT_TRUE(r.eval(R"(
      window.made = (target, href) => {
        const a = document.createElement('a');
        a.target = target;
        a.href = href;
        a.textContent = 'made';
        document.body.appendChild(a);
        return a;
      };
      const shadow = (mode) => {
        const root = document.getElementById(mode + '-host').attachShadow({mode});
        root.innerHTML = `<a target='_blank' href='https://example.test/${mode}-blank'>${mode} blank</a>
                          <a href='https://example.test/${mode}-away'><span>${mode} away</span></a>`;
        return root;
      };
      const open = shadow('open'), closed = shadow('closed');
      customElements.define('x-declared', class extends HTMLElement {
        link() {
          this.internals ??= this.attachInternals();
          return this.internals.shadowRoot.querySelector('a');
        }
      });
      window.clickers = {
        // An SVG element has no click(); a script dispatches the event instead.
        click: (a) => (a instanceof HTMLElement ? a.click() : clickers.event(a)),
        event: (a) => a.dispatchEvent(new MouseEvent('click', {bubbles: true, cancelable: true, view: window})),
      };
      window.links = {
        blank: () => document.getElementById('blank'),
        away: () => document.getElementById('away'),
        mail: () => document.getElementById('mail'),
        madeBlank: () => made('_blank', 'https://example.test/made-blank'),
        madeAway: () => made('', 'https://example.test/made-away'),
        madeInner: () => { const a = made('_blank', 'https://example.test/made-inner');
                           const s = document.createElement('span'); a.appendChild(s); return s; },
        openBlank: () => open.querySelector('[target]'),
        openAway: () => open.querySelector('span'),
        closedBlank: () => closed.querySelector('[target]'),
        closedAway: () => closed.querySelector('span'),
        svgBlank: () => document.getElementById('svg-blank'),
        svgAway: () => document.getElementById('svg-away').firstChild,
        svgXlink: () => document.getElementById('svg-xlink'),
        declared: () => document.querySelector('x-declared').link(),
        declaredOpen: () => document.getElementById('declared-open').shadowRoot.querySelector('a'),
        loose: () => { const a = document.createElement('a'); a.target = '_blank';
                       a.href = 'https://example.test/loose'; return a; },
        looseAway: () => { const a = document.createElement('a'); a.href = 'https://example.test/loose-away';
                           return a; },
      };
      return null;)"));
  const char* clickers[] = {"click", "event"};
  const char* links[] = {"blank",     "away",     "mail",         "madeBlank",  "madeAway", "madeInner",
                         "openBlank", "openAway", "closedBlank",  "closedAway", "svgBlank", "svgAway",
                         "svgXlink",  "declared", "declaredOpen", "loose",      "looseAway"};
  const char* occasions[] = {
      // From a timer.
      "setTimeout(() => { act(); done(); }, 0);",
      // From an image's error handler.
      "const img = new Image(); img.onerror = () => { act(); done(); }; img.src = 'app://localhost/nothing.png?' + "
      "Math.random(); document.body.appendChild(img);",
  };
  for (const char* occasion : occasions)
    for (const char* clicker : clickers)
      for (const char* link : links) {
        std::string body = std::string("const act = () => clickers.") + clicker + "(links." + link +
                           "()); await new Promise((done) => { " + occasion + " }); return location.href;";
        auto got = r.eval(body);
        ASSERT_TRUE(got) << clicker << " " << link << ": " << got.error();
        EXPECT_EQ(*got, "app://localhost/index.html") << clicker << " " << link;
      }

  auto click = [&](const std::string& element) {
    auto box = r.eval("const b = (" + element +
                      ").getBoundingClientRect(); return [b.left + b.width / 2, b.top + b.height / 2];");
    ASSERT_TRUE(box) << element << ": " << box.error();
    gtk::testing::click(*r.shell, (*box)[0].get<double>(), (*box)[1].get<double>());
  };
  // From the handler of the user's click on a button.
  for (const char* clicker : clickers)
    for (const char* link : links) {
      ASSERT_TRUE(r.eval(std::string("window.acted = false; document.getElementById('press').onclick = () => { "
                                     "clickers.") +
                         clicker + "(links." + link + "()); acted = true; }; return null;"));
      click("document.getElementById('press')");
      while (r.eval("return acted") != Result(Json(true))) {
      }
    }

  // A target _blank link goes to the opener; a closed root shows the window's
  // link handler only its host, so its link goes to the browser through the
  // navigation guard, like a plain link.
  for (const char* link : {"blank", "openBlank", "svgBlank", "svgXlink", "closedBlank", "away"}) {
    std::size_t opened = r.launched->size() + r.browsed->size();
    click(std::string("links.") + link + "()");
    r.iterate_until([&] { return r.launched->size() + r.browsed->size() > opened; });
  }
  EXPECT_EQ(*r.launched,
            (std::vector<std::string>{"https://example.test/blank", "https://example.test/open-blank",
                                      "https://example.test/svg-blank", "https://example.test/svg-xlink"}));
  EXPECT_EQ(*r.browsed, (std::vector<std::string>{"https://example.test/closed-blank", "https://example.test/away"}));
  EXPECT_EQ(r.eval("return location.href"), Result(Json("app://localhost/index.html")));
}

// A real HTTP server on the loopback address, serving one page.
struct PageServer {
  SoupServer* server = soup_server_new(nullptr, nullptr);
  std::string url;

  PageServer() {
    soup_server_add_handler(
        server, nullptr,
        [](SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer) {
          static const char body[] = "<!doctype html><html><body><p>elsewhere</p></body></html>";
          soup_server_message_set_status(message, 200, nullptr);
          soup_server_message_set_response(message, "text/html", SOUP_MEMORY_STATIC, body, sizeof body - 1);
        },
        nullptr, nullptr);
    GError* error = nullptr;
    soup_server_listen_local(server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error);
    EXPECT_EQ(error, nullptr);
    GSList* uris = soup_server_get_uris(server);
    char* base = g_uri_to_string(static_cast<GUri*>(uris->data));
    url = std::string(base) + "page.html";
    g_free(base);
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  }
  ~PageServer() { g_object_unref(server); }
};

TEST(Bridge, RefusesPagesOfOtherOrigins) {
  PageServer server;
  ASSERT_TRUE(server.url.starts_with("http://127.0.0.1:")) << server.url;
  auto handled = std::make_shared<std::atomic<int>>(0);
  auto r = start(counting_builder(handled),
                 test_context(make_assets({{"/index.html", plain_page}}), test_window(server.url)));
  ASSERT_TRUE(r.shell);
  auto here = r.eval("return location.href");
  ASSERT_TRUE(here) << here.error();
  ASSERT_EQ(*here, server.url);
  EXPECT_EQ(outcome(r, "__VORNA__.core.invoke('get_app_version')"), "err Command get_app_version not allowed by ACL");
  EXPECT_EQ(outcome(r, "__VORNA__.app.getVersion()"), "err Command plugin:app|version not allowed by ACL");
  EXPECT_EQ(outcome(r, "__VORNA__.shell.open('https://example.com/x')"),
            "err Command plugin:shell|open not allowed by ACL");
  EXPECT_EQ(handled->load(), 0);
  EXPECT_TRUE(r.launched->empty());
}

TEST(Bridge, DropsCallsWithoutTheLaunchKey) {
  auto handled = std::make_shared<std::atomic<int>>(0);
  auto r = start(counting_builder(handled), test_context(make_assets({{"/index.html", plain_page}})));
  ASSERT_TRUE(r.shell);
  // A forged message: the bridge does not answer it and nothing runs.
  std::string got =
      outcome(r, "window.webkit.messageHandlers.vorna.postMessage(JSON.stringify({key: 'guess', cmd: 'x', args: {}}))");
  EXPECT_FALSE(got.starts_with("ok {")) << got;
  EXPECT_EQ(handled->load(), 0);
  EXPECT_EQ(outcome(r, "__VORNA__.core.invoke('counted', {a: 1})"), R"(ok {"a":1})");
  EXPECT_EQ(handled->load(), 1);
}

}  // namespace
}  // namespace vorna::shell::testing
