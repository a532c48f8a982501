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

struct Fixture {
  ChannelState channel;
  PendingDeepLinks links;
  service::Settings service{"https://service.invalid", ""};
  CommandContext ctx{package_info(), channel, links, service};

  // Dispatches and waits for the answer; nullopt when the name is unknown.
  std::optional<Result> call(std::string_view name, const Json& args = Json::object()) {
    auto promise = std::make_shared<std::promise<Result>>();
    auto future = promise->get_future();
    if (!dispatch_command(name, args, ctx, [promise](Result r) { promise->set_value(std::move(r)); }))
      return std::nullopt;
    return future.get();
  }
};

TEST(CommandTable, NamesMatchExactlyAndCaseSensitively) {
  Fixture f;
  for (const char* name : {"get_app_versio", "get_app_version ", "Get_app_version", "GET_APP_VERSION",
                           "get_app_version_", "", "plugin:app|version", "get"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(f.call(name).has_value());
  }
  EXPECT_EQ(not_found_text("get_app_version_"), "Command get_app_version_ not found");
}

TEST(CommandTable, HoldsTheThirtyOneCommandsFourOfThemImmediate) {
  const std::set<std::string> immediate = {"open_url", "take_pending_deep_links", "get_app_version",
                                           "get_home_dir"};
  const std::set<std::string> tasks = {
      "check_setup",        "save_api_key",         "create_device_code",    "poll_device_code",
      "check_for_updates",  "get_account_info",     "list_websites",         "create_website",
      "get_brand_context_from_api", "list_articles", "get_article",          "update_article",
      "publish_article",    "list_comments",        "post_comment",          "resolve_comment",
      "get_opportunities",  "get_visibility_score", "start_channel_session", "check_channel_ready",
      "ensure_dir",         "get_claude_md",        "save_claude_md",        "get_mcp_servers",
      "list_custom_skills", "save_custom_skill",    "delete_custom_skill"};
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
  EXPECT_EQ(lengths, (std::set<std::size_t>{8, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 23, 26}));
}

TEST(CommandTable, TasksAnswerFromAWorkerThread) {
  Fixture f;
  auto promise = std::make_shared<std::promise<std::pair<std::thread::id, Result>>>();
  auto future = promise->get_future();
  // The arguments are read on the worker too: a bad one is answered from there.
  ASSERT_TRUE(dispatch_command("check_channel_ready", Json{{"port", "8787"}}, f.ctx, [promise](Result r) {
    promise->set_value({std::this_thread::get_id(), std::move(r)});
  }));
  auto [thread, result] = future.get();
  EXPECT_NE(thread, std::this_thread::get_id());
  EXPECT_EQ(result.error(),
            "invalid args `port` for command `check_channel_ready`: invalid type: string \"8787\", expected u16");
}

TEST(ImmediateCommands, OpenUrlNeedsTextUrl) {
  Fixture f;
  EXPECT_EQ(f.call("open_url", Json::object())->error(),
            "invalid args `url` for command `open_url`: command open_url missing required key url");
  EXPECT_EQ(f.call("open_url", Json{{"url", 5}})->error(),
            "invalid args `url` for command `open_url`: invalid type: integer `5`, expected a string");
}

TEST(ImmediateCommands, HomeDirFollowsHome) {
  Fixture f;
  const char* saved = std::getenv("HOME");
  setenv("HOME", "/tmp/some home", 1);
  EXPECT_EQ(**f.call("get_home_dir"), Json("/tmp/some home"));
  unsetenv("HOME");  // falls back to the account's entry
  auto answer = *f.call("get_home_dir");
  ASSERT_TRUE(answer.has_value());
  EXPECT_TRUE(std::filesystem::path(answer->get<std::string>()).is_absolute());
  if (saved) setenv("HOME", saved, 1);
}

// open_url through the real harness, with a default handler of our own for https
// that records its argument: the text must arrive whole, with no shell involved.
TEST(ImmediateCommands, OpenUrlHandsTheTextUnchangedToTheDefaultHandler) {
  namespace fs = std::filesystem;
  fs::path root = fs::temp_directory_path() / ("vorna-open-url-" + std::to_string(getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "data/applications");
  fs::create_directories(root / "config");
  fs::path record = root / "record.txt";
  fs::path marker = root / "injected";
  {
    std::ofstream handler(root / "handler.sh");
    handler << "#!/bin/sh\nprintf '%s' \"$1\" > '" << record.string() << ".tmp'\nmv '" << record.string()
            << ".tmp' '" << record.string() << "'\n";
  }
  fs::permissions(root / "handler.sh", fs::perms::owner_all);
  {
    std::ofstream desktop(root / "data/applications/recorder.desktop");
    desktop << "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" << (root / "handler.sh").string()
            << " %u\nMimeType=x-scheme-handler/https;\n";
    std::ofstream mime(root / "config/mimeapps.list");
    mime << "[Default Applications]\nx-scheme-handler/https=recorder.desktop\n";
  }
  std::string url = "https://example.test/a b?x=1&y='2'|touch " + marker.string() + "^\"q\"";
  std::string args = Json{{"url", url}, {"extra", true}}.dump();
  std::string command = "env XDG_DATA_HOME='" + (root / "data").string() + "' XDG_DATA_DIRS='" +
                        (root / "data").string() + "' XDG_CONFIG_HOME='" + (root / "config").string() +
                        "' XDG_CONFIG_DIRS='" + (root / "config").string() + "' '" VORNA_BINARY_DIR
                        "/desktop/vorna-invoke' open_url \"$ARGS\"";
  setenv("ARGS", args.c_str(), 1);
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::array<char, 256> buffer{};
  std::string out;
  while (fgets(buffer.data(), buffer.size(), pipe)) out += buffer.data();
  EXPECT_EQ(WEXITSTATUS(pclose(pipe)), 0) << out;
  EXPECT_EQ(out, "ok null\n");
  for (int i = 0; i < 100 && !fs::exists(record); ++i) usleep(50'000);
  std::ifstream in(record);
  std::string got((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(got, url);
  EXPECT_FALSE(fs::exists(marker));
  fs::remove_all(root);
}

}  // namespace
}  // namespace vorna
