/*
 * Holds the page-side API as four JavaScript sources and returns them in one list, with the core
 * script first. Only the core script carries placeholders, which are filled from max_page_message.
 * The other three return early when window.__VORNA__ does not yet exist, so they rely on the core
 * script having run before them in the list's order.
 */
#include "shell/page_api.hpp"

#include <string_view>

#include "shell/bridge_message.hpp"

namespace vorna::shell {
namespace {

// An existing window.__VORNA__ is left untouched. overBytes skips counting when the unit count
// alone decides: with a room of 300, a 100-unit text passes and a 301-unit text fails without
// counting. Arguments that JSON.stringify cannot make a string skip the size check. listen forgets
// the handler's callback if registering fails. once may get its event before listen resolves, so
// it then stops listening when the promise settles, and its done flag keeps later deliveries from
// reaching the handler.
const char* const core_api = R"JS((function () {
  "use strict";
  var internals = window.__VORNA_INTERNALS__;
  if (!internals || window.__VORNA__) return;

  // The bridge reads no call larger than this. A larger one is refused here,
  // with the bridge's own text, before its text is handed over to be copied
  // and read (the bridge still checks every call it gets).
  var maxCall = @MAX_CALL@;

  function utf8Length(text) {
    var n = 0;
    for (var i = 0; i < text.length; i++) {
      var c = text.charCodeAt(i);
      if (c < 0x80) n += 1;
      else if (c < 0x800) n += 2;
      else if (c >= 0xd800 && c < 0xdc00 && i + 1 < text.length && (text.charCodeAt(i + 1) & 0xfc00) === 0xdc00) {
        n += 4;
        i++;
      } else n += 3;
    }
    return n;
  }

  // Whether a text takes more than `limit` bytes as UTF-8: a code unit takes
  // one to three bytes, so only texts between limit / 3 and limit are counted.
  function overBytes(text, limit) {
    if (text.length > limit) return true;
    if (text.length * 3 <= limit) return false;
    return utf8Length(text) > limit;
  }

  function invoke(cmd, args) {
    var value = args === undefined ? {} : args;
    var argsText;
    try {
      argsText = JSON.stringify(value);
    } catch (error) {
      argsText = undefined;  // the bridge answers this one itself
    }
    if (typeof argsText === "string") {
      // The call travels as the launch key, the name and the arguments, a line
      // each; the key is left out, so a call this lets through may still be
      // refused by the bridge, never one the bridge would take.
      var nameText = JSON.stringify(String(cmd));
      var room = maxCall - 2 - utf8Length(nameText);
      if (room < 0 || overBytes(argsText, room))
        return Promise.reject("invalid args for command `" + String(cmd) + "`: the call is larger than @MAX_CALL_MIB@ MiB");
    }
    return internals.invoke(cmd, value);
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

// onOpenUrl hands the handler only the event's payload, and every deep-link call goes through
// core.invoke, so the size check applies to it.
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

// messageArgs takes a plain string as the title, so dialog.message("Saved", "Note") gives the
// title "Note". The message is always converted with String().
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

// open sends the path as given, and the shell's opener decides whether it is opened.
const char* const shell_api = R"JS((function () {
  "use strict";
  var api = window.__VORNA__;
  if (!api) return;
  api.shell = {
    open: function (path) { return api.core.invoke("plugin:shell|open", { path: path }); }
  };
})();
)JS";

// Each mark is replaced at its first occurrence only. The MiB figure is the byte bound shifted
// right by 20, which rounds down, so a bound of 5 MiB and one byte still reads 5.
std::string with_call_bound(std::string script) {
  auto put = [&script](std::string_view mark, const std::string& value) {
    script.replace(script.find(mark), mark.size(), value);
  };
  put("@MAX_CALL@", std::to_string(max_page_message));
  put("@MAX_CALL_MIB@", std::to_string(max_page_message >> 20));
  return script;
}

}  // namespace

// Only the core script gets the bound; the others have no placeholders and go out unchanged.
std::vector<std::string> page_api_scripts() {
  return {with_call_bound(core_api), deep_link_api, dialog_api, shell_api};
}

}  // namespace vorna::shell
