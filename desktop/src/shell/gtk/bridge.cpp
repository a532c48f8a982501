#include "shell/gtk/internal.hpp"

namespace vorna::shell::gtk {

std::string bridge_script(const std::string& key) {
  // Page calls travel as JSON text; each answer comes back as JSON text
  // {"ok": value} or {"err": text}. Callbacks are page functions the native side
  // calls by number (event listeners).
  std::string script = R"JS((function () {
  "use strict";
  if (window.__VORNA_INTERNALS__) return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers.vorna;
  if (!channel) return;
  var key = "@KEY@";
  var callbacks = new Map();
  var nextCallback = 1;

  function invoke(cmd, args) {
    var text;
    try {
      text = JSON.stringify({ key: key, cmd: String(cmd), args: args === undefined ? {} : args });
    } catch (error) {
      return Promise.reject(String(error));
    }
    return channel.postMessage(text).then(function (answer) {
      var message = JSON.parse(answer);
      if (Object.prototype.hasOwnProperty.call(message, "err")) throw message.err;
      return message.ok;
    });
  }

  function transformCallback(callback) {
    var id = nextCallback++;
    callbacks.set(id, callback);
    return id;
  }

  function forgetCallback(id) {
    callbacks.delete(id);
  }

  function runCallback(id, data) {
    var callback = callbacks.get(id);
    if (callback) callback(data);
  }

  Object.defineProperty(window, "__VORNA_INTERNALS__", {
    value: Object.freeze({
      invoke: invoke,
      transformCallback: transformCallback,
      forgetCallback: forgetCallback,
      runCallback: runCallback
    })
  });
})();
)JS";
  script.replace(script.find("@KEY@"), 5, key);
  return script;
}

}  // namespace vorna::shell::gtk
