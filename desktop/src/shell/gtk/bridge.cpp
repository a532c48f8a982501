// The page-call bridge: the page's side (a start script), the native side (the
// script message handler with a reply), and the routing of each call through the
// access gate to a plugin or the application's command handler.
#include "common/text.hpp"
#include "shell/bridge_message.hpp"
#include "shell/gtk/internal.hpp"
#include "shell/origin.hpp"

namespace vorna::shell::gtk {
namespace {

constexpr const char* message_handler = "vorna";

// The answer as the page script reads it: {"ok": value} or {"err": text}. A
// text answer (a service answer) is copied in as it is; a value is written
// straight into the answer, which is sized for it first (a large answer then
// lives twice at most: as the value and as its text).
std::string answer_text(const AnswerResult& result) {
  if (!result) return Json{{"err", result.error()}}.dump(-1, ' ', false, Json::error_handler_t::replace);
  std::string text;
  if (const JsonText* carried = result->text_if()) {
    text.reserve(carried->text.size() + 7);
  } else if (const Json* value = result->value_if(); value->is_string()) {
    text.reserve(value->get_ref<const std::string&>().size() + 9);
  }
  text += "{\"ok\":";
  append_json_text(text, *result);
  text += '}';
  return text;
}

// The answer channel of one page call: the answer goes to the call's slot in
// the answer store.
Reply make_reply(Shell::Impl& shell, std::string token) {
  auto answered = std::make_shared<std::atomic<bool>>(false);
  return [main = shell.main_thread(), alive = shell.alive(), answers = &shell.answers(),
          on_main = &shell.answers_written_on_main(), token = std::move(token), answered](AnswerResult result) {
    if (answered->exchange(true)) return;
    if (!alive->load()) return;
    if (std::this_thread::get_id() == main) ++*on_main;
    // Written out by the answering thread (a worker for a task), so that a large
    // answer costs the main thread no more than storing it.
    std::string text = answer_text(result);
    result = AnswerResult();
    // The shell may be gone by the time a worker answers: only the main thread
    // touches it, and only while it is alive.
    run_on(main, [alive, answers, token, text = std::move(text)]() mutable {
      if (alive->load()) answers->fill(token, std::move(text));
    });
  };
}

// Replies to the call's message at once, while the handler runs: a script value
// made for the reply later, after the web view may have let go of the script
// context it gave the handler, brings the UI process down. An answer that is
// already there goes inline; otherwise the reply names the slot that the page
// fetches the answer from.
void reply_now(Shell::Impl& shell, WebKitScriptMessageReply* reply, JSCValue* message, const std::string& token) {
  std::optional<std::string> answer = shell.answers().take(token);
  std::string text = answer ? std::move(*answer) : R"({"later":")" + token + R"("})";
  Object<JSCValue> value(jsc_value_new_string(jsc_value_get_context(message), text.c_str()));
  webkit_script_message_reply_return_value(reply, value.get());
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* raw_reply,
                           gpointer data) {
  auto* window = static_cast<MainWindow*>(data);
  Shell::Impl& shell = window->shell();
  if (!jsc_value_is_string(value)) return TRUE;
  Text text(jsc_value_to_string(value));
  PageMessage message = read_page_message(text ? std::string_view(text.get()) : std::string_view(), shell.key());
  text.reset();
  // A message without this launch's key is not ours to answer.
  if (std::holds_alternative<ForeignMessage>(message)) return TRUE;
  std::string token = shell.answers().open(window->label());
  Reply reply = make_reply(shell, token);
  if (auto* refused = std::get_if<RefusedCall>(&message)) {
    reply(fail(std::move(refused->text)));
  } else {
    auto& call = std::get<PageCall>(message);
    shell.route_call(*window, call.name, std::move(call.args), reply);
  }
  reply_now(shell, raw_reply, value, token);
  return TRUE;
}

}  // namespace

std::string bridge_script(const std::string& key) {
  // A call travels as one text: the key, the command name and the arguments as
  // JSON, a line each. The reply is JSON text: the answer {"ok": value} or
  // {"err": text}, or {"later": token} for an answer still to come, which is then
  // fetched from the asset origin (the page's own fetch, kept from before any
  // page script runs). Callbacks are page functions the native side calls by
  // number (event listeners).
  std::string script = R"JS((function () {
  "use strict";
  if (window.__VORNA_INTERNALS__) return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers.vorna;
  if (!channel) return;
  var key = "@KEY@";
  var fetchAnswer = window.fetch.bind(window);
  var answers = "@ANSWERS@";
  var callbacks = new Map();
  var nextCallback = 1;

  function invoke(cmd, args) {
    var name = String(cmd);
    var text;
    try {
      var argsText = JSON.stringify(args === undefined ? {} : args);
      text = key + "\n" + JSON.stringify(name) + "\n" + (argsText === undefined ? "{}" : argsText);
    } catch (error) {
      return Promise.reject(String(error));
    }
    function noAnswer() {
      throw "command `" + name + "` got no answer";
    }
    function settle(message) {
      if (Object.prototype.hasOwnProperty.call(message, "err")) throw message.err;
      return message.ok;
    }
    return channel.postMessage(text).then(function (reply) {
      if (typeof reply !== "string") noAnswer();
      var message = JSON.parse(reply);
      if (!Object.prototype.hasOwnProperty.call(message, "later")) return settle(message);
      return fetchAnswer(answers + message.later, { cache: "no-store" }).then(function (response) {
        if (!response.ok) noAnswer();
        return response.text();
      }, noAnswer).then(function (answer) {
        return settle(JSON.parse(answer));
      });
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
  std::string answers = asset_url(std::string(answer_path.substr(1)));
  script.replace(script.find("@ANSWERS@"), 9, answers);
  return script;
}

void connect_bridge(MainWindow& window, WebKitUserContentManager* content) {
  g_signal_connect(content, (std::string("script-message-with-reply-received::") + message_handler).c_str(),
                   G_CALLBACK(on_script_message), &window);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, message_handler, nullptr);
}

void Shell::Impl::route_call(MainWindow& window, const std::string& name, Json args, const Reply& reply) {
  // Only pages of the asset origin are answered; any other page is refused
  // before any command runs.
  const char* page = window.view() ? webkit_web_view_get_uri(window.view()) : nullptr;
  std::string page_uri = page ? page : "";
  bool local = is_asset_origin(page_uri);
  CallOrigin origin = local ? CallOrigin::local() : CallOrigin::remote_page(page_uri);
  GateDecision decision = decide_call(context_.access, name, window.label(), window.label(), origin);
  if (!local && decision.kind == GateDecision::Kind::program) {
    decision.kind = GateDecision::Kind::refuse;
    decision.refusal = not_allowed_text(name);
  }
  try {
    switch (decision.kind) {
      case GateDecision::Kind::refuse:
        return reply(fail(decision.refusal));
      case GateDecision::Kind::plugin: {
        Plugin* target = plugin(decision.plugin);
        if (!target) return reply(fail("plugin " + decision.plugin + " not found"));
        PluginCall call{decision.command, std::move(args), window.label(), window.label(), std::move(decision.grants)};
        return target->call(*this, call, reply);
      }
      case GateDecision::Kind::program:
        if (!handler_) return reply(fail(command_not_found_text(name)));
        return handler_(*this, name, args, reply);
    }
  } catch (...) {
    reply(fail(thrown_failure_text(std::current_exception())));
  }
}

}  // namespace vorna::shell::gtk
