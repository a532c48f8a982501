// start_channel_session as the page reaches it, through the command table: the
// earlier session is stopped first, and the session port changes only when a
// console was really started.
#include <signal.h>

#include <fstream>
#include <future>
#include <set>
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
    auto answer = std::make_shared<std::promise<vorna::AnswerResult>>();
    auto future = answer->get_future();
    EXPECT_TRUE(
        vorna::dispatch_command(name, args, ctx, [answer](vorna::AnswerResult r) { answer->set_value(std::move(r)); }));
    vorna::AnswerResult r = future.get();
    return r ? "ok " + vorna::json_text_of(*r) : "err " + r.error();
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

// Starts asked for back to back, as the page may (entry, then a deep link's
// move to the chat): whatever order their consoles open in, the session left
// is the one of the last start asked for, and every earlier one answers that
// it was replaced. A terminal slow to open makes an earlier start finish last.
TEST_F(WorkspaceRows, StartsTakeEffectInTheOrderTheyWereAsked) {
  write_script(home() / ".vorna" / "bin" / "vorna", "#!/bin/sh\necho $$ > '" + (root() / "tools").string() +
                                                        "'/\"$3\".part && mv '" + (root() / "tools").string() +
                                                        "'/\"$3\".part '" + (root() / "tools").string() +
                                                        "'/\"$3\"\nexec sleep 600\n");
  const std::string replaced = "err " + std::string(vorna::workspace::ChannelSession::replaced_text);
  struct Case {
    std::string what;
    std::vector<Json> calls;           // asked for in this order, without waiting
    std::vector<std::string> answers;  // each call's answer
    std::set<int> slow;                // ports whose terminal takes a while to open
    std::optional<int> survivor;       // the port of the session left
  };
  const Json a = {{"port", 8801}, {"workingDir", root().string()}};
  const Json b = {{"port", 8802}, {"workingDir", root().string()}};
  const Json c = {{"port", 8803}, {"workingDir", root().string()}};
  const Json bad = {{"port", 70000}};
  const Case cases[] = {
      {"the first finishes last", {a, b}, {replaced, "ok 8802"}, {8801}, 8802},
      {"the last finishes last", {a, b}, {replaced, "ok 8802"}, {8802}, 8802},
      {"three, the middle one slow", {a, b, c}, {replaced, replaced, "ok 8803"}, {8802}, 8803},
      {"three, all but the last slow", {a, b, c}, {replaced, replaced, "ok 8803"}, {8801, 8802}, 8803},
      {"a refused call takes no place",
       {a, bad},
       {"ok 8801", "err invalid args `port` for command `start_channel_session`: "},
       {8801},
       8801},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    fs::remove_all(root() / "tools");
    fs::create_directories(root() / "tools");
    std::string terminal_script = "#!/bin/sh\nPATH=/usr/bin:/bin; export PATH\ncase \"$*\" in\n";
    for (int port : test.slow) terminal_script += "  *\"--port " + std::to_string(port) + " \"*) sleep 0.8 ;;\n";
    write_script(terminal(), terminal_script + "esac\nshift 3\nexec \"$@\"\n");

    std::vector<std::future<vorna::AnswerResult>> answers;
    for (const Json& args : test.calls) {
      auto answer = std::make_shared<std::promise<vorna::AnswerResult>>();
      answers.push_back(answer->get_future());
      ASSERT_TRUE(vorna::dispatch_command("start_channel_session", args, ctx,
                                          [answer](vorna::AnswerResult r) { answer->set_value(std::move(r)); }));
    }
    for (std::size_t i = 0; i < answers.size(); ++i) {
      vorna::AnswerResult r = answers[i].get();
      std::string text = r ? "ok " + vorna::json_text_of(*r) : "err " + r.error();
      EXPECT_TRUE(text.starts_with(test.answers[i])) << text;
    }
    // Every start has answered: each replaced session has been stopped, or
    // never ran its tool.
    for (const Json& args : test.calls) {
      int port = args["port"];
      auto tool = read_file(root() / "tools" / std::to_string(port));
      if (port == test.survivor) continue;
      if (tool) {
        EXPECT_TRUE(vorna::testing::process_ends(std::stoi(*tool))) << port << " still runs";
      }
    }
    ASSERT_TRUE(test.survivor);
    EXPECT_EQ(port(), *test.survivor);
    auto survivor = wait_for_file(root() / "tools" / std::to_string(*test.survivor));
    ASSERT_TRUE(survivor) << "the last start's session never ran";
    pid_t tool = std::stoi(*survivor);
    EXPECT_TRUE(vorna::testing::process_running(tool));
    channel.session.stop();
    EXPECT_TRUE(vorna::testing::process_ends(tool)) << "the session left is not the recorded one";
    EXPECT_FALSE(channel.session.recorded().has_value());
  }
}

}  // namespace
