/*
 * Tests the command table. dispatch_command looks a name up among 31 rows and returns false for an
 * unknown name; otherwise it answers through a callback with an AnswerResult holding JSON or an
 * error text. Immediate rows answer on the calling thread, and task rows answer from a worker,
 * where their arguments are also checked. Fixture builds one CommandContext over its own channel
 * state, link queue and service settings, and turns the callback into a blocking call. The last
 * test runs open_url through the separate vorna-invoke program with a throwaway handler registered
 * in private XDG directories.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <thread>

#include "app/commands.hpp"
#include "app/package.hpp"

namespace vorna {
namespace {

// ctx is declared last because it is built from the members above, and members initialise in
// declaration order.
struct Fixture {
  ChannelState channel;
  PendingDeepLinks links;
  service::Settings service{"https://service.invalid", ""};
  CommandContext ctx{package_info(), channel, links, service};

  // Dispatches and waits for the answer; nullopt when the name is unknown.
  std::optional<AnswerResult> call(std::string_view name, const Json& args = Json::object()) {
    // The promise is shared so the callback's copy keeps it alive when a worker answers. For an
    // unknown name no callback runs, so the method returns before blocking on the future.
    auto promise = std::make_shared<std::promise<AnswerResult>>();
    auto future = promise->get_future();
    if (!dispatch_command(name, args, ctx, [promise](AnswerResult r) { promise->set_value(std::move(r)); }))
      return std::nullopt;
    return future.get();
  }
};

// None of these near-misses dispatch: there is no trimming, case folding or prefix match, and
// plugin-style names are not table rows.
TEST(CommandTable, NamesMatchExactlyAndCaseSensitively) {
  Fixture f;
  for (const char* name : {"get_app_versio", "get_app_version ", "Get_app_version", "GET_APP_VERSION",
                           "get_app_version_", "", "plugin:app|version", "get"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(f.call(name).has_value());
  }
  EXPECT_EQ(not_found_text("get_app_version_"), "Command get_app_version_ not found");
}

// 27 task rows plus 4 immediate ones make the 31.
TEST(CommandTable, HoldsTheThirtyOneCommandsFourOfThemImmediate) {
  const std::set<std::string> immediate = {"open_url", "take_pending_deep_links", "get_app_version", "get_home_dir"};
  const std::set<std::string> tasks = {"check_setup",           "save_api_key",        "create_device_code",
                                       "poll_device_code",      "check_for_updates",   "get_account_info",
                                       "list_websites",         "create_website",      "get_brand_context_from_api",
                                       "list_articles",         "get_article",         "update_article",
                                       "publish_article",       "list_comments",       "post_comment",
                                       "resolve_comment",       "get_opportunities",   "get_visibility_score",
                                       "start_channel_session", "check_channel_ready", "ensure_dir",
                                       "get_claude_md",         "save_claude_md",      "get_mcp_servers",
                                       "list_custom_skills",    "save_custom_skill",   "delete_custom_skill"};
  std::set<std::string> names;
  std::set<std::size_t> lengths;
  for (const CommandRow& row : command_rows()) {
    names.insert(row.name);
    lengths.insert(row.name.size());
    EXPECT_EQ(row.kind, immediate.contains(row.name) ? CommandKind::immediate : CommandKind::task) << row.name;
  }
  EXPECT_EQ(command_rows().size(), 31u);
  std::set<std::string> all = tasks;
  all.insert(immediate.begin(), immediate.end());
  EXPECT_EQ(names, all);
  // The set of name lengths runs from 8 ("open_url") to 26 ("get_brand_context_from_api").
  // Renaming a command to a length not in the set fails here.
  EXPECT_EQ(lengths, (std::set<std::size_t>{8, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 23, 26}));
}

TEST(CommandTable, TasksAnswerFromAWorkerThread) {
  Fixture f;
  // The callback records its thread id so the test can show it ran off the calling thread.
  auto promise = std::make_shared<std::promise<std::pair<std::thread::id, AnswerResult>>>();
  auto future = promise->get_future();
  // The arguments are read on the worker too: a bad one is answered from there.
  ASSERT_TRUE(dispatch_command("check_channel_ready", Json{{"port", "8787"}}, f.ctx, [promise](AnswerResult r) {
    promise->set_value({std::this_thread::get_id(), std::move(r)});
  }));
  auto [thread, result] = future.get();
  EXPECT_NE(thread, std::this_thread::get_id());
  // "8787" is a string, but port must be an unsigned 16-bit number, so the worker answers with an
  // argument error.
  EXPECT_EQ(result.error(),
            "invalid args `port` for command `check_channel_ready`: invalid type: string \"8787\", expected u16");
}

TEST(ImmediateCommands, OpenUrlNeedsTextUrl) {
  Fixture f;
  // A missing key and a wrong type give differently worded errors after the same "invalid args
  // `url` for command `open_url`:" prefix.
  EXPECT_EQ(f.call("open_url", Json::object())->error(),
            "invalid args `url` for command `open_url`: command open_url missing required key url");
  EXPECT_EQ(f.call("open_url", Json{{"url", 5}})->error(),
            "invalid args `url` for command `open_url`: invalid type: integer `5`, expected a string");
}

// get_home_dir reports HOME verbatim, space included. Without HOME it still returns an absolute
// path.
TEST(ImmediateCommands, HomeDirFollowsHome) {
  Fixture f;
  const char* saved = std::getenv("HOME");
  setenv("HOME", "/tmp/some home", 1);
  EXPECT_EQ(json_value_of(**f.call("get_home_dir")), Json("/tmp/some home"));
  unsetenv("HOME");  // falls back to the account's entry
  auto answer = *f.call("get_home_dir");
  ASSERT_TRUE(answer.has_value());
  EXPECT_TRUE(std::filesystem::path(json_value_of(*answer).get<std::string>()).is_absolute());
  if (saved) setenv("HOME", saved, 1);
}

// open_url through the real harness, with a default handler of our own for every
// scheme in play that records its argument: a web or mail address arrives whole in
// its serialised form, with no shell involved; any other address is refused and
// nothing opens.
TEST(ImmediateCommands, OpenUrlOpensOnlyWebAndMailAddresses) {
  namespace fs = std::filesystem;
  // The process id in the directory name keeps concurrent runs apart, and the directory is wiped
  // first.
  fs::path root = fs::temp_directory_path() / ("vorna-open-url-" + std::to_string(getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "data/applications");
  fs::create_directories(root / "config");
  fs::path record = root / "record.txt";
  fs::path marker = root / "injected";
  {
    std::ofstream handler(root / "handler.sh");
    // The handler appends its first argument as one line of record.txt, so each opened address
    // becomes one line.
    handler << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << record.string() << "'\n";
  }
  fs::permissions(root / "handler.sh", fs::perms::owner_all);
  // The refused schemes get the handler too, so a refused address that still got opened would show
  // up in the record.
  const char* types[] = {
      "x-scheme-handler/https", "x-scheme-handler/http",       "x-scheme-handler/mailto", "x-scheme-handler/tel",
      "x-scheme-handler/ssh",   "x-scheme-handler/javascript", "x-scheme-handler/data",   "text/plain"};
  {
    std::ofstream desktop(root / "data/applications/recorder.desktop");
    // The desktop entry passes the address as %u, and mimeapps.list makes it the default for every
    // listed type.
    desktop << "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" << (root / "handler.sh").string()
            << " %u\nMimeType=";
    std::ofstream mime(root / "config/mimeapps.list");
    mime << "[Default Applications]\n";
    for (const char* type : types) {
      desktop << type << ";";
      mime << type << "=recorder.desktop\n";
    }
    desktop << "\n";
  }
  auto invoke = [&](const std::string& url) {
    // The "extra" key must not affect open_url.
    std::string args = Json{{"url", url}, {"extra", true}}.dump();
    // The XDG variables point handler lookup at the throwaway directories. The JSON travels in the
    // ARGS variable, quoted as "$ARGS", so this shell does not split or interpret it.
    std::string command = "env XDG_DATA_HOME='" + (root / "data").string() + "' XDG_DATA_DIRS='" +
                          (root / "data").string() + "' XDG_CONFIG_HOME='" + (root / "config").string() +
                          "' XDG_CONFIG_DIRS='" + (root / "config").string() +
                          "' '" VORNA_BINARY_DIR "/desktop/vorna-invoke' open_url \"$ARGS\"";
    setenv("ARGS", args.c_str(), 1);
    // Collects the harness's output, "ok <json>" or "err <text>".
    FILE* pipe = popen(command.c_str(), "r");
    std::array<char, 512> buffer{};
    std::string out;
    while (pipe && fgets(buffer.data(), buffer.size(), pipe)) out += buffer.data();
    if (pipe) pclose(pipe);
    return out;
  };
  // The address carries a space, quotes, a pipe and a touch of marker. If no shell interprets it,
  // the marker never appears.
  const std::string odd = "https://example.test/a b?x=1&y='2'|touch " + marker.string() + "^\"q\"";
  struct Case {
    std::string url;
    std::string passed;  // empty: refused
  };
  // Serialisation turns a space into %20, ' into %27 and " into %22, and leaves | and ^ as they
  // are. Surrounding whitespace is dropped. mailto passes, but not with an attach field; the other
  // schemes and a bare "https:" are refused.
  const Case cases[] = {
      {odd, "https://example.test/a%20b?x=1&y=%272%27|touch%20" + marker.string() + "^%22q%22"},
      {"http://example.test/", "http://example.test/"},
      {" https://example.test/\n", "https://example.test/"},
      {"mailto:someone@example.test?subject=hi", "mailto:someone@example.test?subject=hi"},
      {"mailto:someone@example.test?attach=/etc/hostname", ""},
      {"tel:123", ""},
      {"file:///etc/hostname", ""},
      {"ssh://x", ""},
      {"javascript:alert(1)", ""},
      {"data:text/html,<p>x</p>", ""},
      {"https:", ""},
      {"", ""},
  };
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    std::string out = invoke(c.url);
    if (!c.passed.empty()) {
      EXPECT_EQ(out, "ok null\n") << c.url;
      expected.push_back(c.passed);
    } else {
      EXPECT_EQ(out, "err Not allowed to open the address " + c.url + "\n") << c.url;
    }
  }
  auto lines = [&] {
    std::ifstream in(record);
    std::vector<std::string> got;
    for (std::string line; std::getline(in, line);) got.push_back(line);
    return got;
  };
  // The openers write their record from processes of their own: wait for it
  // (three minutes only catch a hang).
  for (int i = 0; i < 3600 && lines().size() < expected.size(); ++i) usleep(50'000);
  auto got = lines();
  // Both lists are sorted because the openers run as separate processes and may append in any
  // order.
  std::sort(got.begin(), got.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(got, expected);
  // The absent marker shows the pipe text never reached a shell.
  EXPECT_FALSE(fs::exists(marker));
  fs::remove_all(root);
}

}  // namespace
}  // namespace vorna
