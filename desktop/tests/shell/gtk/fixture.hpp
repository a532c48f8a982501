#pragma once
// A real window of the shell under Xvfb, with a small page of the test's own,
// the real access list of the application and the real bridge.
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/context.hpp"
#include "shell/app.hpp"
#include "shell/gtk/shell.hpp"
#include "shell/gtk/testing.hpp"
#include "shell/page_api.hpp"
#include "shell/plugins.hpp"

namespace vorna::shell::testing {

inline std::string compress(const std::string& data) {
  std::string out(BrotliEncoderMaxCompressedSize(data.size()) + 16, '\0');
  std::size_t size = out.size();
  bool ok =
      BrotliEncoderCompress(5, 22, BROTLI_MODE_GENERIC, data.size(), reinterpret_cast<const std::uint8_t*>(data.data()),
                            &size, reinterpret_cast<std::uint8_t*>(out.data()));
  EXPECT_TRUE(ok);
  out.resize(size);
  return out;
}

inline AssetTable make_assets(const std::map<std::string, std::string>& files) {
  AssetTable table;
  for (const auto& [key, body] : files) table.assets.emplace(key, compress(body));
  return table;
}

// A per-process folder standing in for the user's home: XDG data, cache and
// config homes. Set before the toolkit reads them, and removed when the process
// ends normally. A child process that was given its own folders
// (VORNA_TEST_KEEP_XDG) keeps them.
inline const std::filesystem::path& test_home() {
  static const std::filesystem::path root = []() -> std::filesystem::path {
    setenv("GSETTINGS_BACKEND", "memory", 1);
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
    if (std::getenv("VORNA_TEST_KEEP_XDG")) return {};
    std::string pattern = (std::filesystem::temp_directory_path() / "vorna-shell-XXXXXX").string();
    std::filesystem::path dir = mkdtemp(pattern.data());
    for (const char* sub : {"data", "cache", "config"}) std::filesystem::create_directories(dir / sub);
    setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    setenv("XDG_DATA_DIRS", ((dir / "data").string() + ":/usr/local/share:/usr/share").c_str(), 1);
    // A heap copy: the static below is destroyed before this handler runs.
    static const std::filesystem::path* remove_at_exit = new std::filesystem::path(dir);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(*remove_at_exit, ignored);
    });
    return dir;
  }();
  return root;
}

inline WindowConfig test_window(std::string url = "index.html") {
  WindowConfig w;
  w.label = "main";
  w.url = std::move(url);
  w.title = "Shell test";
  w.width = 640;
  w.height = 480;
  return w;
}

// The application's real access list and page-side scripts, a test page.
inline ApplicationContext test_context(AssetTable assets, WindowConfig window = test_window()) {
  ApplicationContext context;
  context.config.product_name = "Shell test";
  context.config.version = "2.3.4";
  context.config.identifier = "com.vorna.shelltest";
  context.config.app.windows.push_back(std::move(window));
  context.config.app.with_global_api = true;
  context.config.plugins = {{"shell", {{"open", true}}}, {"deep-link", {{"desktop", {{"schemes", {"vorna"}}}}}}};
  context.package.name = "Shell test";
  context.package.version = *SemVer::parse("2.3.4");
  context.access = vorna::build_access_list();
  context.assets = std::move(assets);
  context.page_scripts = page_api_scripts();
  return context;
}

inline const char* plain_page =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>t</title></head>"
    "<body><p id=\"p\">page</p></body></html>";

// Builds and loads a window; `launched` collects what the URL opener was asked to
// open, `browsed` what the navigation guard sent to the browser.
struct Running {
  std::unique_ptr<gtk::Shell> shell;
  std::shared_ptr<std::vector<std::string>> launched = std::make_shared<std::vector<std::string>>();
  std::shared_ptr<std::vector<std::string>> browsed = std::make_shared<std::vector<std::string>>();

  App& app() { return shell->app(); }
  Result eval(const std::string& body) { return gtk::testing::evaluate(*shell, body); }
  void iterate_until(const std::function<bool()>& done) { gtk::testing::iterate_until(done); }
  int pages_loaded() { return gtk::testing::pages_loaded(*shell); }
  void close_main_window() { gtk::testing::close_main_window(*shell); }
};

inline Running start(Builder builder, ApplicationContext context, std::vector<std::string> args = {},
                     bool add_facilities = true) {
  test_home();
  Running running;
  if (add_facilities) {
    auto launched = running.launched;
    builder.plugin(opener_facility([launched](const OpenableAddress& address) -> std::expected<void, std::string> {
      launched->push_back(address.text());
      return {};
    }));
    builder.plugin(gtk::dialog_facility());
    builder.plugin(deep_link_facility());
  }
  builder.external_launcher(
      [browsed = running.browsed](const OpenableAddress& address) -> std::expected<void, std::string> {
        browsed->push_back(address.text());
        return {};
      });
  auto built = gtk::Shell::build(std::move(builder), std::move(context), std::move(args));
  if (!built) {
    ADD_FAILURE() << "build failed: " << built.error();
    return running;
  }
  running.shell = std::move(*built);
  gtk::testing::wait_until_loaded(*running.shell);
  return running;
}

// Runs `call` in the page and answers "ok <json>" or "err <text>" so that both
// roads compare as one text.
inline std::string outcome(Running& r, const std::string& call) {
  auto result = r.eval("try { return 'ok ' + JSON.stringify(await " + call + "); } catch (e) { return 'err ' + e; }");
  if (!result) return "script failed: " + result.error();
  return result->is_string() ? result->get<std::string>() : result->dump();
}

}  // namespace vorna::shell::testing
