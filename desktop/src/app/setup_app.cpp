// The setup hook: deep links given on the command line and reported later.
#include <memory>

#include "app/deep_links.hpp"
#include "app/run.hpp"
#include "app/state.hpp"
#include "shell/plugins.hpp"

namespace vorna {
namespace {

// Intake's window side on the shell: the signal to the page and bringing the
// main window forward.
class WindowSink : public DeepLinkSink {
 public:
  explicit WindowSink(shell::App& app) : app_(app) {}

  void emit_signal() override { app_.emit("deep-link-signal", nullptr); }

  void show_main_window() override {
    // Window requests belong to the main thread; a later link may arrive elsewhere.
    shell::App& app = app_;
    app.run_on_main([&app] {
      shell::Window* window = app.window("main");
      if (!window) return;
      window->show();
      window->set_focus();
      window->unminimize();
    });
  }

 private:
  shell::App& app_;
};

}  // namespace

[[nodiscard]] std::expected<void, std::string> setup_app(shell::App& app) {
  auto& pending = app.state<PendingDeepLinks>();
  auto sink = std::make_shared<WindowSink>(app);
  app.listen("deep-link://new-url",
             [&pending, sink](const Json& payload) { on_new_deep_links(payload, pending, *sink); });
  if (auto* facility = app.plugin_as<shell::DeepLinkPlugin>("deep-link"))
    for (const std::string& link : facility->current()) handle_deep_link(link, pending, *sink);
  return {};
}

}  // namespace vorna
