// Developer harness: runs one command through the real command table without a
// window and prints "ok <json>" or "err <text>" (exit status 0 or 1).
//
//   vorna-invoke [options] <name> ['<json args>']
//     --service-origin <https origin>   send service requests there
//     --service-ca <PEM file>           trust these roots instead of the built-in ones
//     --link <text>                     deliver a deep link first (repeatable)
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
// After windows.h:
#include <shellapi.h>
#endif

#include "app/commands.hpp"
#include "app/deep_links.hpp"
#include "app/package.hpp"
#include "app/state.hpp"
#include "platform/platform.hpp"
#include "service/settings.hpp"
#include "shell/plugins.hpp"

namespace {

// No window here: intake's signal and window requests go nowhere.
struct NoWindow : vorna::DeepLinkSink {
  void emit_signal() override {}
  void show_main_window() override {}
};

// Each link goes through the deep-link facility's start-up rule, then intake.
void deliver_links(const std::vector<std::string>& links, vorna::PendingDeepLinks& pending) {
  NoWindow sink;
  for (const std::string& text : links)
    if (auto link = vorna::shell::startup_link({text}, {"vorna"})) vorna::handle_deep_link(*link, pending, sink);
}

// The arguments as UTF-8 text. Windows hands `argv` over in the ANSI code
// page, which cannot hold every character (and turns the rest into "?"), so
// there they are read from the UTF-16 command line instead.
std::vector<std::string> utf8_arguments(int argc, char** argv) {
#ifdef _WIN32
  (void)argc;
  (void)argv;
  std::vector<std::string> out;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  for (int i = 0; wide && i < count; ++i) out.push_back(vorna::platform::path_text(std::filesystem::path(wide[i])));
  if (wide) LocalFree(wide);
  return out;
#else
  return std::vector<std::string>(argv, argv + argc);
#endif
}

int usage() {
  std::cerr << "usage: vorna-invoke [--service-origin URL] [--service-ca PEM] [--link URL]... <command> [json]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments = utf8_arguments(argc, argv);
  argc = static_cast<int>(arguments.size());
  vorna::service::Settings service = vorna::service::default_settings();
  std::vector<std::string> links;
  int i = 1;
  for (; i < argc; ++i) {
    const std::string& arg = arguments[i];
    if (arg.rfind("--", 0) != 0) break;
    if (i + 1 >= argc) return usage();
    const std::string& value = arguments[++i];
    if (arg == "--service-origin") {
      service.origin = value;
    } else if (arg == "--service-ca") {
      std::ifstream in(vorna::platform::path_from_text(value), std::ios::binary);
      if (!in) {
        std::cerr << "cannot read " << value << "\n";
        return 2;
      }
      std::ostringstream text;
      text << in.rdbuf();
      service.ca_pem = text.str();
    } else if (arg == "--link") {
      links.push_back(value);
    } else {
      return usage();
    }
  }
  if (i >= argc) return usage();
  const std::string& name = arguments[i++];
  vorna::Json args = vorna::Json::object();
  if (i < argc) {
    auto parsed = vorna::parse_json_strict(arguments[i]);
    if (!parsed) {
      std::cerr << "arguments are not one JSON value\n";
      return 2;
    }
    args = *parsed;
  }

  // Task commands may still run on a worker when the process ends: what they
  // refer to is never destroyed.
  static vorna::ChannelState channel;
  static vorna::PendingDeepLinks deep_links;
  static const vorna::service::Settings settings = service;
  static const vorna::CommandContext ctx{vorna::package_info(), channel, deep_links, settings};
  deliver_links(links, deep_links);

  std::mutex mutex;
  std::condition_variable done;
  std::optional<vorna::AnswerResult> answer;
  bool handled = vorna::dispatch_command(name, args, ctx, [&](vorna::AnswerResult result) {
    std::lock_guard lock(mutex);
    answer = std::move(result);
    done.notify_one();
  });
  if (!handled) answer = vorna::fail(vorna::not_found_text(name));
  std::unique_lock lock(mutex);
  done.wait(lock, [&] { return answer.has_value(); });
  if (*answer) {
    std::cout << "ok " << vorna::json_text_of(answer->value()) << "\n" << std::flush;
    std::_Exit(0);
  }
  std::cout << "err " << answer->error() << "\n" << std::flush;
  std::_Exit(1);
}
