// The chat session's console with a fake terminal emulator and a fake product
// tool: the session must start in exactly the folder given, whatever its name.
#include <gtest/gtest.h>

#include "support/loopback_listener.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <thread>

#include "common/runtime.hpp"
#include "platform/platform.hpp"
#include "support/child.hpp"
#include "workspace/workspace.hpp"
#include "workspace/workspace_fixture.hpp"

using namespace vorna::testing;
namespace ws = vorna::workspace;
using vorna::Json;

namespace {

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find(separator, start)) != std::string::npos; start = end + 1)
    parts.push_back(text.substr(start, end - start));
  return parts;
}

class Session : public WorkspaceTest {
 protected:
  Session() {
    // The fake tool records its folder and arguments, then renames the record
    // into place so that it is complete once it exists.
    write_script(home() / ".vorna" / "bin" / "vorna", "#!/bin/sh\n{ pwd -P; printf '%s\\n' \"$@\"; } > '" +
                                                          part().string() + "' && mv '" + part().string() + "' '" +
                                                          cli_log().string() + "'\n");
  }

  // A fake emulator named `name` that records its arguments (NUL-separated, one
  // invocation per line) and runs the command after its first `skip` arguments.
  void fake_terminal(const std::string& name, int skip) {
    write_script(root() / "bin" / name,
                 "#!/bin/sh\nPATH=/usr/bin:/bin; export PATH\n{ printf '%s\\0' \"$0\" \"$@\"; echo; } >> '" +
                     terminal_log().string() + "'\nshift " + std::to_string(skip) + "\nexec \"$@\"\n");
  }

  fs::path part() const { return root() / "cli.part"; }
  fs::path cli_log() const { return root() / "cli.log"; }
  fs::path terminal_log() const { return root() / "terminal.log"; }

  // The folder the tool ran in and its arguments, once it has run.
  std::vector<std::string> tool_run() {
    auto text = wait_for_file(cli_log());
    EXPECT_TRUE(text) << "the session never ran the tool";
    fs::remove(cli_log());
    return text ? split(*text, '\n') : std::vector<std::string>{};
  }

  // A launch, answered as the page would see it: the port or the error text.
  // The session itself is let go: it runs on, as the program's end leaves it.
  static vorna::Result launch(std::uint16_t port, const std::optional<std::string>& dir) {
    auto session = ws::launch_session(port, dir);
    if (!session) return vorna::fail(session.error());
    return Json(port);
  }

  std::vector<std::vector<std::string>> terminal_runs() {
    std::vector<std::vector<std::string>> runs;
    for (const std::string& line : split(read_file(terminal_log()).value_or(""), '\n'))
      runs.push_back(split(line, '\0'));
    return runs;
  }
};

TEST_F(Session, StartsTheToolInTheFolderThroughTheTerminal) {
  fake_terminal("x-terminal-emulator", 3);
  auto dir = root() / "proj";
  fs::create_directories(dir);
  ASSERT_EQ(launch(8790, dir.string()), Json(8790));
  EXPECT_EQ(tool_run(),
            (std::vector<std::string>{fs::canonical(dir).string(), "claude", "--port", "8790", "--no-browser"}));
  auto runs = terminal_runs();
  ASSERT_EQ(runs.size(), 1u);
  ASSERT_EQ(runs[0].size(), 7u);
  EXPECT_EQ(std::vector<std::string>(runs[0].begin(), runs[0].begin() + 6),
            (std::vector<std::string>{(root() / "bin" / "x-terminal-emulator").string(), "-T", "Vorna Chat", "-e",
                                      "bash", "-lc"}));
  // The shell records itself in a run file of ours, which it keeps open, then
  // runs the session.
  const std::string& script = runs[0][6];
  EXPECT_TRUE(script.starts_with("exec 9>'" + (root() / "vorna" / "session-").string())) << script;
  EXPECT_TRUE(script.ends_with("' && echo $$ >&9; cd -- '" + dir.string() + "' && '" +
                               (home() / ".vorna/bin/vorna").string() + "' claude --port 8790 --no-browser; exec bash"))
      << script;
}

TEST_F(Session, WithoutAFolderTheHomeFolderIsUsed) {
  fake_terminal("x-terminal-emulator", 3);
  ASSERT_EQ(launch(8787, std::nullopt), Json(8787));
  EXPECT_EQ(tool_run(),
            (std::vector<std::string>{fs::canonical(home()).string(), "claude", "--port", "8787", "--no-browser"}));
}

TEST_F(Session, HostileFolderNamesRunInExactlyThatFolderAndNothingElse) {
  fake_terminal("x-terminal-emulator", 3);
  const std::string names[] = {
      "it's mine",
      "'; touch pwned; '",
      "$(touch pwned)",
      "`touch pwned`",
      "a; touch pwned",
      "a && touch pwned &",
      "a | touch pwned",
      "  spaces  around  ",
      "back\\slash\\'",
      "$HOME ${PATH} ~ * ? [x] {a,b} !! #",
      "-",
      "ünïcødé 日本語 🚀",
      "'",
  };
  for (const std::string& name : names) {
    auto dir = root() / "dirs" / name;
    fs::create_directories(dir);
    ASSERT_EQ(launch(8791, dir.string()), Json(8791)) << name;
    EXPECT_EQ(tool_run(),
              (std::vector<std::string>{fs::canonical(dir).string(), "claude", "--port", "8791", "--no-browser"}))
        << name;
  }
  for (auto it = fs::recursive_directory_iterator(root()); it != fs::recursive_directory_iterator(); ++it)
    EXPECT_NE(it->path().filename(), "pwned") << "something else ran: " << it->path();
}

TEST_F(Session, FoldersThatCannotBeQuotedAreRefusedAndNothingStarts) {
  fake_terminal("x-terminal-emulator", 3);
  for (std::string name : {"say \"hi\"", "100%", "50%PATH%", "line\nbreak", "tab\there", "esc\x1b[0m", "bell\a"}) {
    auto dir = root() / "dirs" / name;
    fs::create_directories(dir);
    auto refused = launch(8792, dir.string());
    ASSERT_FALSE(refused) << name;
    EXPECT_EQ(refused.error(),
              "The working folder cannot be used: it holds a double quote, a percent sign or a control character.");
  }
  // One good launch afterwards is the only one the terminal ever saw.
  ASSERT_TRUE(launch(8793, root().string()));
  tool_run();
  EXPECT_EQ(terminal_runs().size(), 1u);
}

TEST_F(Session, AToolPathThatCannotBeQuotedIsRefused) {
  fake_terminal("x-terminal-emulator", 3);
  auto odd_home = root() / "100% home";
  write_script(odd_home / ".vorna" / "bin" / "vorna", "#!/bin/sh\n");
  ScopedEnv home("HOME", odd_home.string());
  auto refused = launch(8787, root().string());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "The Vorna CLI path cannot be used: it holds a double quote, a percent sign or a control character.");
}

TEST_F(Session, MissingToolIsReportedBeforeAnything) {
  fake_terminal("x-terminal-emulator", 3);
  fs::remove(home() / ".vorna" / "bin" / "vorna");
  auto refused = launch(8787, "say \"hi\"");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Vorna CLI not found. Install it first.");
  EXPECT_FALSE(fs::exists(terminal_log()));
}

TEST_F(Session, LaterTerminalsAreTriedWhenEarlierOnesAreMissing) {
  fake_terminal("xterm", 3);
  auto dir = root() / "proj";
  fs::create_directories(dir);
  ASSERT_EQ(launch(8794, dir.string()), Json(8794));
  EXPECT_EQ(tool_run(),
            (std::vector<std::string>{fs::canonical(dir).string(), "claude", "--port", "8794", "--no-browser"}));
  ASSERT_EQ(terminal_runs().size(), 1u);
  EXPECT_EQ(terminal_runs()[0][0], (root() / "bin" / "xterm").string());
}

TEST_F(Session, NoTerminalAtAll) {
  auto refused = launch(8787, root().string());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "Failed to open terminal: no terminal emulator found (tried x-terminal-emulator, gnome-terminal, konsole, "
            "xfce4-terminal, kitty, alacritty, xterm)");
}

TEST_F(Session, TerminalsThatCannotOpenAWindowAreNamedWithTheirReasons) {
  write_file(root() / "bin" / "gnome-terminal", "#!/bin/sh\n");
  fs::permissions(root() / "bin" / "gnome-terminal", fs::perms::owner_read | fs::perms::owner_write);
  // Started, but gone at once with a failure (no display, no terminal server).
  write_script(root() / "bin" / "konsole", "#!/bin/sh\necho 'cannot open display' >&2\nexit 1\n");
  write_script(root() / "bin" / "kitty", "#!/bin/sh\nkill -9 $$\n");
  auto refused = launch(8787, root().string());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "Failed to open terminal: x-terminal-emulator: not found; gnome-terminal: Permission denied (os error 13); "
            "konsole: exited with status 1; xfce4-terminal: not found; kitty: ended by signal 9; alacritty: not found; "
            "xterm: not found");
  EXPECT_TRUE(fs::is_empty(root() / "vorna")) << "no run file is left";

  // A working terminal after the broken ones opens the session.
  fake_terminal("xterm", 3);
  ASSERT_EQ(launch(8799, root().string()), Json(8799));
  EXPECT_EQ(tool_run(),
            (std::vector<std::string>{fs::canonical(root()).string(), "claude", "--port", "8799", "--no-browser"}));
  ASSERT_EQ(terminal_runs().size(), 1u);
  EXPECT_EQ(terminal_runs()[0][0], (root() / "bin" / "xterm").string());
}

TEST_F(Session, StoppingEndsTheWholeSessionGroup) {
  // The tool records its id and stays, as the chat server does.
  write_script(home() / ".vorna" / "bin" / "vorna", "#!/bin/sh\necho $$ > '" + part().string() + "' && mv '" +
                                                        part().string() + "' '" + cli_log().string() +
                                                        "'\nexec sleep 600\n");
  fake_terminal("x-terminal-emulator", 3);
  auto first = ws::launch_session(8790, root().string());
  ASSERT_TRUE(first) << first.error();
  auto first_tool = wait_for_file(cli_log());
  ASSERT_TRUE(first_tool);
  fs::remove(cli_log());
  pid_t tool = std::stoi(*first_tool);
  EXPECT_TRUE(vorna::testing::process_running(tool));
  first->stop();
  EXPECT_TRUE(vorna::testing::process_ends(tool)) << "the tool of the stopped session still runs";
  EXPECT_TRUE(vorna::testing::process_ends(static_cast<pid_t>(first->first_process_id())))
      << "the session's shell still runs";
  EXPECT_TRUE(fs::is_empty(root() / "vorna")) << "its run file is removed";
  first->stop();  // a second stop does nothing
}

// The stop ends a session by what cannot be taken by another process: its
// shell, held from when its number is read (at once, or at the stop when the
// terminal handed its window over before the shell recorded itself), and the
// processes of its group that hold its run file. When only the shell was ended,
// the tool it left in the group ends all the same, also when the shell was gone
// before it could be held. Once the whole session has ended and a stranger,
// leading a group of its own, has taken the shell's number, the stop leaves the
// stranger alone. Each case runs in a process-number namespace of its own,
// where the stranger is given that number.
TEST_F(Session, AStopNeverEndsAProcessThatTookTheShellsNumber) {
  write_script(home() / ".vorna" / "bin" / "vorna", "#!/bin/sh\necho $$ > '" + part().string() + "' && mv '" +
                                                        part().string() + "' '" + cli_log().string() +
                                                        "'\nexec sleep 600\n");
  const fs::path go = root() / "go";
  enum class Before { nothing, shell_ends, number_taken };
  struct Case {
    std::string what;
    bool hands_over;    // the terminal ends before the shell has recorded itself
    Before before;      // what happens to the session before the stop
    std::string after;  // what the stop leaves
  };
  const Case cases[] = {
      {"held at once, still running", false, Before::nothing, "the session ended"},
      {"held at once, shell ended", false, Before::shell_ends, "the session ended"},
      {"held at once, number taken", false, Before::number_taken, "the stranger runs"},
      {"held at the stop, still running", true, Before::nothing, "the session ended"},
      {"shell ended before it was held", true, Before::shell_ends, "the session ended"},
      {"held at the stop, number taken", true, Before::number_taken, "the stranger runs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(go);
    fs::remove(cli_log());
    if (c.hands_over) {
      // The shell starts only once the test says so, after the launch answered.
      write_script(root() / "bin" / "x-terminal-emulator",
                   "#!/bin/sh\nPATH=/usr/bin:/bin; export PATH\nshift 3\n(while [ ! -e '" + go.string() +
                       "' ]; do sleep 0.05; done; exec setsid \"$@\") &\nexit 0\n");
    } else {
      fake_terminal("x-terminal-emulator", 3);
    }
    std::string outcome = in_pid_namespace([&]() -> std::string {
      auto session = ws::launch_session(8790, root().string());
      if (!session) return "not started: " + session.error();
      write_file(go, "");
      auto tool_text = wait_for_file(cli_log());
      if (!tool_text) return "the tool never ran";
      const pid_t tool = std::stoi(*tool_text);
      std::optional<std::string> record;
      for (const auto& entry : fs::directory_iterator(root() / "vorna")) record = read_file(entry.path());
      if (!record) return "no record";
      const pid_t shell = std::stoi(*record);
      pid_t stranger = 0;
      if (c.before == Before::shell_ends) {
        ::kill(shell, SIGKILL);  // the shell alone: the tool stays in its group
        for (int i = 0; i < 200 && ::kill(shell, 0) == 0; ++i) {
          while (::waitpid(-1, nullptr, WNOHANG) > 0) {
          }
          usleep(10000);
        }
        if (!process_running(tool)) return "the tool did not stay";
      }
      if (c.before == Before::number_taken) {
        ::kill(-shell, SIGKILL);  // the shell's group: the shell and the tool
        if (!process_ends(tool) || !process_ends(shell)) return "the shell did not end";
        // As the namespace's first process, reap what was left to it, so that
        // no member of the group keeps the number in use.
        while (::waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        for (int i = 0; i < 200 && ::kill(shell, 0) == 0; ++i) usleep(10000);  // reaped by the program
        if (!take_next_number(shell)) return "no number chosen";
        stranger = ::fork();
        if (stranger == 0) {
          ::setsid();  // leads a group numbered as the shell's was
          ::pause();
          _exit(0);
        }
        if (stranger != shell) return "the number went elsewhere";
      }
      session->stop();
      if (c.before != Before::number_taken) return process_ends(tool) ? "the session ended" : "the session runs";
      // A signal of ours ends the stranger now: it ends by it unless the stop
      // had already ended it (a SIGKILL sent takes effect first).
      ::kill(stranger, SIGUSR1);
      int status = 0;
      ::waitpid(stranger, &status, 0);
      return WIFSIGNALED(status) && WTERMSIG(status) == SIGUSR1 ? "the stranger runs" : "the stranger was ended";
    });
    if (outcome == "no namespace") GTEST_SKIP() << "no process-number namespace on this system";
    EXPECT_EQ(outcome, c.after);
  }
}

// Where the session's record is kept: the runtime folder, else ours in the
// temporary folder, else ours in the cache folder; a folder that is a link, or
// that another user could enter, is passed over. With none, nothing starts and
// the start says why instead of answering its port.
TEST_F(Session, TheRecordFolderFallsBackToOneOfTheUsersOwnOrNothingStarts) {
  write_script(home() / ".vorna" / "bin" / "vorna", "#!/bin/sh\necho $$ > '" + part().string() + "' && mv '" +
                                                        part().string() + "' '" + cli_log().string() +
                                                        "'\nexec sleep 600\n");
  fake_terminal("x-terminal-emulator", 3);
  const std::string uid = std::to_string(geteuid());
  fs::create_directories(root() / "elsewhere");
  fs::create_symlink(root() / "elsewhere", root() / "vorna");
  fs::create_directories(root() / "tmp" / ("vorna-" + uid));
  fs::permissions(root() / "tmp" / ("vorna-" + uid), fs::perms::owner_all | fs::perms::group_read |
                                                         fs::perms::group_exec | fs::perms::others_read |
                                                         fs::perms::others_exec);
  ScopedEnv tmp("TMPDIR", (root() / "tmp").string());
  ScopedEnv cache("XDG_CACHE_HOME", std::nullopt);

  // The cache folder of the home folder: made, private, and the session in it stoppable.
  auto session = ws::launch_session(8790, root().string());
  ASSERT_TRUE(session) << session.error();
  const fs::path kept = home() / ".cache" / "vorna";
  ASSERT_EQ(terminal_runs().size(), 1u);
  EXPECT_TRUE(terminal_runs()[0].back().starts_with("exec 9>'" + (kept / "session-").string()))
      << terminal_runs()[0].back();
  EXPECT_EQ(fs::status(kept).permissions() & fs::perms::all, fs::perms::owner_all);
  auto tool = wait_for_file(cli_log());
  ASSERT_TRUE(tool);
  fs::remove(cli_log());
  session->stop();
  EXPECT_TRUE(vorna::testing::process_ends(std::stoi(*tool))) << "the session kept in the cache folder still runs";
  EXPECT_TRUE(fs::is_empty(kept));
  EXPECT_TRUE(fs::is_empty(root() / "elsewhere")) << "nothing is written through the link";

  // No folder at all: nothing starts, in the command's answer too.
  fs::remove_all(kept);
  write_file(kept, "");
  const std::string why =
      "The chat session was not started, because the next start could not stop it: no folder of this user's own to "
      "keep its record in (" +
      (root() / "vorna").string() + ": is a link; " + (root() / "tmp" / ("vorna-" + uid)).string() +
      ": is open to other users; " + kept.string() + ": is not a folder)";
  auto refused = ws::launch_session(8791, root().string());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), why);
  auto answer = vorna::platform::run_probe({(fs::path(VORNA_BINARY_DIR) / "desktop" / "vorna-invoke").string(),
                                            "start_channel_session", R"({"port":8791})"});
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->out, "err " + why + "\n");
  EXPECT_EQ(terminal_runs().size(), 1u) << "a terminal was started";
}

// Only the folder the record goes to is made: neither the cache folder nor
// ours in the temporary folder while an earlier candidate serves.
TEST_F(Session, OnlyTheFolderTheRecordGoesToIsMade) {
  fake_terminal("x-terminal-emulator", 3);
  const std::string uid = std::to_string(geteuid());
  const fs::path runtime = root() / "vorna", temporary = root() / "tmp" / ("vorna-" + uid),
                 cache = home() / ".cache" / "vorna";
  struct Case {
    std::string what;
    bool runtime_set;
    bool temporary_taken;  // a file is in the place of ours in the temporary folder
    fs::path kept;
  };
  const Case cases[] = {
      {"the runtime folder", true, false, runtime},
      {"ours in the temporary folder", false, false, temporary},
      {"the cache folder", false, true, cache},
  };
  ScopedEnv cache_home("XDG_CACHE_HOME", std::nullopt);
  ScopedEnv tmp("TMPDIR", (root() / "tmp").string());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const fs::path& folder : {runtime, temporary, home() / ".cache"}) fs::remove_all(folder);
    fs::create_directories(root() / "tmp");
    if (c.temporary_taken) write_file(temporary, "");
    ScopedEnv runtime_dir("XDG_RUNTIME_DIR",
                          c.runtime_set ? std::optional<std::string>(root().string()) : std::nullopt);
    auto session = ws::launch_session(8790, root().string());
    ASSERT_TRUE(session) << session.error();
    tool_run();
    EXPECT_TRUE(terminal_runs().back().back().starts_with("exec 9>'" + (c.kept / "session-").string()));
    std::vector<fs::path> made;
    for (const fs::path& folder : {runtime, temporary, home() / ".cache"})
      if (fs::is_directory(folder)) made.push_back(folder);
    EXPECT_EQ(made, (std::vector<fs::path>{c.kept == cache ? home() / ".cache" : c.kept}));
    session->stop();
  }
}

// The real command table through the developer harness: argument reading, the
// pause before the launch and the answer.
TEST_F(Session, ThroughTheCommandTable) {
  fs::path invoke = fs::path(VORNA_BINARY_DIR) / "desktop" / "vorna-invoke";
  fake_terminal("x-terminal-emulator", 3);
  auto dir = root() / "it's the project";
  fs::create_directories(dir);

  auto started = vorna::platform::run_probe(
      {invoke.string(), "start_channel_session", Json{{"port", 8790}, {"workingDir", dir.string()}}.dump()});
  ASSERT_TRUE(started);
  EXPECT_EQ(started->out, "ok 8790\n");
  EXPECT_EQ(tool_run(),
            (std::vector<std::string>{fs::canonical(dir).string(), "claude", "--port", "8790", "--no-browser"}));

  auto defaults = vorna::platform::run_probe({invoke.string(), "start_channel_session", R"({"port":null})"});
  ASSERT_TRUE(defaults);
  EXPECT_EQ(defaults->out, "ok 8787\n");
  EXPECT_EQ(tool_run(),
            (std::vector<std::string>{fs::canonical(home()).string(), "claude", "--port", "8787", "--no-browser"}));

  auto refused = vorna::platform::run_probe({invoke.string(), "start_channel_session",
                                             Json{{"port", 8790}, {"workingDir", root().string() + "/a\"b"}}.dump()});
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->exit_code, 1);
  EXPECT_EQ(refused->out,
            "err The working folder cannot be used: it holds a double quote, a percent sign or a control character.\n");
  EXPECT_EQ(terminal_runs().size(), 2u);

  auto bad_port = vorna::platform::run_probe({invoke.string(), "check_channel_ready", R"({"port":70000})"});
  ASSERT_TRUE(bad_port);
  EXPECT_TRUE(bad_port->out.starts_with("err invalid args `port` for command `check_channel_ready`: "))
      << bad_port->out;
}

// The probe's answer, waited for.
bool probe(std::uint16_t port) {
  auto answer = std::make_shared<std::promise<bool>>();
  auto future = answer->get_future();
  ws::check_channel_ready(port, [answer](bool open) { answer->set_value(open); });
  return future.get();
}

TEST_F(Session, ReadyProbeAgainstARealSocket) {
  vorna::testing::LoopbackListener server;
  std::uint16_t port = server.port();
  ASSERT_NE(port, 0);
  EXPECT_TRUE(probe(port));
  server.close();
  EXPECT_FALSE(probe(port));
  EXPECT_FALSE(probe(0));
}

// A listener that never accepts, its queue full: the system drops further
// connection requests and a blocking connect would wait for minutes.
TEST_F(Session, ProbesOfAFullQueueHoldNoWorker) {
  LoopbackSocket listener = listen_on_loopback(0);
  ASSERT_GE(listener.fd, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(listener.port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::vector<int> fillers;
  for (int i = 0; i < 4; ++i) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    fillers.push_back(fd);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));

  // More probes than the pool has workers, then another command's work.
  const unsigned probes = std::max(32u, 4 * std::thread::hardware_concurrency());
  std::vector<std::future<bool>> answers;
  for (unsigned i = 0; i < probes; ++i) {
    auto answer = std::make_shared<std::promise<bool>>();
    answers.push_back(answer->get_future());
    ws::check_channel_ready(listener.port, [answer](bool open) { answer->set_value(open); });
  }
  std::promise<bool> other;
  vorna::Runtime::instance().post([&other] { other.set_value(ws::get_claude_md().has_value()); });
  auto other_done = other.get_future();
  ASSERT_EQ(other_done.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_TRUE(other_done.get());
  // The other command answered while every probe was still waiting.
  EXPECT_EQ(answers.front().wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  for (auto& answer : answers) {
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_FALSE(answer.get());
  }
  for (int fd : fillers) ::close(fd);
  ::close(listener.fd);
}

}  // namespace
