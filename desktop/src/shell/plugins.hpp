#pragma once
// The shell's plugins that need no toolkit: events, application queries, deep
// links and the URL opener. The dialog, window and web-view plugins live in the
// GTK backend.
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/app.hpp"

namespace vorna::shell {

// `plugin:event|…`: listen, unlisten, emit, emit_to.
std::unique_ptr<Plugin> event_plugin();
// `plugin:app|…`: version, name, identifier, shell_version, bundle_type,
// register_listener, remove_listener.
std::unique_ptr<Plugin> app_plugin();

// The deep-link facility's start-up rule: exactly one argument (after the program
// path) that parses as a URL whose scheme is one of `schemes` gives that URL in
// serialised form; any other command line gives nothing.
std::optional<std::string> startup_link(const std::vector<std::string>& args, const std::vector<std::string>& schemes);

// The deep-link facility ("deep-link"). During the build it reads the command
// line: exactly one argument that parses as a URL whose scheme is one of the
// configured schemes ({"desktop": {"schemes": [...]}}) becomes the start-up link,
// and "deep-link://new-url" is emitted with a JSON array holding it.
class DeepLinkPlugin : public Plugin {
 public:
  std::string name() const override { return "deep-link"; }
  [[nodiscard]] std::expected<void, std::string> initialize(App& app, const Json& config) override;
  void call(App& app, const PluginCall& call, Reply reply) override;
  // The recorded start-up links, serialised; empty when there are none.
  const std::vector<std::string>& current() const { return current_; }
  const std::vector<std::string>& schemes() const { return schemes_; }

 private:
  std::vector<std::string> schemes_;
  std::vector<std::string> current_;
};
std::unique_ptr<Plugin> deep_link_facility();

// The URL-opening facility ("shell"). Its open command hands addresses that match
// "^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+" and pass the address rule
// (openable_address) to `launch`, serialised, when the configuration says
// {"open": true}; it also installs the link handler that sends target "_blank"
// links with such addresses to that command.
using Launcher = UrlLauncher;
std::unique_ptr<Plugin> opener_facility(Launcher launch);

// Whether the opener's default pattern accepts `url`.
bool open_pattern_matches(const std::string& url);

}  // namespace vorna::shell
