#pragma once
// Shared between the backend's sources; includes GTK and WebKitGTK.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "shell/app.hpp"
#include "shell/events.hpp"
#include "shell/gtk/shell.hpp"

namespace vorna::shell::gtk {

class MainWindow;

// The core plugins that need the toolkit.
std::unique_ptr<Plugin> window_plugin();
std::unique_ptr<Plugin> webview_plugin();

// The script that creates `window.__VORNA_INTERNALS__` (the bridge to the native
// side) with this launch's key.
std::string bridge_script(const std::string& key);

// Hands `uri` to the desktop's default handler; failures are ignored.
void open_externally(const std::string& uri);

struct Shell::Impl final : App {
  ApplicationContext context_;
  std::vector<std::string> args_;
  StateRegistry states_;
  EventBus events_;
  std::vector<std::unique_ptr<Plugin>> plugins_;  // core plugins first, then the facilities
  std::map<std::string, Plugin*, std::less<>> by_name_;
  CommandHandler handler_;
  SetupHook setup_;
  std::vector<std::string> scripts_;  // bridge, page API, start scripts, application scripts
  std::string key_;
  std::thread::id main_thread_;
  GtkApplication* gapp_ = nullptr;
  WebKitWebContext* web_context_ = nullptr;
  std::vector<std::unique_ptr<MainWindow>> windows_;
  bool automation_ = false;
  bool main_closed_ = false;  // every window is gone: the event loop ends
  std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);

  ~Impl() override;

  const ApplicationContext& context() const override { return context_; }
  const std::vector<std::string>& args() const override { return args_; }
  const StateRegistry& states() const override { return states_; }
  Plugin* plugin(std::string_view name) override;
  EventBus& events() override { return events_; }
  void emit_event(std::string_view event, const Json& payload, std::optional<std::string> target) override;
  Window* window(std::string_view label) override;
  void run_on_main(std::function<void()> job) override;

  bool on_main_thread() const { return std::this_thread::get_id() == main_thread_; }
  MainWindow* main_window(std::string_view label);
  // One page call from the web view of `window`.
  void handle_message(MainWindow& window, JSCValue* value, WebKitScriptMessageReply* reply);
};

class MainWindow final : public Window {
 public:
  MainWindow(Shell::Impl& shell, WindowConfig config);
  ~MainWindow() override;
  const std::string& label() const override { return config_.label; }
  bool show() override;
  bool set_focus() override;
  bool unminimize() override;

  std::expected<void, std::string> create();
  void evaluate(const std::string& script);

  Shell::Impl& shell_;
  WindowConfig config_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  std::string start_url_;
  std::string start_origin_;  // an outside start page's origin, which the guard also allows
  bool loaded_ = false;
  int loads_finished_ = 0;
};

}  // namespace vorna::shell::gtk
