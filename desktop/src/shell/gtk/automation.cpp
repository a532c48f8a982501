// Automation mode: WebDriver starts the program with WEBKIT_INSPECTOR_SERVER set
// and drives the existing window.
#include "shell/gtk/internal.hpp"

namespace vorna::shell::gtk {
namespace {

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
  for (MainWindow* window : static_cast<Shell::Impl*>(data)->windows())
    if (window->view()) return window->view();
  return nullptr;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* shell = static_cast<Shell::Impl*>(data);
  // The driver compares the application's name with the capability's browser name.
  ApplicationInfo info(webkit_application_info_new());
  webkit_application_info_set_name(info.get(), shell->context().package.name.c_str());
  const SemVer& v = shell->context().package.version;
  webkit_application_info_set_version(info.get(), static_cast<guint64>(v.major), static_cast<guint64>(v.minor),
                                      static_cast<guint64>(v.patch));
  webkit_automation_session_set_application_info(session, info.get());
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), shell);
}

}  // namespace

void allow_automation(Shell::Impl& shell, WebKitWebContext* context) {
  webkit_web_context_set_automation_allowed(context, TRUE);
  g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), &shell);
}

}  // namespace vorna::shell::gtk
