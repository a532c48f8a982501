// The Windows forms of the platform layer and the workspace's discovery and
// console launch, run for real (under Wine in the test command).
#include <winsock2.h>

#include <set>

#include "check.hpp"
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

// Opens the chat console for `dir`, `cli` and `port` (through Git Bash when
// given) and answers the record of the product tool's start.
nlohmann::json launch(support::Scratch& scratch, const std::string& dir, const std::string& cli, std::uint16_t port,
                      std::optional<fs::path> git_bash = std::nullopt) {
  scratch.clear_log();
  auto started = platform::open_console({"Vorna Chat", vorna::workspace::git_bash_script(dir, cli, port),
                                         vorna::workspace::cmd_session_line(dir, cli, port), git_bash});
  CHECK(started.has_value());
  if (!started) {
    std::printf("  open_console: %s\n", started.error().text.c_str());
    return nullptr;
  }
  return scratch.wait_for("vorna.exe");
}

// Stops the console tree rooted at `root` and checks that the product tool ends with it.
void stop_tree(std::uint32_t root, const nlohmann::json& cli) {
  support::Watch tool(cli["pid"].get<DWORD>());
  CHECK(tool.running());
  platform::stop_console(root);
  CHECK(tool.ended());
}

TEST_CASE("the cmd console runs the tool in the folder with exactly its arguments") {
  support::Scratch scratch;
  fs::path canary_folder = scratch.root / "canaries";
  place_canaries(canary_folder);
  support::EnvOverride path(L"PATH", env(L"PATH") + L";" + canary_folder.native());
  // Wine's start.exe splits and re-quotes the line it is given (Windows' start
  // passes it on as written), so under Wine only names whose pieces survive
  // that are tried here (a blank in the tool's path does not); the next case
  // covers the cmd metacharacters.
  fs::path cli = scratch.root / (check::under_wine() ? "bin" : "tool's bin") / "vorna.exe";
  place_tool(cli);
  std::vector<std::wstring> names = {L"plain", L"a b 'q' é !y", L"semi;colon,comma=equals"};
  std::uint16_t port = 8790;
  for (const auto& name : names) {
    fs::path dir = scratch.root / name;
    fs::create_directories(dir);
    auto cli_start = launch(scratch, narrow(dir.native()), narrow(cli.native()), port);
    CHECK(!cli_start.is_null());
    if (cli_start.is_null()) continue;
    CHECK_EQ(cli_start["args"], nlohmann::json(cli_args(port)));
    CHECK_EQ(cli_start["cwd"].get<std::string>(), narrow(dir.native()));
    // The console's cmd (the tool's parent) is the root of the tree to stop.
    stop_tree(cli_start["ppid"].get<std::uint32_t>(), cli_start);
    std::set<std::string> tools;
    for (const auto& tool : scratch.tools()) tools.insert(tool);
    CHECK_EQ(tools, (std::set<std::string>{"vorna.exe", "taskkill.exe"}));
    ++port;
  }
}

TEST_CASE("the cmd console carries & ^ ( ) | in the folder (Windows only)") {
  // Wine 8 differs from Windows here: its start.exe splits and re-quotes the
  // line (an & can end up outside the quotes) and its cmd keeps the carets
  // before ( ) ^ of an external program's line.
  if (check::under_wine()) check::skip("Wine's start and cmd differ from Windows' for these characters");
  support::Scratch scratch;
  fs::path canary_folder = scratch.root / "canaries";
  place_canaries(canary_folder);
  support::EnvOverride path(L"PATH", env(L"PATH") + L";" + canary_folder.native());
  fs::path cli = scratch.root / "bin (x86) & more" / "vorna.exe";
  place_tool(cli);
  fs::path dir = scratch.root / L"a&b ^c (x) !y 'q' é";
  fs::create_directories(dir);
  auto cli_start = launch(scratch, narrow(dir.native()), narrow(cli.native()), 8795);
  CHECK(!cli_start.is_null());
  if (cli_start.is_null()) return;
  CHECK_EQ(cli_start["args"], nlohmann::json(cli_args(8795)));
  CHECK_EQ(cli_start["cwd"].get<std::string>(), narrow(dir.native()));
  stop_tree(cli_start["ppid"].get<std::uint32_t>(), cli_start);
  for (const auto& tool : scratch.tools()) CHECK(tool == "vorna.exe" || tool == "taskkill.exe");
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

  auto cli_start = launch(scratch, dir, narrow(cli.native()), 8791, bash);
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
  stop_tree(shell["pid"].get<std::uint32_t>(), cli_start);
  CHECK_EQ(scratch.tools(), (std::vector<std::string>{"bash.exe", "vorna.exe", "taskkill.exe"}));
  fs::remove_all("C:\\Program Files\\Git");
}

TEST_CASE("a folder with a double quote or a percent sign is refused before any launch") {
  support::Scratch scratch;
  fs::path cli = fs::path(env(L"USERPROFILE")) / ".vorna" / "bin" / "vorna.exe";
  place_tool(cli);
  for (std::string dir : {"C:\\a\"b", "C:\\100%", "C:\\%PATH%"}) {
    auto refused = vorna::workspace::launch_session(8792, dir);
    CHECK(!refused.has_value());
  }
  fs::path dir = scratch.root / "after";
  fs::create_directories(dir);
  auto answer = vorna::workspace::launch_session(8793, narrow(dir.native()));
  CHECK(answer.has_value());
  auto cli_start = scratch.wait_for("vorna.exe");
  CHECK(!cli_start.is_null());
  if (!cli_start.is_null()) {
    CHECK_EQ(cli_start["cwd"].get<std::string>(), narrow(dir.native()));
    stop_tree(cli_start["ppid"].get<std::uint32_t>(), cli_start);
  }
  CHECK_EQ(scratch.tools(), (std::vector<std::string>{"vorna.exe", "taskkill.exe"}));
  fs::remove_all(fs::path(env(L"USERPROFILE")) / ".vorna");
}

TEST_CASE("the loopback probe: true while something listens, false after") {
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
  SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int size = sizeof address;
  CHECK(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
  CHECK(listen(listener, 4) == 0);
  CHECK(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) == 0);
  std::uint16_t port = ntohs(address.sin_port);
  CHECK(platform::loopback_port_open(port));
  closesocket(listener);
  CHECK(!platform::loopback_port_open(port));
  CHECK(!platform::loopback_port_open(0));
}

TEST_CASE("stopping a process that does not exist is no failure") {
  platform::kill_process(0);
  platform::kill_process(0xFFFFFFF0u);
  platform::stop_console(0xFFFFFFF0u);
}

}  // namespace

int main() { return check::run_all(); }
