// The Windows forms of the platform layer and the workspace's discovery and
// console launch, run for real (under Wine in the test command).
#include <winsock2.h>

#include <future>
#include <memory>

#include "app/commands.hpp"
#include "app/package.hpp"
#include "check.hpp"
#include "common/url.hpp"
#include "platform/platform.hpp"
#include "platform/windows_rules.hpp"
#include "support.hpp"
#include "workspace/session_rules.hpp"
#include "workspace/workspace.hpp"

namespace {

namespace fs = std::filesystem;
namespace platform = vorna::platform;
using support::env;
using support::narrow;
using support::place_tool;
using support::wide;

const std::vector<std::string> cli_args(std::uint16_t port) {
  return {"claude", "--port", std::to_string(port), "--no-browser"};
}

// Programs named after the pieces of the hostile folder names below: were any
// piece run as a command, its stand-in would record the start.
const std::vector<std::wstring> canaries = {L"a", L"b", L"c", L"d", L"x", L"y", L"q"};

void place_canaries(const fs::path& folder) {
  for (const auto& name : canaries) {
    place_tool(folder / (name + L".exe"));
    std::ofstream(folder / (name + L".cmd")) << "@\"" << narrow((folder / (name + L".exe")).native()) << "\"\r\n";
  }
}

TEST_CASE("the home folder is the known folder Profile, not an environment variable") {
  std::wstring profile = env(L"USERPROFILE");
  CHECK(!profile.empty());
  auto home = platform::home_dir();
  CHECK(home.has_value());
  if (!home) return;
  CHECK_EQ(platform::path_text(*home), narrow(profile));
  support::EnvOverride moved(L"USERPROFILE", L"C:\\nowhere");
  CHECK_EQ(platform::path_text(platform::home_dir().value_or(fs::path())), narrow(profile));
}

TEST_CASE("an environment variable is read as UTF-8, empty when set empty, nothing when unset") {
  const wchar_t* name = L"VORNA_TEST_VARIABLE";
  SetEnvironmentVariableW(name, L"a b=c \u00e9 \U0001F600");
  CHECK(platform::environment_variable("VORNA_TEST_VARIABLE") ==
        std::optional<std::string>("a b=c \xC3\xA9 \xF0\x9F\x98\x80"));
  SetEnvironmentVariableW(name, L"");
  CHECK(platform::environment_variable("VORNA_TEST_VARIABLE") == std::optional<std::string>(""));
  SetEnvironmentVariableW(name, nullptr);
  CHECK(!platform::environment_variable("VORNA_TEST_VARIABLE").has_value());
  std::wstring long_value(300, L'x');
  SetEnvironmentVariableW(name, long_value.c_str());
  CHECK(platform::environment_variable("VORNA_TEST_VARIABLE") == std::optional<std::string>(std::string(300, 'x')));
  SetEnvironmentVariableW(name, nullptr);
}

TEST_CASE("the claude candidates come from the three known folders, in order") {
  auto candidates = vorna::workspace::claude_candidates();
  std::string home = narrow(env(L"USERPROFILE")), local = narrow(env(L"LOCALAPPDATA")),
              roaming = narrow(env(L"APPDATA"));
  CHECK_EQ(candidates.size(), std::size_t{11});
  if (candidates.size() != 11) return;
  CHECK_EQ(candidates[0], home + "\\.local\\bin\\claude");
  CHECK_EQ(candidates[2], std::string("C:\\Program Files\\Git\\usr\\local\\bin\\claude"));
  CHECK_EQ(candidates[5], local + "\\AnthropicClaude\\claude.exe");
  CHECK_EQ(candidates[8], home + "\\.claude\\local\\claude.cmd");
  CHECK_EQ(candidates[9], roaming + "\\npm\\claude.cmd");
  CHECK_EQ(candidates[10], roaming + "\\npm\\claude.exe");
}

TEST_CASE("the claude search: install places, then where, then Git Bash") {
  support::Scratch scratch;
  fs::path first = scratch.root / "path one", second = scratch.root / "path two";
  fs::create_directories(first);
  fs::create_directories(second);
  support::EnvOverride path(L"PATH", first.native() + L";" + second.native());
  auto found = [] { return vorna::workspace::find_claude_cli().value_or("(none)"); };

  CHECK_EQ(found(), std::string("(none)"));

  // where: claude.cmd is asked before claude.exe; the first line is the answer.
  place_tool(second / "claude.exe");
  CHECK_EQ(found(), narrow((second / "claude.exe").native()));
  std::ofstream(first / "claude.cmd") << "@echo claude\r\n";
  std::ofstream(second / "claude.cmd") << "@echo claude\r\n";
  CHECK_EQ(found(), narrow((first / "claude.cmd").native()));

  // An install place wins, and then no program is run.
  fs::path npm = fs::path(env(L"APPDATA")) / "npm" / "claude.cmd";
  fs::create_directories(npm.parent_path());
  std::ofstream(npm) << "@echo claude\r\n";
  scratch.clear_log();
  CHECK_EQ(found(), narrow(npm.native()));
  CHECK(scratch.starts().empty());
  fs::remove(npm);

  // A folder named claude.exe at an install place counts.
  fs::path folder = fs::path(env(L"USERPROFILE")) / ".local" / "bin" / "claude.exe";
  fs::create_directories(folder);
  CHECK_EQ(found(), narrow(folder.native()));
  fs::remove_all(fs::path(env(L"USERPROFILE")) / ".local");

  // Git Bash at its third place, asked for `command -v claude`.
  fs::remove(first / "claude.cmd");
  fs::remove(second / "claude.cmd");
  fs::remove(second / "claude.exe");
  fs::path bash = "C:\\Program Files\\Git\\usr\\bin\\bash.exe";
  place_tool(bash);
  CHECK_EQ(narrow(vorna::workspace::find_git_bash().value_or(fs::path()).native()), narrow(bash.native()));
  {
    support::EnvOverride answer(L"VORNA_FAKE_CLAUDE", L"  /c/Users/me/bin/claude\n");
    scratch.clear_log();
    CHECK_EQ(found(), std::string("/c/Users/me/bin/claude"));
    auto asked = scratch.wait_for("bash.exe");
    CHECK_EQ(asked["args"], nlohmann::json({"-lc", "command -v claude"}));
  }
  CHECK_EQ(found(), std::string("(none)"));  // empty answer, exit code 0
  fs::remove_all("C:\\Program Files\\Git");
  CHECK(!vorna::workspace::find_git_bash());
}

// A console opened for a test: its session and the record of the product
// tool's start (null when it never came).
struct Launched {
  std::optional<platform::ConsoleSession> session;
  nlohmann::json tool;
};

// Opens the chat console for `dir`, `cli` and `port` (through Git Bash when
// given) and waits for the product tool's start.
Launched launch(support::Scratch& scratch, const std::string& dir, const std::string& cli, std::uint16_t port,
                std::optional<fs::path> git_bash = std::nullopt) {
  scratch.clear_log();
  platform::ConsoleRequest request;
  request.title = "Vorna Chat";
  request.script = vorna::workspace::git_bash_script(dir, cli, port);
  request.cmd_line = vorna::workspace::cmd_session_line(dir, cli, port);
  request.git_bash = std::move(git_bash);
  auto started = platform::open_console(request);
  CHECK(started.has_value());
  if (!started) {
    std::printf("  open_console: %s\n", started.error().text.c_str());
    return {std::nullopt, nullptr};
  }
  return {std::move(*started), scratch.wait_for("vorna.exe")};
}

// Stops a launched console and checks that the product tool ends with it.
void stop_tree(Launched& launched) {
  support::Watch tool(launched.tool["pid"].get<DWORD>());
  CHECK(tool.running());
  launched.session->stop();
  CHECK(tool.ended());
}

// Opens the cmd console in the folder `name` below the scratch root, checks that
// the tool ran there with exactly its arguments and stops it: true when the tool
// came at all. What else ran is left in the scratch's log.
bool check_cmd_session(support::Scratch& scratch, const std::wstring& name, const fs::path& cli, std::uint16_t port) {
  fs::path dir = scratch.root / name;
  fs::create_directories(dir);
  auto launched = launch(scratch, narrow(dir.native()), narrow(cli.native()), port);
  CHECK(!launched.tool.is_null());
  if (launched.tool.is_null()) return false;
  CHECK_EQ(launched.tool["args"], nlohmann::json(cli_args(port)));
  CHECK_EQ(launched.tool["cwd"].get<std::string>(), narrow(dir.native()));
  stop_tree(launched);
  return true;
}

// Puts the stand-in `start` in place of Wine's for the scope (Windows' own is
// part of its cmd and needs none): it hands its line on as written. The test
// prefix loads a start.exe of the system folder before Wine's own (`run`).
struct VerbatimStart {
  fs::path start = fs::path(env(L"SystemRoot")) / "system32" / "start.exe";
  fs::path kept;
  explicit VerbatimStart(const support::Scratch& scratch) : kept(scratch.root / "wine-start.exe") {
    CopyFileW(start.c_str(), kept.c_str(), FALSE);
    place_tool(start);
  }
  ~VerbatimStart() { CopyFileW(kept.c_str(), start.c_str(), FALSE); }
  VerbatimStart(const VerbatimStart&) = delete;
  VerbatimStart& operator=(const VerbatimStart&) = delete;
};

TEST_CASE("the cmd console runs the tool in the folder with exactly its arguments") {
  support::Scratch scratch;
  fs::path canary_folder = scratch.root / "canaries";
  place_canaries(canary_folder);
  support::EnvOverride path(L"PATH", env(L"PATH") + L";" + canary_folder.native());
  // Wine's own start.exe splits and re-quotes the line it is given (Windows'
  // start passes it on as written), so with it only names whose pieces survive
  // that are tried here (a blank in the tool's path does not); the next case
  // covers the cmd metacharacters.
  fs::path cli = scratch.root / (check::under_wine() ? "bin" : "tool's bin") / "vorna.exe";
  place_tool(cli);
  std::vector<std::wstring> names = {L"plain", L"a b 'q' é !y", L"semi;colon,comma=equals"};
  std::uint16_t port = 8790;
  for (const auto& name : names)
    if (check_cmd_session(scratch, name, cli, port++))
      CHECK_EQ(scratch.tools(), (std::vector<std::string>{"vorna.exe"}));
}

TEST_CASE("the cmd console carries & ^ ( ) in the folder and the tool's path, with a start that keeps its line") {
  // Under Wine the stand-in start stands for Windows' (Wine's own splits and
  // re-quotes the line, so that an & can end up outside the quotes).
  support::Scratch scratch;
  std::optional<VerbatimStart> verbatim;
  if (check::under_wine()) verbatim.emplace(scratch);
  fs::path canary_folder = scratch.root / "canaries";
  place_canaries(canary_folder);
  support::EnvOverride path(L"PATH", env(L"PATH") + L";" + canary_folder.native());
  fs::path cli = scratch.root / "bin (x86) & more" / "vorna.exe";
  place_tool(cli);
  std::uint16_t port = 8795;
  for (std::wstring name : {L"a&b ^c (x)", L"a&b ^c (x) !y 'q' é &&d"})
    if (check_cmd_session(scratch, name, cli, port++))
      for (const auto& tool : scratch.tools()) CHECK(tool == "vorna.exe" || tool == "start.exe");
}

TEST_CASE("the Git Bash console: a hostile folder reaches the tool unchanged and nothing else runs") {
  support::Scratch scratch;
  fs::path canary_folder = scratch.root / "canaries";
  place_canaries(canary_folder);
  support::EnvOverride path(L"PATH", env(L"PATH") + L";" + canary_folder.native());
  fs::path bash = "C:\\Program Files\\Git\\bin\\bash.exe";
  place_tool(bash);
  fs::path cli = scratch.root / "tool's bin" / "vorna.exe";
  place_tool(cli);
  std::string dir = narrow(scratch.root.native()) + "\\a&b ^c |d (x) !y 'q' é";
  // Windows forbids | in names; Git Bash keeps it as U+F07C, as the stand-in does.
  std::wstring stored = wide(dir);
  for (auto& c : stored)
    if (c == L'|') c = static_cast<wchar_t>(0xF07C);
  fs::create_directories(stored);

  auto launched = launch(scratch, dir, narrow(cli.native()), 8791, bash);
  const nlohmann::json& cli_start = launched.tool;
  CHECK(!cli_start.is_null());
  if (cli_start.is_null()) return;
  auto shell = scratch.wait_for("bash.exe");
  CHECK_EQ(shell["args"], nlohmann::json({"-lc", vorna::workspace::git_bash_script(dir, narrow(cli.native()), 8791)}));
  std::string forward = dir;
  for (char& c : forward)
    if (c == '\\') c = '/';
  CHECK_EQ(cli_start["pwd"].get<std::string>(), forward);
  CHECK_EQ(cli_start["cwd"].get<std::string>(), narrow(stored));
  CHECK_EQ(cli_start["args"], nlohmann::json(cli_args(8791)));
  support::Watch shell_process(shell["pid"].get<DWORD>());
  stop_tree(launched);
  CHECK(shell_process.ended());
  CHECK_EQ(scratch.tools(), (std::vector<std::string>{"bash.exe", "vorna.exe"}));
  fs::remove_all("C:\\Program Files\\Git");
}

// Enters a folder as the current one until the end of the scope.
struct CurrentFolder {
  fs::path kept = fs::current_path();
  explicit CurrentFolder(const fs::path& folder) { fs::current_path(folder); }
  ~CurrentFolder() { fs::current_path(kept); }
  CurrentFolder(const CurrentFolder&) = delete;
  CurrentFolder& operator=(const CurrentFolder&) = delete;
};

TEST_CASE("the Git Bash console enters a relative folder named like an option") {
  support::Scratch scratch;
  fs::path bash = "C:\\Program Files\\Git\\bin\\bash.exe";
  place_tool(bash);
  fs::path cli = scratch.root / "bin" / "vorna.exe";
  place_tool(cli);
  fs::create_directories(scratch.root / "-x");
  {
    CurrentFolder current(scratch.root);
    auto launched = launch(scratch, "-x", narrow(cli.native()), 8802, bash);
    CHECK(!launched.tool.is_null());
    if (!launched.tool.is_null()) {
      CHECK_EQ(launched.tool["cwd"].get<std::string>(), narrow((scratch.root / "-x").native()));
      stop_tree(launched);
    } else if (launched.session) {
      launched.session->stop();  // the shell that stayed, so that its program file can go
    }
  }
  CHECK_EQ(scratch.tools(), (std::vector<std::string>{"bash.exe", "vorna.exe"}));
  fs::remove_all("C:\\Program Files\\Git");
}

TEST_CASE("a folder cmd cannot carry is refused before any launch") {
  support::Scratch scratch;
  fs::path cli = fs::path(env(L"USERPROFILE")) / ".vorna" / "bin" / "vorna.exe";
  place_tool(cli);
  const std::string cannot_quote =
      "The working folder cannot be used: it holds a double quote, a percent sign or a control character.";
  const std::string too_long =
      "The working folder cannot be used: it is longer than the 258 characters that cmd's cd /d accepts.";
  struct Case {
    std::string dir, error;
  } cases[] = {
      {"C:\\a\"b", cannot_quote},
      {"C:\\100%", cannot_quote},
      {"C:\\%PATH%", cannot_quote},
      {"C:\\" + std::string(240, 'a') + "\\" + std::string(16, 'b'), too_long},  // 259 characters
  };
  for (const auto& c : cases) {
    auto refused = vorna::workspace::launch_session(8792, c.dir);
    CHECK(!refused.has_value());
    if (!refused) CHECK_EQ(refused.error(), c.error);
  }
  {
    // A short relative folder beside a long current one: cmd enters its full
    // path, 267 characters.
    fs::path deep = scratch.root / std::wstring(250 - scratch.root.native().size() - 1, L'c');
    fs::create_directories(deep / std::wstring(16, L'b'));
    CurrentFolder current(deep);
    auto refused = vorna::workspace::launch_session(8792, std::string(16, 'b'));
    CHECK(!refused.has_value());
    if (!refused) CHECK_EQ(refused.error(), too_long);
    if (refused) refused->stop();
  }
  fs::path dir = scratch.root / "after";
  fs::create_directories(dir);
  auto answer = vorna::workspace::launch_session(8793, narrow(dir.native()));
  CHECK(answer.has_value());
  auto cli_start = scratch.wait_for("vorna.exe");
  CHECK(!cli_start.is_null());
  if (answer && !cli_start.is_null()) {
    CHECK_EQ(cli_start["cwd"].get<std::string>(), narrow(dir.native()));
    Launched launched{std::move(*answer), cli_start};
    stop_tree(launched);
  }
  CHECK_EQ(scratch.tools(), (std::vector<std::string>{"vorna.exe"}));
  fs::remove_all(fs::path(env(L"USERPROFILE")) / ".vorna");
}

// The stop step through the command table: each start ends the console tree
// of the one before through its job, and nothing outside it: a process started
// beside the session before the stop, under the tool's own name, survives.
// Under Wine, a process that has since taken the id of the earlier start's
// first `cmd` survives too, when Wine hands that id out again in time.
TEST_CASE("two start_channel_session calls leave one console tree and the processes outside it") {
  support::Scratch scratch;
  fs::path cli = fs::path(env(L"USERPROFILE")) / ".vorna" / "bin" / "vorna.exe";
  place_tool(cli);
  fs::path dir = scratch.root / "proj";
  fs::create_directories(dir);
  vorna::ChannelState channel;
  vorna::PendingDeepLinks links;
  vorna::service::Settings settings{"https://service.invalid", ""};
  vorna::CommandContext ctx{vorna::package_info(), channel, links, settings};
  auto call = [&](std::uint16_t port) {
    std::promise<vorna::AnswerResult> answer;
    auto future = answer.get_future();
    vorna::dispatch_command("start_channel_session", {{"port", port}, {"workingDir", narrow(dir.native())}}, ctx,
                            [&answer](vorna::AnswerResult r) { answer.set_value(std::move(r)); });
    vorna::AnswerResult r = future.get();
    return r ? "ok " + vorna::json_text_of(*r) : "err " + r.error();
  };

  CHECK_EQ(call(8796), std::string("ok 8796"));
  auto first = scratch.wait_for("vorna.exe");
  auto recorded = channel.session.recorded();
  CHECK(!first.is_null() && recorded.has_value());
  if (first.is_null() || !recorded) return;
  support::Watch first_tool(first["pid"].get<DWORD>()), first_console(first["ppid"].get<DWORD>());

  // The extra: the first `cmd` ends once the console is open; another process
  // takes its id. Whether Wine hands the id out again in time is up to the
  // rest of the machine, so a miss is reported and the case goes on without it.
  support::IdHolder other;
  bool reused = check::under_wine() && support::id_freed(*recorded) && support::take_process_id(*recorded, other);
  if (!reused)
    std::printf("  note: no process took the first cmd's id %lu; the stop was not tried against a reused id\n",
                static_cast<unsigned long>(*recorded));
  fs::path outside = scratch.root / "outside";
  support::Bystander same_name(outside, L"vorna.exe", outside / "starts.jsonl");
  CHECK(same_name.running());

  scratch.clear_log();
  CHECK_EQ(call(8797), std::string("ok 8797"));
  auto second = scratch.wait_for("vorna.exe");
  CHECK(!second.is_null());
  CHECK(first_tool.ended());
  CHECK(first_console.ended());
  CHECK(same_name.running());
  if (reused) CHECK(other.running());
  if (second.is_null()) return;
  support::Watch second_tool(second["pid"].get<DWORD>());
  CHECK(second_tool.running());
  channel.session.stop();
  CHECK(second_tool.ended());
  CHECK(same_name.running());
  fs::remove_all(fs::path(env(L"USERPROFILE")) / ".vorna");
}

// The port probed for "nothing listens" stays bound to this program (a socket
// that does not listen), so no other program can take it meanwhile.
TEST_CASE("the channel probe: true where something listens, false where nothing does") {
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
  auto bound = [](bool listening) {
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof address;
    CHECK(bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
    if (listening) CHECK(listen(s, 4) == 0);
    CHECK(getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) == 0);
    return std::pair{s, static_cast<std::uint16_t>(ntohs(address.sin_port))};
  };
  auto probe = [](std::uint16_t at) {
    auto answer = std::make_shared<std::promise<bool>>();
    auto future = answer->get_future();
    vorna::workspace::check_channel_ready(at, [answer](bool open) { answer->set_value(open); });
    return future.get();
  };
  auto [listener, listening_port] = bound(true);
  auto [quiet, quiet_port] = bound(false);
  struct Case {
    const char* what;
    std::uint16_t port;
    bool open;
  } cases[] = {
      {"a listening socket", listening_port, true},
      {"a bound socket that does not listen", quiet_port, false},
      {"port 0", 0, false},
  };
  for (const Case& c : cases) {
    bool open = probe(c.port);
    if (open != c.open) std::printf("  %s: probe said %s\n", c.what, open ? "open" : "closed");
    CHECK_EQ(open, c.open);
  }
  closesocket(quiet);
  closesocket(listener);
}

// A cmd.exe in the program's current folder: `start` would take it for a bare
// `cmd`, and it would receive the whole session line. Both consoles name the
// system's own, and the folder, `!name!` and all, reaches the tool unchanged.
TEST_CASE("a cmd.exe in the current folder never runs, and the session still reaches the tool") {
  support::Scratch scratch;
  fs::path here = scratch.root / "current";
  place_tool(here / "cmd.exe");
  fs::path bash = "C:\\Program Files\\Git\\bin\\bash.exe";
  place_tool(bash);
  fs::path cli = scratch.root / "bin" / "vorna.exe";
  place_tool(cli);
  wchar_t kept[MAX_PATH];
  std::wstring before(kept, GetCurrentDirectoryW(MAX_PATH, kept));
  CHECK(SetCurrentDirectoryW(here.c_str()));
  struct Case {
    const char* what;
    std::optional<fs::path> git_bash;
    std::wstring folder;
    std::uint16_t port;
  } cases[] = {
      {"cmd console", std::nullopt, L"plain", 8798},
      {"cmd console, a folder of !names!", std::nullopt, L"a !windir! b!PATH!", 8799},
      {"Git Bash console, a folder of !names!", bash, L"c !windir! d", 8800},
  };
  for (const Case& c : cases) {
    fs::path dir = scratch.root / c.folder;
    fs::create_directories(dir);
    auto launched = launch(scratch, narrow(dir.native()), narrow(cli.native()), c.port, c.git_bash);
    for (const auto& tool : scratch.tools()) CHECK(tool != "cmd.exe");
    CHECK(!launched.tool.is_null());
    if (launched.tool.is_null()) {
      std::printf("  %s: the tool never started\n", c.what);
      continue;
    }
    CHECK_EQ(launched.tool["args"], nlohmann::json(cli_args(c.port)));
    CHECK_EQ(launched.tool["cwd"].get<std::string>(), narrow(dir.native()));
    stop_tree(launched);
  }
  SetCurrentDirectoryW(before.c_str());
  fs::remove_all("C:\\Program Files\\Git");
}

// A probe's pipe ends are inheritable while its child is being started. A
// child of another probe started meanwhile must not get them, or the first
// probe's read waits for that child to end. The pipe below stands for such a
// probe: its write end is inheritable while a slow probe (a login shell that
// waits for a signal) starts; once the test closes its own copy, the read end
// must see the end at once, while the slow probe still runs.
TEST_CASE("a probe's child inherits its own handles only, so no other probe waits for it") {
  support::Scratch scratch;
  fs::path bash = scratch.root / "slow" / "bash.exe";
  place_tool(bash);
  fs::path signal = scratch.root / "go";
  support::EnvOverride wait(L"VORNA_FAKE_WAIT_FOR", signal.native());
  support::EnvOverride answer(L"VORNA_FAKE_CLAUDE", L"/c/bin/claude");
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read_end = nullptr, write_end = nullptr;
  CHECK(CreatePipe(&read_end, &write_end, &inheritable, 0));
  auto slow = std::async(std::launch::async, [&] {
    return platform::run_probe({narrow(bash.native()), "-lc", "command -v claude"});
  });
  CHECK(!scratch.wait_for("bash.exe").is_null());  // the slow child runs
  CloseHandle(write_end);
  auto at_end = std::async(std::launch::async, [read_end] {
    char byte = 0;
    DWORD got = 0;
    return !ReadFile(read_end, &byte, 1, &got, nullptr) || got == 0;
  });
  // The bound only catches a read that waits for the slow child.
  bool ended = at_end.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  CHECK(ended);
  CHECK(slow.wait_for(std::chrono::seconds(0)) == std::future_status::timeout);  // it waits for the signal still
  std::ofstream(signal) << "go";
  auto output = slow.get();
  CHECK(output.has_value());
  if (output) CHECK_EQ(output->out, std::string("/c/bin/claude"));
  if (ended) CHECK(at_end.get());
  CloseHandle(read_end);
}

// The URL parser's international host names go through the system's IDNA
// conversion in this build.
TEST_CASE("international host names become their ASCII form") {
  struct Case {
    std::string input, host;
  } cases[] = {
      {"https://Bücher.example/", "xn--bcher-kva.example"},
      {"https://XN--BCHER-KVA.Example/", "xn--bcher-kva.example"},
      {"https://中文.example/", "xn--fiq228c.example"},
      {"https://plain.EXAMPLE/", "plain.example"},
  };
  for (const Case& c : cases) {
    auto parsed = vorna::url::parse(c.input);
    CHECK_EQ(parsed ? parsed->host.value_or("(none)") : "(failed)", c.host);
  }
}

}  // namespace

int main() { return check::run_all(); }
