// The shell's GTK side: building the application, its windows and web views, the
// asset origin, the navigation guard, the page-call bridge and automation mode.
#include <libsoup/soup.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>

#include "common/text.hpp"
#include "shell/gtk/internal.hpp"
#include "shell/origin.hpp"
#include "shell/plugins.hpp"

namespace vorna::shell::gtk {
namespace {

// This name is used both as the signal detail and as the handler registered in MainWindow::create,
// so the two always match.
constexpr const char* message_handler = "vorna";

// 32 hex digits, each carrying 4 random bits. A fresh key is made at each launch, and
// handle_message answers only messages that carry it.
std::string random_key() {
  std::random_device device;
  std::string key;
  static const char hex[] = "0123456789abcdef";
  for (int i = 0; i < 32; ++i) key.push_back(hex[device() % 16]);
  return key;
}

// Returning G_SOURCE_REMOVE makes each job run once. delete_job, the source's destroy function,
// then frees it.
gboolean run_job(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void delete_job(gpointer data) { delete static_cast<std::function<void()>*>(data); }

// Runs `job` on the thread `main`: at once when called there, else from an idle
// source of the default context, which runs on whichever thread turns the event
// loop: the main thread.
void run_on(std::thread::id main, std::function<void()> job) {
  // On the main thread the job runs at once, before run_on returns, and nothing is queued.
  if (std::this_thread::get_id() == main) return job();
  g_idle_add_full(G_PRIORITY_DEFAULT, run_job, new std::function<void()>(std::move(job)), delete_job);
}

// Frees the error after copying its message, so callers must not free it again.
std::string error_text(GError* error, const char* fallback) {
  std::string text = error ? error->message : fallback;
  if (error) g_error_free(error);
  return text;
}

// ---- asset origin ----------------------------------------------------------

void finish_with(WebKitURISchemeRequest* request, int status, const std::string& content_type, std::string body) {
  // Same steps as finish_request, but with manual references. The body moves to the heap, and the
  // GBytes frees it when the stream is done.
  auto* owned = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                             [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  gsize size = g_bytes_get_size(bytes);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  if (!content_type.empty()) webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  // Headers too, so that fetch() sees the content type. No content security policy.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (!content_type.empty()) soup_message_headers_append(headers, "Content-Type", content_type.c_str());
  // The response takes ownership of the headers. The local references below are dropped only after
  // the request is finished.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void on_asset_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* shell = static_cast<Shell::Impl*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (!uri || !is_asset_origin(uri)) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "unknown host");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  // A null path is looked up as an empty path.
  auto served = serve_request(shell->context_.assets, path ? path : "");
  if (!served) return finish_with(request, 500, "text/plain", "asset not found");
  finish_with(request, 200, served->content_type, std::move(served->bytes));
}

// ---- page calls ------------------------------------------------------------

// The answer channel of one page call. The reply and its script context are
// touched on the main thread only.
struct PendingReply {
  // Thread that may touch the reply and the script context; every use is funnelled there through
  // run_on.
  std::thread::id main_thread;
  // Shared with the shell, so a reply outliving the shell can still see that it is gone.
  std::shared_ptr<std::atomic<bool>> alive;  // false once the shell is gone
  WebKitScriptMessageReply* reply;
  JSCContext* js;
  // Set by the first answer, so later calls of the same Reply do nothing.
  std::atomic<bool> answered{false};

  // Takes its own references on the reply and the script context, so the message handler may
  // return before the answer comes.
  PendingReply(Shell::Impl* s, WebKitScriptMessageReply* r, JSCContext* j)
      : main_thread(s->main_thread_),
        alive(s->alive_),
        reply(webkit_script_message_reply_ref(r)),
        js(JSC_CONTEXT(g_object_ref(j))) {}

  void answer(const Result& result) {
    // Wraps the result as {"ok": value} or {"err": text}. The replace handler swaps invalid UTF-8
    // for a replacement character instead of throwing. For example, a Result holding 3 is sent as
    // {"ok":3}.
    Json message = result ? Json{{"ok", *result}} : Json{{"err", result.error()}};
    std::string text = message.dump(-1, ' ', false, Json::error_handler_t::replace);
    JSCValue* value = jsc_value_new_string(js, text.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
    // Releasing right after answering leaves the destructor nothing to do.
    release();
  }

  void release() {
    if (reply) webkit_script_message_reply_unref(reply);
    if (js) g_object_unref(js);
    reply = nullptr;
    js = nullptr;
  }

  // The last copy of a Reply may be dropped on a worker thread. The unrefs are then deferred to
  // the main thread, where the reply is allowed to be touched.
  ~PendingReply() {
    if (!reply) return;
    // Never answered (its task was dropped): let go of it on the main thread.
    run_on(main_thread, [r = reply, j = js] {
      webkit_script_message_reply_unref(r);
      g_object_unref(j);
    });
  }
};

Reply make_reply(Shell::Impl* shell, WebKitScriptMessageReply* reply, JSCContext* js) {
  auto pending = std::make_shared<PendingReply>(shell, reply, js);
  return [pending](Result result) {
    // exchange lets only the first call through, even when several threads call the same Reply.
    if (pending->answered.exchange(true)) return;
    // Once the shell is gone, nothing is queued at all.
    if (!pending->alive->load()) return;
    // The shell may be gone by the time a worker answers: only the main thread
    // touches it, and only while it is alive.
    run_on(pending->main_thread, [pending, result = std::move(result)] {
      // Checked again on the main thread, because the shell may have gone while the job was
      // queued.
      if (pending->alive->load()) pending->answer(result);
    });
  };
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer data) {
  auto* window = static_cast<MainWindow*>(data);
  // Returning TRUE claims the message. The reply is answered later through the Reply that
  // handle_message makes, or left unanswered when the message is ignored.
  window->shell_.handle_message(*window, value, reply);
  return TRUE;
}

// ---- navigation guard ------------------------------------------------------

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto* window = static_cast<MainWindow*>(data);
  // Only navigation and new-window decisions are judged. Responses and other decisions keep
  // WebKit's default handling.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string uri = raw ? raw : "";
  // A page's own addresses are the asset origin, and, for a window started at an outside address,
  // that address's origin. An empty start_origin_ limits this to the asset origin.
  bool own = is_asset_origin(uri) || (!window->start_origin_.empty() && origin_of(uri) == window->start_origin_);
  // A new-window action is ignored even for an own address, so no second view is ever opened.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && own) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // The web view never leaves its origin and opens no further windows: outside
  // addresses go to the default browser (or mail or phone program).
  webkit_policy_decision_ignore(decision);
  // Addresses that is_external_address rejects are only blocked and go nowhere.
  if (is_external_address(uri)) open_externally(uri);
  return TRUE;
}

// window.open: no new window; an outside address goes to the browser.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer) {
  const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string uri = raw ? raw : "";
  if (is_external_address(uri)) open_externally(uri);
  // Returning null tells WebKit that no web view was created.
  return nullptr;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* window = static_cast<MainWindow*>(data);
  if (event == WEBKIT_LOAD_COMMITTED) {
    // A new document: the old page's listeners are gone with it.
    window->shell_.events_.forget_page(window->label());
    window->loaded_ = false;
  } else if (event == WEBKIT_LOAD_FINISHED) {
    window->loaded_ = true;
    ++window->loads_finished_;
  }
}

// What the window manager offers: drop maximize or minimize once the window exists.
void on_realize_functions(GtkWidget* widget, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  // Move and close are always offered. Resize, maximize and minimize follow the config.
  int functions = GDK_FUNC_MOVE | GDK_FUNC_CLOSE;
  if (self->config_.resizable) functions |= GDK_FUNC_RESIZE;
  if (self->config_.maximizable) functions |= GDK_FUNC_MAXIMIZE;
  if (self->config_.minimizable) functions |= GDK_FUNC_MINIMIZE;
  // Runs on realize because the function set is applied to the GdkWindow, which exists only from
  // then on.
  gdk_window_set_functions(gtk_widget_get_window(widget), static_cast<GdkWMFunction>(functions));
}

void on_view_close(WebKitWebView*, gpointer data) {
  auto* window = static_cast<MainWindow*>(data);
  // A page's close request destroys the whole window, and that in turn runs on_window_destroy.
  if (window->window_) gtk_widget_destroy(GTK_WIDGET(window->window_));
}

void on_window_destroy(GtkWidget*, gpointer data) {
  auto* window = static_cast<MainWindow*>(data);
  // The MainWindow stays in windows_ with null pointers, so later lookups and commands treat it as
  // gone.
  window->window_ = nullptr;
  window->view_ = nullptr;
  Shell::Impl& shell = window->shell_;
  shell.events_.forget_page(window->label());
  // The event loop ends with the last window.
  bool any_left = false;
  // Once no window is left, main_closed_ ends the loop in Shell::run.
  for (auto& other : shell.windows_) any_left = any_left || other->window_ != nullptr;
  if (!any_left) shell.main_closed_ = true;
}

// ---- automation ------------------------------------------------------------

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
  auto* shell = static_cast<Shell::Impl*>(data);
  // Automation is given the first existing web view and never gets a new one. With no view it gets
  // null.
  for (auto& window : shell->windows_)
    if (window->view_) return window->view_;
  return nullptr;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* shell = static_cast<Shell::Impl*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, shell->context_.package.name.c_str());
  const SemVer& v = shell->context_.package.version;
  webkit_application_info_set_version(info, static_cast<guint64>(v.major), static_cast<guint64>(v.minor),
                                      static_cast<guint64>(v.patch));
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), shell);
}

}  // namespace

void open_externally(const std::string& uri) {
  GError* error = nullptr;
  // A launch failure is ignored, and only the error is freed.
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error) && error) g_error_free(error);
}

// ---- the application -------------------------------------------------------

Shell::Impl::~Impl() {
  // alive_ turns false first, so queued jobs, event deliveries and replies do nothing once
  // teardown has begun.
  alive_->store(false);
  for (auto& window : windows_)
    if (window->window_) gtk_widget_destroy(GTK_WIDGET(window->window_));
  windows_.clear();
  if (web_context_) g_object_unref(web_context_);
  if (gapp_) g_object_unref(gapp_);
}

Plugin* Shell::Impl::plugin(std::string_view name) {
  auto it = by_name_.find(name);
  // Returns null for an unknown name. When plugins share a name, by_name_ holds the one registered
  // last.
  return it == by_name_.end() ? nullptr : it->second;
}

MainWindow* Shell::Impl::main_window(std::string_view label) {
  // Destroyed windows are skipped, so window() and event delivery never reach them.
  for (auto& window : windows_)
    if (window->label() == label && window->window_) return window.get();
  return nullptr;
}

Window* Shell::Impl::window(std::string_view label) { return main_window(label); }

void Shell::Impl::run_on_main(std::function<void()> job) { run_on(main_thread_, std::move(job)); }

void Shell::Impl::emit_event(std::string_view event, const Json& payload, std::optional<std::string> target) {
  // events_ picks the deliveries, and their scripts run on the main thread. Nothing is queued when
  // no page listens.
  auto deliveries = events_.emit(event, payload, target);
  if (deliveries.empty()) return;
  auto alive = alive_;
  run_on_main([this, alive, deliveries = std::move(deliveries)] {
    // this is used only after the alive check, so a delivery queued before teardown does not touch
    // a freed shell.
    if (!alive->load()) return;
    for (const auto& delivery : deliveries)
      if (MainWindow* window = main_window(delivery.webview)) window->evaluate(delivery.script);
  });
}

void Shell::Impl::handle_message(MainWindow& window, JSCValue* value, WebKitScriptMessageReply* raw_reply) {
  // A non-string message is ignored and gets no answer.
  if (!jsc_value_is_string(value)) return;
  char* text = jsc_value_to_string(value);
  // The message wraps the arguments in one object; arguments nested 128 levels or
  // deeper are refused like any malformed message (writing them out again
  // recurses once per level).
  auto message = parse_json_strict(text ? text : "", 129);
  g_free(text);
  // A call without this launch's key is not ours to answer.
  if (!message || !message->is_object() || !message->contains("key") || (*message)["key"] != key_ ||
      !message->contains("cmd") || !(*message)["cmd"].is_string())
    return;
  std::string name = (*message)["cmd"].get<std::string>();
  // args defaults to an empty object when the message has none.
  Json args = message->contains("args") ? (*message)["args"] : Json::object();
  // From here on every path answers through reply, either directly or by handing it to a plugin or
  // the handler.
  Reply reply = make_reply(this, raw_reply, jsc_value_get_context(value));

  // Only pages of the asset origin are answered; any other page is refused
  // before any command runs.
  const char* page = window.view_ ? webkit_web_view_get_uri(window.view_) : nullptr;
  std::string page_uri = page ? page : "";
  bool local = is_asset_origin(page_uri);
  CallOrigin origin = local ? CallOrigin::local() : CallOrigin::remote_page(page_uri);
  // The window label is passed both as the window and as the web view, since each window holds one
  // view.
  GateDecision decision = decide_call(context_.access, name, window.label(), window.label(), origin);
  // Program commands are refused to any page outside the asset origin, even when the access rules
  // allow them.
  if (!local && decision.kind == GateDecision::Kind::program) {
    decision.kind = GateDecision::Kind::refuse;
    decision.refusal = "Command " + name + " not allowed by ACL";
  }
  // An exception from a plugin or the handler becomes a failure. If a reply was already sent, the
  // answered flag drops this second one.
  try {
    switch (decision.kind) {
      case GateDecision::Kind::refuse:
        reply(fail(decision.refusal));
        return;
      case GateDecision::Kind::plugin: {
        Plugin* target = plugin(decision.plugin);
        if (!target) {
          reply(fail("plugin " + decision.plugin + " not found"));
          return;
        }
        // The plugin sees the command name the gate resolved, which may differ from name, along
        // with the grants the gate found.
        PluginCall call{decision.command, std::move(args), window.label(), window.label(), std::move(decision.grants)};
        target->call(*this, call, reply);
        return;
      }
      case GateDecision::Kind::program:
        // With no program handler, every program command is answered as not found.
        if (!handler_) {
          reply(fail("Command " + name + " not found"));
          return;
        }
        handler_(*this, name, args, reply);
        return;
    }
  } catch (...) {
    reply(fail(thrown_failure_text(std::current_exception())));
  }
}

// ---- windows ---------------------------------------------------------------

MainWindow::MainWindow(Shell::Impl& shell, WindowConfig config) : shell_(shell), config_(std::move(config)) {}

MainWindow::~MainWindow() {
  // content_ holds its own reference. The window and the view are destroyed through GTK, not here.
  if (content_) g_object_unref(content_);
}

bool MainWindow::show() {
  // show, set_focus and unminimize return false once the window has been destroyed.
  if (!window_) return false;
  gtk_widget_show(GTK_WIDGET(window_));
  return true;
}

bool MainWindow::set_focus() {
  if (!window_) return false;
  gtk_window_present(window_);
  return true;
}

bool MainWindow::unminimize() {
  if (!window_) return false;
  gtk_window_deiconify(window_);
  return true;
}

void MainWindow::evaluate(const std::string& script) {
  // The script runs fire-and-forget: its result and any error are dropped.
  if (view_)
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

std::expected<void, std::string> MainWindow::create() {
  const WindowConfig& c = config_;
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  if (!window_) return std::unexpected("cannot create window " + c.label);
  gtk_window_set_application(window_, shell_.gapp_);
  gtk_window_set_title(window_, c.title.c_str());
  gtk_window_set_default_size(window_, static_cast<int>(c.width), static_cast<int>(c.height));
  GdkGeometry hints{};
  int mask = 0;
  // When only one minimum is set, the other becomes 0. When only one maximum is set, the other is
  // G_MAXINT, which is no limit.
  if (c.min_width || c.min_height) {
    hints.min_width = static_cast<int>(c.min_width.value_or(0));
    hints.min_height = static_cast<int>(c.min_height.value_or(0));
    mask |= GDK_HINT_MIN_SIZE;
  }
  if (c.max_width || c.max_height) {
    hints.max_width = static_cast<int>(c.max_width.value_or(G_MAXINT));
    hints.max_height = static_cast<int>(c.max_height.value_or(G_MAXINT));
    mask |= GDK_HINT_MAX_SIZE;
  }
  if (mask) gtk_window_set_geometry_hints(window_, nullptr, &hints, static_cast<GdkWindowHints>(mask));
  gtk_window_set_resizable(window_, c.resizable);
  gtk_window_set_deletable(window_, c.closable);
  gtk_window_set_decorated(window_, c.decorations);
  gtk_window_set_position(window_, c.center ? GTK_WIN_POS_CENTER : GTK_WIN_POS_NONE);
  // The window is moved only when both x and y are set. A lone coordinate is ignored.
  if (c.x && c.y) gtk_window_move(window_, static_cast<int>(*c.x), static_cast<int>(*c.y));
  gtk_window_set_keep_above(window_, c.always_on_top);
  gtk_window_set_keep_below(window_, c.always_on_bottom);
  gtk_window_set_skip_taskbar_hint(window_, c.skip_taskbar);
  gtk_window_set_focus_on_map(window_, c.focus);
  if (c.maximized) gtk_window_maximize(window_);
  if (c.fullscreen) gtk_window_fullscreen(window_);
  // The realize handler is needed only when maximize or minimize must be taken away.
  if (!c.maximizable || !c.minimizable) {
    g_signal_connect(window_, "realize", G_CALLBACK(on_realize_functions), this);
  }

  content_ = webkit_user_content_manager_new();
  // Every shell script is injected into the top frame at document start, in the order of scripts_,
  // so the bridge comes first.
  for (const std::string& source : shell_.scripts_) {
    WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_, script);
    webkit_user_script_unref(script);
  }
  // The detailed signal is connected before the handler is registered, so no message arrives
  // without a listener.
  g_signal_connect(content_, (std::string("script-message-with-reply-received::") + message_handler).c_str(),
                   G_CALLBACK(on_script_message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content_, message_handler, nullptr);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_javascript(settings, TRUE);
  webkit_settings_set_enable_developer_extras(settings, c.devtools.value_or(false));
  // window.open reaches the navigation guard, which hands the address to the browser.
  webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
  // automation_ marks the view as controlled by automation, which the automation session needs in
  // order to drive it.
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", shell_.web_context_,
                                       "user-content-manager", content_, "settings", settings,
                                       "is-controlled-by-automation", shell_.automation_ ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  // On failure the GtkWindow already exists. It stays in windows_, and Shell::build returns the
  // error.
  if (!view_) return std::unexpected("cannot create the web view of window " + c.label);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "close", G_CALLBACK(on_view_close), this);
  g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "destroy", G_CALLBACK(on_window_destroy), this);

  // An application page comes from the asset origin; an outside address is
  // loaded as it is (its pages are not answered by the bridge).
  if (c.url.find("://") != std::string::npos) {
    start_url_ = c.url;
    start_origin_ = origin_of(c.url);
  } else {
    start_url_ = asset_url(c.url);
  }
  webkit_web_view_load_uri(view_, start_url_.c_str());

  // The view is always shown, so a window created hidden displays its content once shown later.
  gtk_widget_show(GTK_WIDGET(view_));
  if (c.visible) {
    gtk_widget_show(GTK_WIDGET(window_));
    if (c.focus) gtk_window_present(window_);
  }
  return {};
}

// ---- Shell -----------------------------------------------------------------

Shell::Shell(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Shell::~Shell() = default;
App& Shell::app() { return *impl_; }

std::expected<std::unique_ptr<Shell>, std::string> Shell::build(Builder builder, ApplicationContext context,
                                                                 std::vector<std::string> args) {
  // A builder error is reported before GTK is touched.
  if (builder.error()) return std::unexpected(*builder.error());
  if (!gtk_init_check(nullptr, nullptr)) return std::unexpected("cannot open the display");

  auto impl = std::make_unique<Impl>();
  Impl& s = *impl;
  s.context_ = std::move(context);
  s.args_ = std::move(args);
  s.states_ = std::move(builder.states());
  s.handler_ = builder.command_handler();
  s.setup_ = builder.setup_hook();
  // A new key at each build. bridge_script embeds it in the pages, and handle_message requires it.
  s.key_ = random_key();
  s.main_thread_ = std::this_thread::get_id();

  const std::string& id = s.context_.config.identifier;
  // An invalid identifier gives an application without an ID instead of failing.
  s.gapp_ = gtk_application_new(g_application_id_is_valid(id.c_str()) ? id.c_str() : nullptr,
                                G_APPLICATION_NON_UNIQUE);
  GError* error = nullptr;
  if (!g_application_register(G_APPLICATION(s.gapp_), nullptr, &error))
    return std::unexpected(error_text(error, "cannot register the application"));

  // The shell's own plugins, then the application's facilities in their order.
  s.plugins_.push_back(event_plugin());
  s.plugins_.push_back(app_plugin());
  s.plugins_.push_back(window_plugin());
  s.plugins_.push_back(webview_plugin());
  // Marks where the builder's plugins begin. Only those are initialised with a config section
  // below.
  std::size_t first_facility = s.plugins_.size();
  for (auto& plugin : builder.plugins()) s.plugins_.push_back(std::move(plugin));
  // Plugins with the same name all stay in plugins_, but by_name_ keeps only the last one.
  for (auto& plugin : s.plugins_) s.by_name_[plugin->name()] = plugin.get();

  // Scripts for every page load: the bridge, the page-side API, the facilities'
  // start scripts, then the application's own.
  s.scripts_.push_back(bridge_script(s.key_));
  if (s.context_.config.app.with_global_api)
    for (const std::string& script : s.context_.page_scripts) s.scripts_.push_back(script);

  for (std::size_t i = first_facility; i < s.plugins_.size(); ++i) {
    Plugin& plugin = *s.plugins_[i];
    const Json& plugins = s.context_.config.plugins;
    // Each facility gets its own section of the plugins config, or null when there is none.
    Json config = plugins.is_object() && plugins.contains(plugin.name()) ? plugins[plugin.name()] : Json(nullptr);
    if (auto ready = plugin.initialize(s, config); !ready)
      return std::unexpected("plugin " + plugin.name() + " failed to initialise: " + ready.error());
  }
  // Start scripts come from every plugin, the shell's own included, in plugin order.
  for (auto& plugin : s.plugins_)
    for (std::string& script : plugin->start_scripts()) s.scripts_.push_back(std::move(script));
  for (const std::string& script : builder.scripts()) s.scripts_.push_back(script);

  // Website data (local storage and the like) kept per user across runs.
  bool incognito = !s.context_.config.app.windows.empty() && s.context_.config.app.windows.front().incognito;
  WebKitWebsiteDataManager* data = nullptr;
  if (incognito) {
    data = webkit_website_data_manager_new_ephemeral();
  } else {
    // Data and cache folders are named after the identifier, with a fixed fallback name when the
    // identifier is empty.
    std::string folder = id.empty() ? std::string("vorna-shell") : id;
    gchar* data_dir = g_build_filename(g_get_user_data_dir(), folder.c_str(), nullptr);
    gchar* cache_dir = g_build_filename(g_get_user_cache_dir(), folder.c_str(), nullptr);
    data = webkit_website_data_manager_new("base-data-directory", data_dir, "base-cache-directory", cache_dir,
                                           nullptr);
    g_free(data_dir);
    g_free(cache_dir);
  }
  s.web_context_ = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  // The impl lives on the heap inside the returned Shell, so &s stays valid for the scheme
  // handler.
  webkit_web_context_register_uri_scheme(s.web_context_, std::string(asset_scheme).c_str(), on_asset_request, &s,
                                         nullptr);

  // WebDriver starts us with WEBKIT_INSPECTOR_SERVER set: let it drive the window.
  if (g_getenv("WEBKIT_INSPECTOR_SERVER")) {
    // Read by MainWindow::create to mark each web view as controlled by automation.
    s.automation_ = true;
    webkit_web_context_set_automation_allowed(s.web_context_, TRUE);
    g_signal_connect(s.web_context_, "automation-started", G_CALLBACK(on_automation_started), &s);
  }

  const Rgba& icon = s.context_.default_icon;
  // RGBA needs 4 bytes per pixel, so a 16x16 icon needs at least 1024 bytes, and a shorter buffer
  // gives no default icon.
  if (icon.width > 0 && icon.height > 0 && icon.pixels.size() >= std::size_t{icon.width} * icon.height * 4) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                 static_cast<int>(icon.width), static_cast<int>(icon.height),
                                                 static_cast<int>(icon.width * 4), nullptr, nullptr);
    gtk_window_set_default_icon(pixbuf);
    g_object_unref(pixbuf);
  }

  for (const WindowConfig& config : s.context_.config.app.windows) {
    // Windows with create off are not built and are not in windows_.
    if (!config.create) continue;
    auto window = std::make_unique<MainWindow>(s, config);
    MainWindow* created = window.get();
    // The window is stored before create, so on failure it is still owned and torn down with the
    // impl.
    s.windows_.push_back(std::move(window));
    if (auto made = created->create(); !made) return std::unexpected(made.error());
  }

  // The setup hook runs on the first turn of the event loop.
  if (s.setup_) {
    auto alive = s.alive_;
    Impl* self = &s;
    // High priority runs the hook ahead of default-priority sources on the first loop turn. The
    // alive check skips it if the shell is gone by then.
    g_idle_add_full(G_PRIORITY_HIGH, run_job, new std::function<void()>([self, alive] {
                      if (!alive->load()) return;
                      if (auto done = self->setup_(*self); !done) {
                        std::fprintf(stderr, "vorna: setup failed: %s\n", done.error().c_str());
                        // A failed setup hook ends the process at once, skipping destructors.
                        end_process(101);
                      }
                    }),
                    delete_job);
  }
  return std::unique_ptr<Shell>(new Shell(std::move(impl)));
}

void Shell::run() {
  while (!impl_->main_closed_) g_main_context_iteration(nullptr, TRUE);
}

void Shell::iterate_until(const std::function<bool()>& done) {
  // A regular wake-up, so that conditions outside the event loop are seen too.
  guint tick = g_timeout_add(20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  while (!done()) g_main_context_iteration(nullptr, TRUE);
  g_source_remove(tick);
}

void Shell::wait_until_loaded() {
  iterate_until([this] {
    MainWindow* window = impl_->windows_.empty() ? nullptr : impl_->windows_.front().get();
    // Done when there is no first window, no web view, or the first window's current page has
    // finished loading.
    return !window || !window->view_ || window->loaded_;
  });
}

int Shell::pages_loaded() const {
  return impl_->windows_.empty() ? 0 : impl_->windows_.front()->loads_finished_;
}

void Shell::close_main_window() {
  for (auto& window : impl_->windows_)
    if (window->window_) {
      // As if the user closed it: a delete event, then the default destroy.
      GdkEvent* event = gdk_event_new(GDK_DELETE);
      // The event holds its own reference on the GdkWindow, which gdk_event_free drops.
      event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(window->window_))));
      // GTK handles the event like a click on close: delete-event, then destruction unless a
      // handler stops it.
      gtk_main_do_event(event);
      gdk_event_free(event);
      return;
    }
}

Result Shell::evaluate(const std::string& body) {
  MainWindow* window = impl_->windows_.empty() ? nullptr : impl_->windows_.front().get();
  if (!window || !window->view_) return fail("no web view");
  struct State {
    bool done = false;
    Result result;
  } state;
  // body runs as the body of an async function with no arguments, and its returned value, or the
  // value a returned promise settles to, comes back here.
  webkit_web_view_call_async_javascript_function(
      window->view_, body.c_str(), static_cast<gssize>(body.size()), nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* res, gpointer data) {
        auto* st = static_cast<State*>(data);
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), res, &error);
        if (!value) {
          st->result = fail(error_text(error, "script failed"));
        } else {
          // undefined becomes JSON null. Any other value is converted to JSON text and parsed
          // strictly, so a returned {a: 1} yields that object.
          char* json = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
          auto parsed = json ? parse_json_strict(json) : std::optional<Json>(Json(nullptr));
          g_free(json);
          st->result = parsed ? Result(*parsed) : fail("result is not JSON");
          g_object_unref(value);
        }
        st->done = true;
      },
      &state);
  // state lives on this stack frame, which works only because the loop turns here until the
  // callback sets done.
  iterate_until([&] { return state.done; });
  return state.result;
}

std::vector<std::string> process_args() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  // The file lists the arguments separated by NUL bytes, including the last one.
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.push_back(all.substr(start, end - start));
    // The trailing NUL moves start past the end, so no empty argument is added.
    start = end + 1;
  }
  if (!args.empty()) args.erase(args.begin());  // the program path
  return args;
}

void end_process(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  // _Exit skips destructors and atexit handlers, so the standard streams are flushed by hand
  // first.
  std::_Exit(status);
}

std::string build_and_run(Builder builder, ApplicationContext context) {
  // A build error is returned as text, and on success this function never returns.
  auto shell = Shell::build(std::move(builder), std::move(context), process_args());
  if (!shell) return shell.error();
  (*shell)->run();
  // The window is gone: end here, without waiting for command tasks still running.
  end_process(0);
}

}  // namespace vorna::shell::gtk
