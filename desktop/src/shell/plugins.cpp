#include "shell/plugins.hpp"

#include <algorithm>
#include <regex>

#include "common/args.hpp"
#include "common/open_address.hpp"
#include "common/url.hpp"
#include "shell/events.hpp"

namespace vorna::shell {
namespace {

class EventPlugin : public Plugin {
 public:
  std::string name() const override { return "event"; }

  void call(App& app, const PluginCall& call, Reply reply) override {
    const std::string& c = call.command;
    if (c == "listen") {
      auto event = args::read<std::string>(call.args, "event", c);
      if (!event) return reply(fail(event.error()));
      auto handler = args::read<std::int64_t>(call.args, "handler", c);
      if (!handler) return reply(fail(handler.error()));
      if (*handler < 0) return reply(fail(args::invalid_args("handler", c, "a callback id is never negative")));
      ListenerId id = app.events().listen_page(call.webview, *event, static_cast<std::uint64_t>(*handler));
      return reply(Json(id));
    }
    if (c == "unlisten") {
      auto event = args::read<std::string>(call.args, "event", c);
      if (!event) return reply(fail(event.error()));
      auto id = args::read<std::int64_t>(call.args, "eventId", c);
      if (!id) return reply(fail(id.error()));
      app.events().unlisten_page(call.webview, *event, static_cast<ListenerId>(*id));
      return reply(nullptr);
    }
    if (c == "emit" || c == "emit_to") {
      std::optional<std::string> target;
      if (c == "emit_to") {
        // The target is a label, or an object carrying one.
        const Json* t = call.args.is_object() && call.args.contains("target") ? &call.args["target"] : nullptr;
        if (t && t->is_string()) {
          target = t->get<std::string>();
        } else if (t && t->is_object() && t->contains("label") && (*t)["label"].is_string()) {
          target = (*t)["label"].get<std::string>();
        } else {
          return reply(fail(args::invalid_args("target", c, "expected a label")));
        }
      }
      auto event = args::read<std::string>(call.args, "event", c);
      if (!event) return reply(fail(event.error()));
      Json payload = call.args.is_object() && call.args.contains("payload") ? call.args["payload"] : Json(nullptr);
      app.emit_event(*event, payload, target);
      return reply(nullptr);
    }
    reply(fail(unknown_plugin_command(name(), c)));
  }
};

class AppPlugin : public Plugin {
 public:
  std::string name() const override { return "app"; }

  void call(App& app, const PluginCall& call, Reply reply) override {
    const ApplicationContext& ctx = app.context();
    const std::string& c = call.command;
    if (c == "version") return reply(Json(ctx.package.version.to_string()));
    if (c == "name") return reply(Json(ctx.package.name));
    if (c == "identifier") return reply(Json(ctx.config.identifier));
    if (c == "shell_version") return reply(Json(shell_version));
    // Not a packaged bundle of any known kind.
    if (c == "bundle_type") return reply(nullptr);
    // Application lifecycle listeners exist on mobile systems only.
    if (c == "register_listener" || c == "remove_listener") return reply(nullptr);
    reply(fail(unknown_plugin_command(name(), c)));
  }
};

class OpenerPlugin : public Plugin {
 public:
  explicit OpenerPlugin(Launcher launch) : launch_(std::move(launch)) {}

  std::string name() const override { return "shell"; }

  [[nodiscard]] std::expected<void, std::string> initialize(App&, const Json& config) override {
    open_ = config.is_object() && config.contains("open") && config["open"] == true;
    return {};
  }

  std::vector<std::string> start_scripts() const override {
    // Links that would open a new window with an outside address go to the
    // default handler through this facility's open command instead, when the
    // user clicked them. A click the user did not make (a script's click() or a
    // click event it dispatched) follows no link off the page at all.
    return {R"JS((function () {
  "use strict";
  var here = location.protocol + "//" + location.host + "/";
  window.addEventListener("click", function (event) {
    var target = event.target;
    if (!target || typeof target.closest !== "function") return;
    var link = target.closest("a[href], area[href]");
    if (!link) return;
    var address = link.href;
    if (!event.isTrusted) {
      if (address.indexOf(here) !== 0 && !/^javascript:/i.test(address)) event.preventDefault();
      return;
    }
    var internals = window.__VORNA_INTERNALS__;
    if (!internals || link.target !== "_blank" || !link.getAttribute("href")) return;
    if (!/^(https?:\/\/|mailto:|tel:)/.test(address)) return;
    event.preventDefault();
    internals.invoke("plugin:shell|open", { path: address }).catch(function (error) {
      console.error("opening " + address + " failed: " + error);
    });
  }, true);
})();
)JS"};
  }

  void call(App&, const PluginCall& call, Reply reply) override {
    if (call.command != "open") return reply(fail(unknown_plugin_command(name(), call.command)));
    auto path = args::read<std::string>(call.args, "path", call.command);
    if (!path) return reply(fail(path.error()));
    if (!open_ || !open_pattern_matches(*path)) return reply(fail(open_refusal_text(*path)));
    auto address = openable_address(*path);
    if (!address) return reply(fail(address.error()));
    if (auto opened = launch_(*address); !opened) return reply(fail(opened.error()));
    reply(nullptr);
  }

 private:
  Launcher launch_;
  bool open_ = false;
};

}  // namespace

bool open_pattern_matches(const std::string& url) {
  static const std::regex pattern(R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)", std::regex::ECMAScript);
  return std::regex_search(url, pattern);
}

std::optional<std::string> startup_link(const std::vector<std::string>& args, const std::vector<std::string>& schemes) {
  if (args.size() != 1) return std::nullopt;
  // Only a link of a configured scheme is taken at start-up; any other address
  // (http, file, ...) given as the argument is not a deep link.
  const auto url = url::parse(args.front());
  if (!url) return std::nullopt;
  if (std::find(schemes.begin(), schemes.end(), url->scheme) == schemes.end()) return std::nullopt;
  return url->href();
}

std::unique_ptr<Plugin> event_plugin() { return std::make_unique<EventPlugin>(); }
std::unique_ptr<Plugin> app_plugin() { return std::make_unique<AppPlugin>(); }
std::unique_ptr<Plugin> opener_facility(Launcher launch) { return std::make_unique<OpenerPlugin>(std::move(launch)); }
std::unique_ptr<Plugin> deep_link_facility() { return std::make_unique<DeepLinkPlugin>(); }

[[nodiscard]] std::expected<void, std::string> DeepLinkPlugin::initialize(App& app, const Json& config) {
  schemes_.clear();
  current_.clear();
  if (config.is_object() && config.contains("desktop") && config["desktop"].is_object()) {
    const Json& desktop = config["desktop"];
    if (desktop.contains("schemes") && desktop["schemes"].is_array())
      for (const Json& scheme : desktop["schemes"])
        if (scheme.is_string()) schemes_.push_back(scheme.get<std::string>());
  }
  auto link = startup_link(app.args(), schemes_);
  if (!link) return {};
  current_.push_back(std::move(*link));
  app.emit("deep-link://new-url", Json(current_));
  return {};
}

void DeepLinkPlugin::call(App&, const PluginCall& call, Reply reply) {
  if (call.command == "get_current") return reply(current_.empty() ? Json(nullptr) : Json(current_));
  reply(fail(unknown_plugin_command(name(), call.command)));
}

}  // namespace vorna::shell
