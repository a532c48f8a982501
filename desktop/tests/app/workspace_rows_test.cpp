// start_channel_session as the page reaches it, through the command table: the
// earlier session is stopped first, and the session port changes only when a
// console was really started.
#include <signal.h>

#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "app/commands.hpp"
#include "app/package.hpp"
#include "support/child.hpp"
#include "workspace/workspace.hpp"
#include "workspace/workspace_fixture.hpp"

using namespace vorna::testing;
using vorna::Json;

namespace {

class WorkspaceRows : public WorkspaceTest {
 protected:
  WorkspaceRows() {
    // The product's tool records the port it was given; the terminal runs it.
    write_script(home() / ".vorna" / "bin" / "vorna", "#!/bin/sh\necho \"$3\" > '" + (root() / "run.part").string() +
                                                          "' && mv '" + (root() / "run.part").string() + "' '" +
                                                          run_log().string() + "'\n");
    write_script(terminal(), "#!/bin/sh\nPATH=/usr/bin:/bin; export PATH\nshift 3\nexec \"$@\"\n");
  }

  fs::path run_log() const { return root() / "run.log"; }
  fs::path terminal() const { return root() / "bin" / "x-terminal-emulator"; }

  // Dispatches a call and waits for its answer: "ok <json>" or "err <text>".
  std::string call(const std::string& name, const Json& args) {
    auto answer = std::make_shared<std::promise<vorna::Result>>();
    auto future = answer->get_future();
    EXPECT_TRUE(
        vorna::dispatch_command(name, args, ctx, [answer](vorna::Result r) { answer->set_value(std::move(r)); }));
    vorna::Result r = future.get();
    return r ? "ok " + r->dump() : "err " + r.error();
  }

  // The port the session's tool was started with, once it has run.
  std::string tool_port() {
    auto text = wait_for_file(run_log());
    fs::remove(run_log());
    return text.value_or("never ran");
  }

  std::uint16_t port() { return channel.session.port(); }

  vorna::service::Settings settings{"https://service.invalid", ""};
  vorna::ChannelState channel;
  vorna::PendingDeepLinks links;
  vorna::CommandContext ctx{vorna::package_info(), channel, links, settings};
};

TEST_F(WorkspaceRows, ThePortIsStoredOnlyWhenTheConsoleStarts) {
  EXPECT_EQ(call("start_channel_session", {{"port", 8795}, {"workingDir", root().string()}}), "ok 8795");
  EXPECT_EQ(tool_port(), "8795\n");
  EXPECT_EQ(port(), 8795);

  EXPECT_EQ(call("start_channel_session", {{"port", 8796}, {"workingDir", root().string() + "/100%"}}),
            "err The working folder cannot be used: it holds a double quote, a percent sign or a control character.");
  EXPECT_EQ(call("start_channel_session", {{"port", 70000}})
                .rfind("err invalid args `port` for command `start_channel_session`: ", 0),
            0u);
  EXPECT_EQ(call("start_channel_session", {{"port", 8796}, {"workingDir", 5}})
                .rfind("err invalid args `workingDir` for command `start_channel_session`: ", 0),
            0u);
  fs::remove(terminal());
  EXPECT_EQ(call("start_channel_session", {{"port", 8797}}).rfind("err Failed to open terminal: ", 0), 0u);
  EXPECT_EQ(port(), 8795);

  // No port: the default one, stored as well.
  write_script(terminal(), "#!/bin/sh\nPATH=/usr/bin:/bin; export PATH\nshift 3\nexec \"$@\"\n");
  EXPECT_EQ(call("start_channel_session", {{"port", nullptr}, {"workingDir", nullptr}}), "ok 8787");
  EXPECT_EQ(tool_port(), "8787\n");
  EXPECT_EQ(port(), 8787);
}

TEST_F(WorkspaceRows, EachStartStopsTheEarlierSessionEvenWhenTheToolIsMissing) {
  // The tool records its id and stays, as the chat server does.
  write_script(home() / ".vorna" / "bin" / "vorna", "#!/bin/sh\necho $$ > '" + (root() / "run.part").string() +
                                                        "' && mv '" + (root() / "run.part").string() + "' '" +
                                                        run_log().string() + "'\nexec sleep 600\n");
  EXPECT_EQ(call("start_channel_session", {{"port", 8795}, {"workingDir", root().string()}}), "ok 8795");
  pid_t first = std::stoi(tool_port());
  EXPECT_TRUE(vorna::testing::process_running(first));
  EXPECT_EQ(call("start_channel_session", {{"port", 8796}, {"workingDir", root().string()}}), "ok 8796");
  pid_t second = std::stoi(tool_port());
  EXPECT_TRUE(vorna::testing::process_ends(first)) << "two sessions run";
  EXPECT_TRUE(vorna::testing::process_running(second));

  fs::remove(home() / ".vorna" / "bin" / "vorna");
  EXPECT_EQ(call("start_channel_session", {{"port", 8798}}), "err Vorna CLI not found. Install it first.");
  EXPECT_FALSE(channel.session.recorded().has_value());
  EXPECT_EQ(port(), 8796);
  EXPECT_TRUE(vorna::testing::process_ends(second)) << "stopped before the answer";
  EXPECT_FALSE(fs::exists(run_log()));
}

TEST_F(WorkspaceRows, OverlappingStartsLeaveOneSession) {
  // Each session's tool records its id and stays.
  write_script(home() / ".vorna" / "bin" / "vorna",
               "#!/bin/sh\necho $$ > '" + (root() / "tools").string() + "'/\"$3\"\nexec sleep 600\n");
  fs::create_directories(root() / "tools");
  std::vector<std::future<std::string>> calls;
  for (int port = 8801; port <= 8804; ++port)
    calls.push_back(std::async(std::launch::async, [this, port] {
      return call("start_channel_session", {{"port", port}, {"workingDir", root().string()}});
    }));
  for (auto& answer : calls) {
    std::string text = answer.get();
    EXPECT_TRUE(text.starts_with("ok 880")) << text;
  }
  ASSERT_TRUE(channel.session.recorded().has_value());
  // Every start has answered, so every replaced session has been stopped (one
  // stopped early never ran its tool): the one tool left running is the
  // recorded session's, which the next stop ends.
  auto tools = [&] {
    std::vector<pid_t> ids;
    for (int port = 8801; port <= 8804; ++port)
      if (auto text = read_file(root() / "tools" / std::to_string(port)); text && text->ends_with("\n"))
        ids.push_back(std::stoi(*text));
    return ids;
  };
  pid_t survivor = 0;
  for (int i = 0; i < 600 && !survivor; ++i) {
    std::vector<pid_t> running;
    for (pid_t tool : tools())
      if (vorna::testing::process_running(tool)) running.push_back(tool);
    if (running.size() == 1)
      survivor = running[0];
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_NE(survivor, 0) << "not exactly one session is left";
  for (pid_t tool : tools()) {
    if (tool != survivor) {
      EXPECT_TRUE(vorna::testing::process_ends(tool)) << "a replaced session still runs";
    }
  }
  EXPECT_TRUE(vorna::testing::process_running(survivor));
  channel.session.stop();
  EXPECT_TRUE(vorna::testing::process_ends(survivor)) << "the session left is not the recorded one";
  EXPECT_FALSE(channel.session.recorded().has_value());
}

}  // namespace
