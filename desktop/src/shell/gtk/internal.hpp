#pragma once
// Shared between the backend's sources: the running application and its windows.
// Includes GTK and WebKitGTK.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "shell/app.hpp"
#include "shell/events.hpp"
#include "shell/gtk/holders.hpp"
#include "shell/gtk/shell.hpp"

namespace vorna::shell::gtk {

class MainWindow;

// Runs `job` on the thread `main`: at once when called there, else from an idle
// source of the default context, which the main thread turns.
void run_on(std::thread::id main, std::function<void()> job);
// Runs `job` from an idle source of the default context at `priority`.
void run_later(std::function<void()> job, int priority = G_PRIORITY_DEFAULT);

// 32 hexadecimal digits from the system's random source (128 bits).
std::string random_token();

// The asset origin: serves the asset table, and the answers of page calls, on
// the custom scheme of `context`.
void serve_asset_origin(WebKitWebContext* context, Shell::Impl& shell);
// Finishes `request` with `body`, which is streamed from memory and released
// once the web view has read it (or dropped the request).
void finish_request(WebKitURISchemeRequest* request, int status, const std::string& content_type, std::string body);

// Where the page fetches the answer of a call: this path and the call's token.
inline constexpr std::string_view answer_path = "/.answer/";

// The answers of page calls that arrive after the call's message was replied
// to. Each waits under a one-time unguessable token until the page fetches it
// from the asset origin, or until the page that made the call goes away.
// Main thread only.
class AnswerStore {
 public:
  // A new slot for a call of `window`'s page; its token.
  std::string open(const std::string& window);
  // The call's answer; a fetch already waiting for it is served at once.
  void fill(const std::string& token, std::string text);
  // An answer already there when the call's message is replied to, taken out.
  std::optional<std::string> take(const std::string& token);
  // A fetch for `token`: served when its answer is there, else when it arrives.
  // An unknown token, or one already served or fetched, is not found.
  void fetch(WebKitURISchemeRequest* request, std::string_view token);
  // The page of `window` went away: its answers and waiting fetches go too.
  void forget(const std::string& window);

 private:
  struct Slot {
    std::string window;
    std::optional<std::string> text;
    Object<WebKitURISchemeRequest> waiting;
  };
  std::unordered_map<std::string, Slot> slots_;
};

// The bridge: the script that creates `window.__VORNA_INTERNALS__` with this
// launch's key, and the page-call handler of a window's content manager.
std::string bridge_script(const std::string& key);
void connect_bridge(MainWindow& window, WebKitUserContentManager* content);

// The navigation guard of a window's web view.
void guard_navigation(MainWindow& window);

// Automation mode (WebDriver): lets the driver take the existing view.
void allow_automation(Shell::Impl& shell, WebKitWebContext* context);

// The core plugins that need the toolkit.
std::unique_ptr<Plugin> window_plugin();
std::unique_ptr<Plugin> webview_plugin();

class Shell::Impl final : public App {
 public:
  Impl(Builder& builder, ApplicationContext context, std::vector<std::string> args);
  ~Impl() override;

  // The build steps after the constructor, in order; the first failure ends the build.
  [[nodiscard]] std::expected<void, std::string> build(Builder& builder);

  const ApplicationContext& context() const override { return context_; }
  const std::vector<std::string>& args() const override { return args_; }
  const StateRegistry& states() const override { return states_; }
  Plugin* plugin(std::string_view name) override;
  EventBus& events() override { return events_; }
  void emit_event(std::string_view event, const Json& payload, std::optional<std::string> target) override;
  Window* window(std::string_view label) override;
  void run_on_main(std::function<void()> job) override;

  // One page call from `window`, answered through `reply` (after the access gate).
  void route_call(MainWindow& window, const std::string& name, Json args, const Reply& reply);

  MainWindow* open_window(std::string_view label);
  std::vector<MainWindow*> windows() const;
  const std::string& key() const { return key_; }
  const std::vector<std::string>& scripts() const { return scripts_; }
  WebKitWebContext* web_context() const { return web_context_.get(); }
  bool automation() const { return automation_; }
  const UrlLauncher& launcher() const { return launcher_; }
  std::thread::id main_thread() const { return main_thread_; }
  const std::shared_ptr<std::atomic<bool>>& alive() const { return alive_; }
  AnswerStore& answers() { return answers_; }
  // How many answers were written out on the main thread (for the window tests).
  std::atomic<std::size_t>& answers_written_on_main() { return answers_written_on_main_; }
  // Every window is gone: the event loop ends.
  bool closed() const { return closed_; }
  void window_destroyed(MainWindow& window);

 private:
  [[nodiscard]] std::expected<void, std::string> initialize_plugins(Builder& builder);
  void make_web_context();
  void set_default_icon();
  [[nodiscard]] std::expected<void, std::string> create_windows();
  void schedule_setup();

  ApplicationContext context_;
  std::vector<std::string> args_;
  StateRegistry states_;
  EventBus events_;
  std::vector<std::unique_ptr<Plugin>> plugins_;  // core plugins first, then the facilities
  std::map<std::string, Plugin*, std::less<>> by_name_;
  CommandHandler handler_;
  SetupHook setup_;
  UrlLauncher launcher_;
  std::vector<std::string> scripts_;  // bridge, page API, start scripts, application scripts
  std::string key_;
  std::thread::id main_thread_;
  Object<WebKitWebContext> web_context_;
  AnswerStore answers_;
  std::atomic<std::size_t> answers_written_on_main_{0};
  std::vector<std::unique_ptr<MainWindow>> windows_;
  bool automation_ = false;
  bool closed_ = false;
  std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
};

class MainWindow final : public Window {
 public:
  MainWindow(Shell::Impl& shell, WindowConfig config);
  ~MainWindow() override;
  const std::string& label() const override { return config_.label; }
  bool show() override;
  bool set_focus() override;
  bool unminimize() override;

  [[nodiscard]] std::expected<void, std::string> create();
  // Runs `script` in the page (no answer).
  void evaluate(const std::string& script);

  Shell::Impl& shell() const { return shell_; }
  const WindowConfig& config() const { return config_; }
  // Null once the window is destroyed.
  GtkWindow* gtk_window() const { return window_; }
  WebKitWebView* view() const { return view_; }
  // An outside start page's origin, which the navigation guard also allows; "" for
  // a page of the asset origin.
  const std::string& start_origin() const { return start_origin_; }
  bool loaded() const { return loaded_; }
  int loads_finished() const { return loads_finished_; }

 private:
  void apply_config();
  void make_view();
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data);
  static void on_view_close(WebKitWebView*, gpointer data);
  static void on_destroy(GtkWidget*, gpointer data);
  static void on_realize(GtkWidget* widget, gpointer data);

  Shell::Impl& shell_;
  WindowConfig config_;
  GtkWindow* window_ = nullptr;  // owned by GTK's list of toplevels
  WebKitWebView* view_ = nullptr;
  Object<WebKitUserContentManager> content_;
  std::string start_url_;
  std::string start_origin_;
  bool loaded_ = false;
  int loads_finished_ = 0;
};

}  // namespace vorna::shell::gtk
