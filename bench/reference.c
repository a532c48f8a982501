/* The bare reference program of the benchmark: a GTK 3 window with a WebKitGTK 4.1
 * web view showing the page files of src/ (read from disk) on a custom scheme, and
 * one script message handler that answers each page call. Nothing else. */
#include <string.h>
#include <webkit2/webkit2.h>

#ifndef PAGE_DIR
#error "PAGE_DIR must name the page folder"
#endif

/* The page-side API object the page expects, in its smallest form. */
static const char* api_script =
    "(function(){var h=window.webkit.messageHandlers.bench;"
    "function invoke(cmd,args){return h.postMessage({cmd:String(cmd),args:JSON.stringify(args===undefined?{}:args)})"
    ".then(function(a){var m=JSON.parse(a);if('err' in m)throw m.err;return m.ok;});}"
    "function nothing(){return Promise.resolve(null);}"
    "window.__VORNA__={core:{invoke:invoke},"
    "event:{listen:function(e){return invoke('plugin:event|listen',{event:e}).then(function(){return function(){};});},"
    "emit:function(e,p){return invoke('plugin:event|emit',{event:e,payload:p});}},"
    "dialog:{open:nothing,save:nothing,message:nothing},shell:{open:nothing},"
    "deepLink:{getCurrent:nothing},app:{serviceOrigin:'https://vorna.ai'}};})();";

/* Destroyed by on_close when the page asks to close; its "destroy" signal then ends gtk_main. */
static GtkWidget* window;
/* The only web view; automation sessions are handed this same view instead of a new one. */
static WebKitWebView* view;

static void serve(WebKitURISchemeRequest* request, gpointer data) {
  (void)data;
  const char* path = webkit_uri_scheme_request_get_path(request);
  if (!path || !*path || strcmp(path, "/") == 0) path = "/index.html";
  gchar* file = g_build_filename(PAGE_DIR, path, NULL);
  gchar* body = NULL;
  gsize size = 0;
  /* Any path containing ".." is refused before the file is read; a missing or unreadable file gets
     the same not-found error. */
  if (strstr(path, "..") || !g_file_get_contents(file, &body, &size, NULL)) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    g_free(file);
    return;
  }
  /* The type comes from the suffix alone; any other suffix is served as application/octet-stream. */
  const char* type = g_str_has_suffix(path, ".html")   ? "text/html"
                     : g_str_has_suffix(path, ".css")  ? "text/css"
                     : g_str_has_suffix(path, ".js")   ? "text/javascript"
                     : g_str_has_suffix(path, ".webp") ? "image/webp"
                                                       : "application/octet-stream";
  /* The stream takes over body and frees it with g_free, so body is not freed here. */
  GInputStream* stream = g_memory_input_stream_new_from_data(body, (gssize)size, g_free);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, (gint64)size);
  webkit_uri_scheme_response_set_content_type(response, type);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type);
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_free(file);
}

/* A task answer: computed on a worker thread, returned on the main thread. */
typedef struct {
  /* A reference taken in on_message keeps the reply alive after the handler has returned. */
  WebKitScriptMessageReply* reply;
  JSCContext* js;
} Pending;

/* Runs on the main thread from the idle queue and gives every deferred call the fixed answer
   {"ok":""}. It then drops both references taken in on_message and frees the record;
   G_SOURCE_REMOVE makes it run once. */
static gboolean answer_later(gpointer data) {
  Pending* pending = data;
  JSCValue* value = jsc_value_new_string(pending->js, "{\"ok\":\"\"}");
  webkit_script_message_reply_return_value(pending->reply, value);
  g_object_unref(value);
  webkit_script_message_reply_unref(pending->reply);
  g_object_unref(pending->js);
  g_free(pending);
  return G_SOURCE_REMOVE;
}

/* Runs on a worker thread and computes nothing; it only queues answer_later, so the reply is
   always returned from the main loop. */
static void task(gpointer data, gpointer pool) {
  (void)pool;
  g_idle_add(answer_later, data);
}

/* Up to four shared threads, created in main before any message can arrive. */
static GThreadPool* workers;

/* Answers from the "cmd" property alone: four known commands get fixed JSON texts, any other
   command gets {"ok":null}. Returning TRUE marks the message as handled by this reply. */
static gboolean on_message(WebKitUserContentManager* manager, JSCValue* message, WebKitScriptMessageReply* reply,
                           gpointer data) {
  (void)manager;
  (void)data;
  JSCValue* cmd_value = jsc_value_object_get_property(message, "cmd");
  char* cmd = jsc_value_to_string(cmd_value);
  const char* answer = "{\"ok\":null}";
  if (strcmp(cmd, "check_setup") == 0)
    answer =
        "{\"ok\":{\"api_key_configured\":false,\"brand_configured\":false,\"claude_installed\":false,"
        "\"ready\":false}}";
  else if (strcmp(cmd, "get_app_version") == 0)
    answer = "{\"ok\":\"0.5.4\"}";
  else if (strcmp(cmd, "take_pending_deep_links") == 0)
    answer = "{\"ok\":[]}";
  else if (strcmp(cmd, "plugin:event|listen") == 0)
    answer = "{\"ok\":1}";
  /* get_claude_md ignores the answer chosen above and is answered later through the pool; the
     reply and its JS context are referenced so they outlive this call. */
  if (strcmp(cmd, "get_claude_md") == 0) {
    Pending* pending = g_new(Pending, 1);
    pending->reply = webkit_script_message_reply_ref(reply);
    pending->js = g_object_ref(jsc_value_get_context(message));
    g_thread_pool_push(workers, pending, NULL);
  } else {
    JSCValue* value = jsc_value_new_string(jsc_value_get_context(message), answer);
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
  }
  g_free(cmd);
  g_object_unref(cmd_value);
  return TRUE;
}

/* Every automation request for a new view is given the existing one. */
static WebKitWebView* on_create_web_view(WebKitAutomationSession* session, gpointer data) {
  (void)session;
  (void)data;
  return view;
}

static void on_automation(WebKitWebContext* context, WebKitAutomationSession* session, gpointer data) {
  (void)context;
  (void)data;
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "Reference");
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), NULL);
}

static void on_close(WebKitWebView* v, gpointer data) {
  (void)v;
  (void)data;
  gtk_widget_destroy(window);
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  workers = g_thread_pool_new(task, NULL, 4, FALSE, NULL);
  /* Website data and cache go to their own "bench-reference" folders under the user's data and
     cache directories. */
  gchar* data_dir = g_build_filename(g_get_user_data_dir(), "bench-reference", NULL);
  gchar* cache_dir = g_build_filename(g_get_user_cache_dir(), "bench-reference", NULL);
  WebKitWebsiteDataManager* data =
      webkit_website_data_manager_new("base-data-directory", data_dir, "base-cache-directory", cache_dir, NULL);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  webkit_web_context_register_uri_scheme(context, "app", serve, NULL, NULL);
  /* Automation is allowed only when WEBKIT_INSPECTOR_SERVER is set; the same flag is passed to the
     view as is-controlled-by-automation. */
  gboolean automation = g_getenv("WEBKIT_INSPECTOR_SERVER") != NULL;
  if (automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation), NULL);
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  /* Injected into the top frame at document start, so window.__VORNA__ exists before any page
     script runs. */
  WebKitUserScript* script = webkit_user_script_new(api_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, NULL, NULL);
  webkit_user_content_manager_add_script(content, script);
  /* The "bench" detail matches both the handler name registered on the next line and
     window.webkit.messageHandlers.bench in api_script. */
  g_signal_connect(content, "script-message-with-reply-received::bench", G_CALLBACK(on_message), NULL);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "bench", NULL);

  window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Vorna");
  gtk_window_set_default_size(GTK_WINDOW(window), 1100, 750);
  view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                      "is-controlled-by-automation", automation, NULL));
  /* A page call to window.close reaches on_close, which destroys the window and so quits the main
     loop. */
  g_signal_connect(view, "close", G_CALLBACK(on_close), NULL);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  /* The custom scheme registered above serves this address through serve. */
  webkit_web_view_load_uri(view, "app://localhost/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
