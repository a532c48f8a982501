// The navigation guard: the web view never leaves its origin and opens no further
// windows. Outside addresses of top-level navigations and new-window requests go
// to the default browser (or mail or phone program); a frame's address never
// launches anything.
#include "shell/gtk/internal.hpp"
#include "shell/origin.hpp"

namespace vorna::shell::gtk {
namespace {

std::string request_uri(WebKitNavigationAction* action) {
  const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  return raw ? raw : "";
}

void launch(MainWindow& window, const std::string& uri) {
  const UrlLauncher& launcher = window.shell().launcher();
  if (launcher && is_external_address(uri)) (void)launcher(uri);  // failures are not the page's business
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto* window = static_cast<MainWindow*>(data);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  std::string uri = request_uri(action);
  bool own = is_asset_origin(uri) || (!window->start_origin().empty() && origin_of(uri) == window->start_origin());
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && own) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  webkit_policy_decision_ignore(decision);
  // WebKitGTK does not say which frame a navigation is for. A frame loads its
  // address without the user's doing; the top-level navigations of this page come
  // from the user (a link, a form, a key). So only a navigation the user started,
  // and no redirect, leaves for the browser: a frame's address never does.
  bool user_started = webkit_navigation_action_is_user_gesture(action) && !webkit_navigation_action_is_redirect(action);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || user_started) launch(*window, uri);
  return TRUE;
}

// window.open: no new window; an outside address goes to the browser.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  launch(*static_cast<MainWindow*>(data), request_uri(action));
  return nullptr;
}

}  // namespace

void guard_navigation(MainWindow& window) {
  g_signal_connect(window.view(), "decide-policy", G_CALLBACK(on_decide_policy), &window);
  g_signal_connect(window.view(), "create", G_CALLBACK(on_create), &window);
}

}  // namespace vorna::shell::gtk
