#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>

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

TEST(CommandTable, EveryNameIsUniqueAndSnakeCase) {
  auto names = command_names();
  auto sorted = names;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
  for (const auto& name : names)
    EXPECT_TRUE(std::all_of(name.begin(), name.end(), [](char c) { return (c >= 'a' && c <= 'z') || c == '_'; }))
        << name;
}

TEST(ImmediateCommands, AnswerBeforeDispatchReturns) {
  Fixture f;
  bool answered = false;
  Result got;
  ASSERT_TRUE(dispatch_command("get_app_version", Json::object(), f.ctx, [&](Result r) {
    answered = true;
    got = std::move(r);
  }));
  EXPECT_TRUE(answered);
  EXPECT_EQ(*got, Json("0.5.4"));  // a plain string, not an object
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
