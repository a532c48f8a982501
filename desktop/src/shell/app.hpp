#pragma once
// The window shell's application model, free of any toolkit: the builder that an
// application fills (plugins, managed states, setup hook, command handler), the
// handle that plugins and hooks receive, and the plugin interface. The GTK
// backend (shell/gtk/) builds and runs an application from a Builder.
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <vector>

#include "common/json.hpp"
#include "common/open_address.hpp"
#include "shell/access.hpp"
#include "shell/context.hpp"

namespace vorna::shell {

class App;
class EventBus;

// The version of this window shell (what `plugin:app|shell_version` answers).
inline constexpr const char* shell_version = "1.0.0";

// A page call's Reply may be called from any thread; the answer reaches the
// page on the main thread. Only the first call counts.

// One plugin call that passed the access gate.
struct PluginCall {
  std::string command;  // e.g. "open" of "plugin:dialog|open"
  Json args;            // the call's argument object
  std::string window;   // label of the calling window
  std::string webview;  // label of the calling web view
  std::vector<CommandGrant> grants;
};

// A plugin of the shell: the shell's own (event, app, window, webview) and the
// facilities an application registers (URL opener, dialogs, deep links).
class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string name() const = 0;
  // Called once while the application is built, in registration order, with the
  // plugin's entry of the configuration's plugin section (null when it has none).
  [[nodiscard]] virtual std::expected<void, std::string> initialize(App&, const Json& /*config*/) { return {}; }
  // Scripts installed in every page load, after the page-side API scripts.
  virtual std::vector<std::string> start_scripts() const { return {}; }
  // Runs one call on the main thread; answers through `reply`, now or later.
  virtual void call(App& app, const PluginCall& call, Reply reply) = 0;
};

// "Command <name> not found": the answer to a call of a name nobody handles.
std::string command_not_found_text(std::string_view name);
// The text for a command that a held plugin does not have.
std::string unknown_plugin_command(std::string_view plugin, std::string_view command);

// Hands an address to the desktop's default handler; the error is the system's text.
using UrlLauncher = std::function<std::expected<void, std::string>(const OpenableAddress& address)>;

// Values shared across the application, at most one per type, looked up by type.
class StateRegistry {
 public:
  // The name used when a second value of T is refused: T::type_name when T
  // declares one, else the compiler's name of the type.
  template <class T>
  static std::string type_name() {
    if constexpr (requires { T::type_name; })
      return std::string(T::type_name);
    else
      return typeid(T).name();
  }

  // Stores `value` under T. A second value of T is refused with a text naming T.
  template <class T>
  [[nodiscard]] std::expected<void, std::string> add(std::unique_ptr<T> value) {
    auto [it, inserted] = values_.try_emplace(std::type_index(typeid(T)));
    if (!inserted) return std::unexpected(already_managed(type_name<T>()));
    it->second = std::shared_ptr<void>(std::move(value));
    return {};
  }

  template <class T>
  T* find() const {
    auto it = values_.find(std::type_index(typeid(T)));
    return it == values_.end() ? nullptr : static_cast<T*>(it->second.get());
  }

  // The value of T; T must have been added (an application registers its states
  // before it is built, so a missing one is a programming error and aborts).
  template <class T>
  T& get() const {
    if (T* value = find<T>()) return *value;
    missing(type_name<T>());
  }

  static std::string already_managed(std::string_view type_name);

 private:
  [[noreturn]] static void missing(std::string_view type_name);
  std::map<std::type_index, std::shared_ptr<void>> values_;
};

// A window of the running application. Main thread only.
class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;
  // Each request reports whether it was carried out.
  virtual bool show() = 0;
  virtual bool set_focus() = 0;
  virtual bool unminimize() = 0;
};

using ListenerId = std::uint64_t;
using EventHandler = std::function<void(const Json& payload)>;

// The running application, as plugins, the setup hook and the command handler
// see it.
class App {
 public:
  virtual ~App() = default;
  virtual const ApplicationContext& context() const = 0;
  // The process's command-line arguments after the program path.
  virtual const std::vector<std::string>& args() const = 0;
  virtual const StateRegistry& states() const = 0;
  template <class T>
  T& state() const {
    return states().get<T>();
  }

  // A plugin by name, or null.
  virtual Plugin* plugin(std::string_view name) = 0;
  template <class P>
  P* plugin_as(std::string_view name) {
    return dynamic_cast<P*>(plugin(name));
  }

  // Events. listen/unlisten/emit may be called from any thread: native listeners
  // run on the emitting thread; page listeners get the event on the main thread.
  virtual EventBus& events() = 0;
  ListenerId listen(std::string event, EventHandler handler);
  void unlisten(ListenerId id);
  // Emits to every listener (all pages and native listeners).
  void emit(std::string_view event, const Json& payload) { emit_event(event, payload, std::nullopt); }
  // Emits to the pages of the window or web view labelled `target` and to native listeners.
  void emit_to(std::string_view target, std::string_view event, const Json& payload) {
    emit_event(event, payload, std::string(target));
  }
  virtual void emit_event(std::string_view event, const Json& payload, std::optional<std::string> target) = 0;

  // A window by label, or null. Main thread only.
  virtual Window* window(std::string_view label) = 0;
  // Runs `job` on the main thread (at once when called there).
  virtual void run_on_main(std::function<void()> job) = 0;
};

// Called once on the main thread after the event loop has started and the
// windows exist. A failure ends the program.
using SetupHook = std::function<std::expected<void, std::string>(App&)>;

// Handles every page call whose name is not a plugin command. It must answer
// through `reply` exactly once, now or later from any thread.
using CommandHandler = std::function<void(App&, const std::string& name, const Json& args, Reply reply)>;

// What an application hands to the shell before it is built.
class Builder {
 public:
  // Facilities are initialised during the build in the order registered.
  Builder& plugin(std::unique_ptr<Plugin> plugin);
  // Registers a managed value; a second value of the same type makes the build fail.
  template <class T>
  Builder& manage(std::unique_ptr<T> value) {
    if (auto added = states_.add(std::move(value)); !added && !error_) error_ = added.error();
    return *this;
  }
  Builder& setup(SetupHook hook);
  Builder& invoke_handler(CommandHandler handler);
  // A script of the application's own, installed in every page load after the
  // page-side API scripts and the facilities' start scripts.
  Builder& start_script(std::string script);
  // Where the navigation guard sends outside addresses (top-level navigations and
  // new-window requests). Without one they are refused and nothing opens.
  Builder& external_launcher(UrlLauncher launch);

  // For the backend.
  std::vector<std::unique_ptr<Plugin>>& plugins() { return plugins_; }
  StateRegistry& states() { return states_; }
  const SetupHook& setup_hook() const { return setup_; }
  const CommandHandler& command_handler() const { return handler_; }
  const std::vector<std::string>& scripts() const { return scripts_; }
  const UrlLauncher& launcher() const { return launcher_; }
  // The first fatal registration error, if any.
  const std::optional<std::string>& error() const { return error_; }

 private:
  std::vector<std::unique_ptr<Plugin>> plugins_;
  StateRegistry states_;
  SetupHook setup_;
  CommandHandler handler_;
  std::vector<std::string> scripts_;
  UrlLauncher launcher_;
  std::optional<std::string> error_;
};

}  // namespace vorna::shell
