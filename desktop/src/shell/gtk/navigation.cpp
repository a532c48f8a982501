// The navigation guard: the web view never leaves its origin and opens no further
// windows. What the user asks for — a top-level navigation or a new window started
// by a click or a key — goes to the default browser (or mail program) when the
// address rule lets it through; nothing a script or a frame does by itself
// launches anything.
#include "common/open_address.hpp"
#include "shell/gtk/internal.hpp"
#include "shell/origin.hpp"

namespace vorna::shell::gtk {
namespace {

std::string request_uri(WebKitNavigationAction* action) {
  const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  return raw ? raw : "";
}

// A redirect answers the page's server, not the user, even when the user's click
// started the navigation.
bool user_asked(WebKitNavigationAction* action) {
  return webkit_navigation_action_is_user_gesture(action) && !webkit_navigation_action_is_redirect(action);
}

void launch(MainWindow& window, WebKitNavigationAction* action) {
  const UrlLauncher& launcher = window.shell().launcher();
  if (!launcher || !user_asked(action)) return;
  auto address = openable_address(request_uri(action));
  if (address) (void)launcher(*address);  // failures are not the page's business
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
  // WebKitGTK does not say which frame a navigation is for, but a frame loads its
  // address without the user's doing, so it never launches either.
  launch(*window, action);
  return TRUE;
}

// window.open: no new window; the address goes to the browser only when the user
// opened it.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  launch(*static_cast<MainWindow*>(data), action);
  return nullptr;
}

}  // namespace

void guard_navigation(MainWindow& window) {
  g_signal_connect(window.view(), "decide-policy", G_CALLBACK(on_decide_policy), &window);
  g_signal_connect(window.view(), "create", G_CALLBACK(on_create), &window);
}

}  // namespace vorna::shell::gtk
