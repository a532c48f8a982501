/*
 * Supplies the out-of-line parts of the shell model: the texts for unknown commands and duplicate
 * states, the registry's abort on a missing state, App's event shortcuts onto its EventBus, and
 * Builder's chainable setters.
 */
#include "shell/app.hpp"

#include <cstdio>
#include <cstdlib>

#include "shell/events.hpp"

namespace vorna::shell {

std::string command_not_found_text(std::string_view name) { return "Command " + std::string(name) + " not found"; }

// For plugin "dialog" and command "save" this gives "Command plugin:dialog|save not found".
std::string unknown_plugin_command(std::string_view plugin, std::string_view command) {
  return command_not_found_text("plugin:" + std::string(plugin) + "|" + std::string(command));
}

std::string StateRegistry::already_managed(std::string_view type_name) {
  return "state " + std::string(type_name) + " is already managed";
}

void StateRegistry::missing(std::string_view type_name) {
  // "%.*s" prints exactly the view's bytes, since a string_view need not end in a null byte.
  std::fprintf(stderr, "state %.*s is not managed\n", static_cast<int>(type_name.size()), type_name.data());
  std::abort();
}

ListenerId App::listen(std::string event, EventHandler handler) {
  // Listeners are kept by the EventBus, not by App, so these calls follow its threading rules.
  return events().listen(std::move(event), std::move(handler));
}

void App::unlisten(ListenerId id) { events().unlisten(id); }

Builder& Builder::plugin(std::unique_ptr<Plugin> plugin) {
  plugins_.push_back(std::move(plugin));
  return *this;
}

Builder& Builder::setup(SetupHook hook) {
  // The setup hook, command handler and launcher are replaced by later calls, while plugins and
  // scripts accumulate in call order.
  setup_ = std::move(hook);
  return *this;
}

Builder& Builder::invoke_handler(CommandHandler handler) {
  handler_ = std::move(handler);
  return *this;
}

Builder& Builder::start_script(std::string script) {
  scripts_.push_back(std::move(script));
  return *this;
}

Builder& Builder::external_launcher(UrlLauncher launch) {
  launcher_ = std::move(launch);
  return *this;
}

}  // namespace vorna::shell
