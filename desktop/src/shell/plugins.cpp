/*
 * Implements the event, app, opener and deep-link plugins, each of which reads a command from a
 * PluginCall and answers through Reply with a JSON value, or with a fail() text for unknown
 * commands and bad arguments. The event plugin forwards listeners and emissions to the App, and
 * the app plugin answers from the application context. The opener checks its configuration, its
 * pattern and the address rule before calling its launcher. The deep-link plugin records the
 * start-up link during initialize and serves it to get_current.
 */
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

  // Each argument failure returns before anything is registered. A handler id is read as a signed
  // 64-bit integer and must be zero or more before it is cast to unsigned for listen_page.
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
    // The listener is looked up by the page's web view, the event name and the id that listen
    // returned.
    if (c == "unlisten") {
      auto event = args::read<std::string>(call.args, "event", c);
      if (!event) return reply(fail(event.error()));
      auto id = args::read<std::int64_t>(call.args, "eventId", c);
      if (!id) return reply(fail(id.error()));
      app.events().unlisten_page(call.webview, *event, static_cast<ListenerId>(*id));
      return reply(nullptr);
    }
    if (c == "emit" || c == "emit_to") {
      // emit leaves the target empty. emit_to requires one, and a bad target fails before the
      // event name is read.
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
      // A missing payload is sent as JSON null, and a non-object argument set never carries one.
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

  // Every answer comes from the application context except shell_version, which is the shell's own
  // constant.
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
  // The launcher is kept and called only from the open command.
  explicit OpenerPlugin(Launcher launch) : launch_(std::move(launch)) {}

  std::string name() const override { return "shell"; }

  [[nodiscard]] std::expected<void, std::string> initialize(App&, const Json& config) override {
    // Only a JSON true enables opening; a missing key or the string "true" leaves it off.
    open_ = config.is_object() && config.contains("open") && config["open"] == true;
    return {};
  }

  std::vector<std::string> start_scripts() const override {
    // Links that would open a new window with an outside address go to the
    // default handler through this facility's open command instead, when the
    // user clicked them. A click the user did not make (a script's click() or a
    // click event it dispatches) follows no link off the page at all.
    //
    // The link is found on the click's composed path, so links inside shadow
    // roots count too. An SVG link's address and target are animated strings.
    return {R"JS((function () {
  "use strict";
  var here = location.protocol + "//" + location.host + "/";
  var SVG = "http://www.w3.org/2000/svg";
  var XLINK = "http://www.w3.org/1999/xlink";

  // The address as the link gives it.
  function written(link) {
    return link.namespaceURI === SVG ? link.href.animVal : link.getAttribute("href");
  }

  function isLink(node) {
    if (!node || node.nodeType !== 1) return false;
    if (node.namespaceURI === SVG) {
      return node.localName === "a" && (node.hasAttribute("href") || node.hasAttributeNS(XLINK, "href"));
    }
    return (node.localName === "a" || node.localName === "area") && node.hasAttribute("href");
  }

  function linkOf(event) {
    var path = event.composedPath();
    for (var i = 0; i < path.length; i++) if (isLink(path[i])) return path[i];
    return null;
  }

  function addressOf(link) {
    return link.namespaceURI === SVG ? new URL(written(link), link.baseURI).href : link.href;
  }

  function targetOf(link) {
    return link.namespaceURI === SVG ? link.target.animVal : link.target;
  }

  function leavesPage(event) {
    var link = linkOf(event);
    if (!link) return false;
    var address = addressOf(link);
    return address.indexOf(here) !== 0 && !/^javascript:/i.test(address);
  }

  function onClick(event) {
    if (!event.isTrusted) {
      // Until the click is known to stay on the page, it is held back, so that
      // nothing thrown on the way lets it through.
      var leaves = true;
      try {
        leaves = leavesPage(event);
      } finally {
        if (leaves) event.preventDefault();
      }
      return;
    }
    var internals = window.__VORNA_INTERNALS__;
    if (!internals || event.defaultPrevented) return;
    var link = linkOf(event);
    if (!link || targetOf(link) !== "_blank" || !written(link)) return;
    var address = addressOf(link);
    if (!/^(https?:\/\/|mailto:|tel:)/.test(address)) return;
    event.preventDefault();
    internals.invoke("plugin:shell|open", { path: address }).catch(function (error) {
      console.error("opening " + address + " failed: " + error);
    });
  }

  // A click on an element outside the document's own tree (inside a shadow
  // root, or in no document at all) may never reach the window, or reach it
  // showing only a closed root's host; while a script clicks such an element,
  // the handler listens on the root of its tree too.
  function clicking(method, isClick) {
    return function () {
      var root = isClick(arguments) && this instanceof Node ? this.getRootNode() : null;
      if (!root || root === document) return method.apply(this, arguments);
      // One listener per call: a click within another's dispatch takes away only its own.
      var listener = function (event) {
        onClick(event);
      };
      root.addEventListener("click", listener, true);
      try {
        return method.apply(this, arguments);
      } finally {
        root.removeEventListener("click", listener, true);
      }
    };
  }
  HTMLElement.prototype.click = clicking(HTMLElement.prototype.click, function () {
    return true;
  });
  EventTarget.prototype.dispatchEvent = clicking(EventTarget.prototype.dispatchEvent, function (args) {
    return args[0] instanceof Event && args[0].type === "click";
  });
  window.addEventListener("click", onClick, true);
})();
)JS"};
  }

  // The checks run in order: command name, path argument, the open switch with the pattern, then
  // the address rule. So a disabled opener refuses every path with the refusal text, and the
  // launcher is never reached.
  void call(App&, const PluginCall& call, Reply reply) override {
    if (call.command != "open") return reply(fail(unknown_plugin_command(name(), call.command)));
    auto path = args::read<std::string>(call.args, "path", call.command);
    if (!path) return reply(fail(path.error()));
    if (!open_ || !open_pattern_matches(*path)) return reply(fail(open_refusal_text(*path)));
    auto address = openable_address(*path);
    if (!address) return reply(fail(address.error()));
    // A launcher failure is passed to the page as it is, and success answers null.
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
  // Zero or several arguments give no link, so any extra argument means no start-up link.
  if (args.size() != 1) return std::nullopt;
  // Only a link of a configured scheme is taken at start-up; any other address
  // (http, file, ...) given as the argument is not a deep link.
  const auto url = url::parse(args.front());
  if (!url) return std::nullopt;
  // The scheme is compared, exactly as parse reports it, against each configured entry.
  if (std::find(schemes.begin(), schemes.end(), url->scheme) == schemes.end()) return std::nullopt;
  return url->href();
}

// Each factory returns a fresh plugin, so nothing is shared between instances.
std::unique_ptr<Plugin> event_plugin() { return std::make_unique<EventPlugin>(); }
std::unique_ptr<Plugin> app_plugin() { return std::make_unique<AppPlugin>(); }
std::unique_ptr<Plugin> opener_facility(Launcher launch) { return std::make_unique<OpenerPlugin>(std::move(launch)); }
std::unique_ptr<Plugin> deep_link_facility() { return std::make_unique<DeepLinkPlugin>(); }

[[nodiscard]] std::expected<void, std::string> DeepLinkPlugin::initialize(App& app, const Json& config) {
  // Both lists are cleared, so calling initialize again replaces the schemes and the start-up link
  // rather than adding to them.
  schemes_.clear();
  current_.clear();
  // Missing or mistyped desktop or schemes keys leave the scheme list empty, and non-string
  // entries are skipped. With no schemes, no argument can become a link.
  if (config.is_object() && config.contains("desktop") && config["desktop"].is_object()) {
    const Json& desktop = config["desktop"];
    if (desktop.contains("schemes") && desktop["schemes"].is_array())
      for (const Json& scheme : desktop["schemes"])
        if (scheme.is_string()) schemes_.push_back(scheme.get<std::string>());
  }
  auto link = startup_link(app.args(), schemes_);
  if (!link) return {};
  current_.push_back(std::move(*link));
  // The event carries an array of links, matching what get_current returns. No event is sent when
  // there is no link.
  app.emit("deep-link://new-url", Json(current_));
  return {};
}

void DeepLinkPlugin::call(App&, const PluginCall& call, Reply reply) {
  // Answers null rather than an empty array when no start-up link was recorded.
  if (call.command == "get_current") return reply(current_.empty() ? Json(nullptr) : Json(current_));
  reply(fail(unknown_plugin_command(name(), call.command)));
}

}  // namespace vorna::shell
