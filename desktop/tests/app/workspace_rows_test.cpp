// start_channel_session as the page reaches it, through the command table: the
// earlier session is stopped first, and the session port changes only when a
// console was really started.
#include <signal.h>

#include <fstream>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "app/commands.hpp"
#include "app/package.hpp"
#include "workspace/workspace.hpp"
#include "workspace/workspace_fixture.hpp"

using namespace vorna::testing;
using vorna::Json;

namespace {

class WorkspaceRows : public WorkspaceTest {
 protected:
  WorkspaceRows() {
    // The product's tool records the port it was given; the terminal runs it.
    write_script(home() / ".vorna" / "bin" / "vorna",
                 "#!/bin/sh\necho \"$3\" > '" + (root() / "run.part").string() + "' && mv '" +
                     (root() / "run.part").string() + "' '" + run_log().string() + "'\n");
    write_script(terminal(), "#!/bin/sh\nPATH=/usr/bin:/bin; export PATH\nshift 3\nexec \"$@\"\n");
  }

  fs::path run_log() const { return root() / "run.log"; }
  fs::path terminal() const { return root() / "bin" / "x-terminal-emulator"; }

  // Dispatches a call and waits for its answer: "ok <json>" or "err <text>".
  std::string call(const std::string& name, const Json& args) {
    auto answer = std::make_shared<std::promise<vorna::Result>>();
    auto future = answer->get_future();
    EXPECT_TRUE(vorna::dispatch_command(name, args, ctx,
                                        [answer](vorna::Result r) { answer->set_value(std::move(r)); }));
    vorna::Result r = future.get();
    return r ? "ok " + r->dump() : "err " + r.error();
  }

  // The port the session's tool was started with, once it has run.
  std::string tool_port() {
    auto text = wait_for_file(run_log());
    fs::remove(run_log());
    return text.value_or("never ran");
  }

  std::uint16_t port() {
    std::lock_guard lock(channel.port_mutex);
    return channel.channel_port;
  }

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
  EXPECT_EQ(call("start_channel_session", {{"port", 70000}}).rfind(
                "err invalid args `port` for command `start_channel_session`: ", 0),
            0u);
  EXPECT_EQ(call("start_channel_session", {{"port", 8796}, {"workingDir", 5}}).rfind(
                "err invalid args `workingDir` for command `start_channel_session`: ", 0),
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

// Alive and not a zombie waiting for its parent.
bool alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::size_t close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

bool gone(pid_t pid) {
  for (int i = 0; i < 600 && alive(pid); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return !alive(pid);
}

TEST_F(WorkspaceRows, EachStartStopsTheEarlierSessionEvenWhenTheToolIsMissing) {
  // The tool records its id and stays, as the chat server does.
  write_script(home() / ".vorna" / "bin" / "vorna",
               "#!/bin/sh\necho $$ > '" + (root() / "run.part").string() + "' && mv '" +
                   (root() / "run.part").string() + "' '" + run_log().string() + "'\nexec sleep 600\n");
  EXPECT_EQ(call("start_channel_session", {{"port", 8795}, {"workingDir", root().string()}}), "ok 8795");
  pid_t first = std::stoi(tool_port());
  EXPECT_TRUE(alive(first));
  EXPECT_EQ(call("start_channel_session", {{"port", 8796}, {"workingDir", root().string()}}), "ok 8796");
  pid_t second = std::stoi(tool_port());
  EXPECT_TRUE(gone(first)) << "two sessions run";
  EXPECT_TRUE(alive(second));

  fs::remove(home() / ".vorna" / "bin" / "vorna");
  EXPECT_EQ(call("start_channel_session", {{"port", 8798}}), "err Vorna CLI not found. Install it first.");
  {
    std::lock_guard lock(channel.pid_mutex);
    EXPECT_EQ(channel.channel_pid, std::nullopt);
  }
  EXPECT_EQ(port(), 8796);
  EXPECT_TRUE(gone(second)) << "stopped before the answer";
  EXPECT_FALSE(fs::exists(run_log()));
}

TEST_F(WorkspaceRows, OverlappingStartsLeaveOneSession) {
  write_script(home() / ".vorna" / "bin" / "vorna",
               "#!/bin/sh\necho $$ > '" + (root() / "tools").string() + "'/\"$3\"\nexec sleep 600\n");
  fs::create_directories(root() / "tools");
  std::vector<std::future<std::string>> calls;
  for (int port = 8801; port <= 8804; ++port)
    calls.push_back(std::async(std::launch::async, [this, port] {
      return call("start_channel_session", {{"port", port}, {"workingDir", root().string()}});
    }));
  for (auto& answer : calls) EXPECT_TRUE(answer.get().starts_with("ok 880"));
  // Every start has answered, so every replaced session has been stopped: a
  // session stopped early never ran its tool; the one left runs it.
  auto tools = [&] {
    std::vector<pid_t> ids;
    for (int port = 8801; port <= 8804; ++port)
      if (auto id = read_file(root() / "tools" / std::to_string(port)); id && id->ends_with("\n"))
        ids.push_back(std::stoi(*id));
    return ids;
  };
  auto running = [&] {
    int count = 0;
    for (pid_t tool : tools()) count += alive(tool) ? 1 : 0;
    return count;
  };
  for (int i = 0; i < 600 && running() != 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(running(), 1);
  // What this test started ends with it.
  std::optional<std::uint32_t> last;
  {
    std::lock_guard lock(channel.pid_mutex);
    last = channel.channel_pid;
  }
  ASSERT_TRUE(last);
  vorna::workspace::stop_session(*last);
  for (pid_t tool : tools()) EXPECT_TRUE(gone(tool));
}

}  // namespace
