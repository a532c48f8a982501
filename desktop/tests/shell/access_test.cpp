// The access gate over small hand-made lists: glob patterns, origins, denials and
// the program-command flag.
#include <gtest/gtest.h>

#include "shell/access.hpp"

namespace vorna::shell {
namespace {

TEST(Glob, MatchesLabels) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  };
  const Case cases[] = {
      {"main", "main", true},
      {"main", "Main", false},
      {"main", "main2", false},
      {"main", "mai", false},
      {"*", "", true},
      {"*", "anything", true},
      {"win-?", "win-1", true},
      {"win-?", "win-12", false},
      {"win-*", "win-12", true},
      {"[ab]*", "beta", true},
      {"[ab]*", "cat", false},
      {"[!a]x", "bx", true},
      {"[!a]x", "ax", false},
      {"[a-c]", "b", true},
      {"[a-c]", "d", false},
      {"a\\*", "a*", true},
      {"a\\*", "ab", false},
      {"*.example.com", "x.example.com", true},
      {"*main*", "the-main-one", true},
  };
  for (const Case& c : cases) {
    auto glob = Glob::compile(c.pattern);
    ASSERT_TRUE(glob) << c.pattern;
    EXPECT_EQ(glob->matches(c.text), c.match) << c.pattern << " vs " << c.text;
  }
  EXPECT_FALSE(Glob::compile("[abc"));
  EXPECT_FALSE(Glob::compile("abc\\"));
}

// A null pattern leaves that list empty, so the grant then limits only the other kind of label.
CommandGrant local_grant(const char* window, const char* webview = nullptr) {
  CommandGrant g;
  if (window) g.windows.push_back(*Glob::compile(window));
  if (webview) g.webviews.push_back(*Glob::compile(webview));
  return g;
}

TEST(Gate, DecidesEachCall) {
  AccessList access;
  // Keys are full command names, so matching is exact and case-sensitive, as the later cases
  // check.
  access.grant["plugin:dialog|open"] = {local_grant("main")};
  access.grant["plugin:dialog|save"] = {local_grant("main")};
  access.denials["plugin:dialog|save"] = {local_grant("main")};
  access.grant["plugin:event|listen"] = {local_grant(nullptr, "main-view")};
  CommandGrant remote;
  remote.origin.remote = true;
  // A remote grant applies only to remote pages whose URL matches this pattern. A local grant
  // never applies to remote pages, and a remote grant never applies to local calls.
  remote.origin.url_pattern = Glob::compile("https://docs.example.com/*");
  remote.windows.push_back(*Glob::compile("*"));
  access.grant["plugin:window|title"] = {remote};

  const CallOrigin local = CallOrigin::local();
  const CallOrigin docs = CallOrigin::remote_page("https://docs.example.com/page");
  const CallOrigin other = CallOrigin::remote_page("https://evil.example.net/");
  using K = GateDecision::Kind;
  struct Case {
    const char* name;
    const char* window;
    const char* webview;
    const CallOrigin* origin;
    K kind;
    const char* plugin;
    const char* command;
  };
  // A call passes when some grant matches its window label or its web-view label along with its
  // origin, and no denial for the same name also matches. Every refusal carries the same message,
  // built from the command name.
  const Case cases[] = {
      {"plugin:dialog|open", "main", "main", &local, K::plugin, "dialog", "open"},
      {"plugin:dialog|open", "other", "other", &local, K::refuse, "", ""},              // window pattern misses
      {"plugin:dialog|open", "main", "main", &docs, K::refuse, "", ""},                 // local grant, remote page
      {"plugin:dialog|save", "main", "main", &local, K::refuse, "", ""},                // denial wins over a grant
      {"plugin:dialog|Open", "main", "main", &local, K::refuse, "", ""},                // exact key
      {"plugin:dialog|open ", "main", "main", &local, K::refuse, "", ""},               // trailing blank
      {"plugin:event|listen", "x", "main-view", &local, K::plugin, "event", "listen"},  // web-view pattern
      {"plugin:window|title", "w", "w", &docs, K::plugin, "window", "title"},
      {"plugin:window|title", "w", "w", &other, K::refuse, "", ""},  // URL pattern misses
      {"plugin:window|title", "w", "w", &local, K::refuse, "", ""},  // remote grant, local page
      {"plugin:nothing|here", "main", "main", &local, K::refuse, "", ""},
      {"save_api_key", "main", "main", &local, K::program, "", ""},
      {"save_api_key", "main", "main", &other, K::program, "", ""},
      {"Plugin:dialog|open", "main", "main", &local, K::program, "", ""},  // not a plugin command
  };
  for (const Case& c : cases) {
    GateDecision d = decide_call(access, c.name, c.window, c.webview, *c.origin);
    ASSERT_EQ(d.kind, c.kind) << c.name << " from " << c.window;
    if (c.kind == K::refuse) {
      EXPECT_EQ(d.refusal, std::string("Command ") + c.name + " not allowed by ACL");
    }
    if (c.kind == K::plugin) {
      EXPECT_EQ(d.plugin, c.plugin);
      EXPECT_EQ(d.command, c.command);
      // The matching grants travel with the decision; each passing case here has exactly one.
      EXPECT_EQ(d.grants.size(), 1u);
    }
  }
}

TEST(Gate, ProgramCommandsMeetTheListOnlyWhenAsked) {
  AccessList access;
  access.grant["save_api_key"] = {local_grant("main")};
  // With this flag set, program commands must also be granted, and an unlisted one is refused with
  // the usual message.
  access.check_program_commands = true;
  const CallOrigin local = CallOrigin::local();
  EXPECT_EQ(decide_call(access, "save_api_key", "main", "main", local).kind, GateDecision::Kind::program);
  GateDecision refused = decide_call(access, "get_home_dir", "main", "main", local);
  EXPECT_EQ(refused.kind, GateDecision::Kind::refuse);
  EXPECT_EQ(refused.refusal, "Command get_home_dir not allowed by ACL");
}

TEST(Gate, SplitsPluginNames) {
  // The name splits at the first two bars: plugin, then command, and anything after a second bar
  // is dropped.
  auto a = split_plugin_command("plugin:deep-link|get_current|extra");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->plugin, "deep-link");
  EXPECT_EQ(a->command, "get_current");
  // With no bar, the whole remainder is the plugin and the command is empty.
  auto b = split_plugin_command("plugin:event");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->plugin, "event");
  EXPECT_EQ(b->command, "");
  EXPECT_FALSE(split_plugin_command("plugins:event|listen"));
}

}  // namespace
}  // namespace vorna::shell
