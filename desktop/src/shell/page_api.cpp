#include "shell/page_api.hpp"

namespace vorna::shell {
namespace {

const char* const core_api = R"JS((function () {
  "use strict";
  var internals = window.__VORNA_INTERNALS__;
  if (!internals || window.__VORNA__) return;

  function invoke(cmd, args) {
    return internals.invoke(cmd, args === undefined ? {} : args);
  }

  // Resolves to a function that stops listening.
  function listen(event, handler) {
    var callback = internals.transformCallback(handler);
    return invoke("plugin:event|listen", { event: event, target: { kind: "Any" }, handler: callback })
      .then(function (eventId) {
        return function () {
          internals.forgetCallback(callback);
          return invoke("plugin:event|unlisten", { event: event, eventId: eventId });
        };
      }, function (error) {
        internals.forgetCallback(callback);
        throw error;
      });
  }

  function once(event, handler) {
    var stop = null;
    var done = false;
    var pending = listen(event, function (message) {
      if (done) return;
      done = true;
      if (stop) stop();
      else pending.then(function (s) { s(); });
      handler(message);
    });
    return pending.then(function (s) { stop = s; return s; });
  }

  window.__VORNA__ = {
    core: {
      invoke: invoke,
      transformCallback: internals.transformCallback
    },
    event: {
      listen: listen,
      once: once,
      emit: function (event, payload) {
        return invoke("plugin:event|emit", { event: event, payload: payload });
      },
      emitTo: function (target, event, payload) {
        return invoke("plugin:event|emit_to", { target: target, event: event, payload: payload });
      }
    },
    app: {
      getVersion: function () { return invoke("plugin:app|version"); },
      getName: function () { return invoke("plugin:app|name"); },
      getIdentifier: function () { return invoke("plugin:app|identifier"); },
      getShellVersion: function () { return invoke("plugin:app|shell_version"); }
    }
  };
})();
)JS";

const char* const deep_link_api = R"JS((function () {
  "use strict";
  var api = window.__VORNA__;
  if (!api) return;
  api.deepLink = {
    getCurrent: function () { return api.core.invoke("plugin:deep-link|get_current"); },
    onOpenUrl: function (handler) {
      return api.event.listen("deep-link://new-url", function (message) { handler(message.payload); });
    },
    register: function (protocol) { return api.core.invoke("plugin:deep-link|register", { protocol: protocol }); },
    unregister: function (protocol) { return api.core.invoke("plugin:deep-link|unregister", { protocol: protocol }); },
    isRegistered: function (protocol) {
      return api.core.invoke("plugin:deep-link|is_registered", { protocol: protocol });
    }
  };
})();
)JS";

const char* const dialog_api = R"JS((function () {
  "use strict";
  var api = window.__VORNA__;
  if (!api) return;
  function messageArgs(message, options) {
    if (typeof options === "string") options = { title: options };
    options = options || {};
    return { message: String(message), title: options.title, kind: options.kind, okLabel: options.okLabel };
  }
  api.dialog = {
    // {directory, multiple, title, defaultPath, filters} -> a path, a list of paths or null
    open: function (options) { return api.core.invoke("plugin:dialog|open", { options: options || {} }); },
    save: function (options) { return api.core.invoke("plugin:dialog|save", { options: options || {} }); },
    message: function (message, options) {
      return api.core.invoke("plugin:dialog|message", messageArgs(message, options));
    },
    ask: function (message, options) { return api.core.invoke("plugin:dialog|ask", messageArgs(message, options)); },
    confirm: function (message, options) {
      return api.core.invoke("plugin:dialog|confirm", messageArgs(message, options));
    }
  };
})();
)JS";

const char* const shell_api = R"JS((function () {
  "use strict";
  var api = window.__VORNA__;
  if (!api) return;
  api.shell = {
    open: function (path) { return api.core.invoke("plugin:shell|open", { path: path }); }
  };
})();
)JS";

}  // namespace

std::vector<std::string> page_api_scripts() { return {core_api, deep_link_api, dialog_api, shell_api}; }

}  // namespace vorna::shell
