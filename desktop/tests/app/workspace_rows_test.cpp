// start_channel_session as the page reaches it, through the command table: the
// earlier session is stopped first, and the session port changes only when a
// console was really started.
#include <signal.h>

#include <future>

#include <gtest/gtest.h>

#include "app/commands.hpp"
#include "app/package.hpp"
#include "platform/posix/spawn.hpp"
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

TEST_F(WorkspaceRows, TheEarlierSessionIsStoppedEvenWhenTheToolIsMissing) {
  auto earlier = vorna::platform::posix::spawn_detached({"/bin/sleep", "600"});
  ASSERT_TRUE(earlier);
  {
    std::lock_guard lock(channel.pid_mutex);
    channel.channel_pid = static_cast<std::uint32_t>(*earlier);
  }
  fs::remove(home() / ".vorna" / "bin" / "vorna");
  EXPECT_EQ(call("start_channel_session", {{"port", 8798}}), "err Vorna CLI not found. Install it first.");
  {
    std::lock_guard lock(channel.pid_mutex);
    EXPECT_EQ(channel.channel_pid, std::nullopt);
  }
  EXPECT_EQ(port(), 8787);
  // Stopped before the answer; the spawner's thread reaps it, so the id goes.
  bool gone = false;
  for (int i = 0; i < 1200 && !gone; ++i) {
    gone = kill(*earlier, 0) != 0;
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(gone);
  EXPECT_FALSE(fs::exists(run_log()));
}

}  // namespace
