// The application's windows: a GTK window holding one web view, set up from its
// configuration, with the page scripts, the bridge and the navigation guard.
#include "shell/gtk/internal.hpp"
#include "shell/origin.hpp"

namespace vorna::shell::gtk {

// Only stores the configuration; no widget exists until create() runs.
MainWindow::MainWindow(Shell::Impl& shell, WindowConfig config) : shell_(shell), config_(std::move(config)) {}

MainWindow::~MainWindow() = default;

// This and the next two methods answer false once on_destroy has cleared `window_`.
bool MainWindow::show() {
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

// Fire and forget: no callback is passed, so results and errors are dropped. The call is ignored
// once the view is gone.
void MainWindow::evaluate(const std::string& script) {
  if (view_)
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

// The configuration is applied before the view is made, and the destroy handler is connected
// before loading. On failure the error names the window's label.
[[nodiscard]] std::expected<void, std::string> MainWindow::create() {
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  if (!window_) return std::unexpected("cannot create window " + config_.label);
  apply_config();
  make_view();
  if (!view_) return std::unexpected("cannot create the web view of window " + config_.label);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);

  // An application page comes from the asset origin; an outside address is
  // loaded as it is (its pages are not answered by the bridge).
  if (config_.url.find("://") != std::string::npos) {
    // A URL with a scheme is loaded as given, and its origin is recorded as the start origin.
    start_url_ = config_.url;
    start_origin_ = origin_of(config_.url);
  } else {
    // Any other value is treated as a path of the asset origin, and `start_origin_` is left
    // untouched.
    start_url_ = asset_url(config_.url);
  }
  webkit_web_view_load_uri(view_, start_url_.c_str());

  // The view is always shown. The window itself appears only when configured visible, so a hidden
  // window shows its content as soon as show() is called.
  gtk_widget_show(GTK_WIDGET(view_));
  if (config_.visible) {
    gtk_widget_show(GTK_WIDGET(window_));
    if (config_.focus) gtk_window_present(window_);
  }
  return {};
}

void MainWindow::apply_config() {
  const WindowConfig& c = config_;
  gtk_window_set_title(window_, c.title.c_str());
  gtk_window_set_default_size(window_, static_cast<int>(c.width), static_cast<int>(c.height));
  GdkGeometry hints{};
  int mask = 0;
  // With only one minimum set, the other side becomes 0. With only one maximum set, the other side
  // becomes G_MAXINT. For example, max_width 800 alone gives hints of 800 × G_MAXINT.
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
  // A position is applied only when both x and y are set.
  if (c.x && c.y) gtk_window_move(window_, static_cast<int>(*c.x), static_cast<int>(*c.y));
  gtk_window_set_keep_above(window_, c.always_on_top);
  gtk_window_set_keep_below(window_, c.always_on_bottom);
  gtk_window_set_skip_taskbar_hint(window_, c.skip_taskbar);
  gtk_window_set_focus_on_map(window_, c.focus);
  if (c.maximized) gtk_window_maximize(window_);
  if (c.fullscreen) gtk_window_fullscreen(window_);
  // Window-manager functions can be set only on a realised GdkWindow, so the handler is deferred
  // to "realize", and is connected only when something must be dropped.
  if (!c.maximizable || !c.minimizable) g_signal_connect(window_, "realize", G_CALLBACK(on_realize), this);
}

void MainWindow::make_view() {
  // The content manager must be ready before the view, which receives it at construction. Scripts
  // are injected at document start, in the top frame only, in the order shell_.scripts() lists
  // them.
  content_.reset(webkit_user_content_manager_new());
  for (const std::string& source : shell_.scripts()) {
    UserScript script(webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_add_script(content_.get(), script.get());
  }
  connect_bridge(*this, content_.get());

  Object<WebKitSettings> settings(webkit_settings_new());
  webkit_settings_set_enable_javascript(settings.get(), TRUE);
  // Developer extras stay off unless devtools is set to true.
  webkit_settings_set_enable_developer_extras(settings.get(), config_.devtools.value_or(false));
  // window.open reaches the navigation guard, which hands the address to the browser.
  webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), TRUE);
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", shell_.web_context(),
                                       "user-content-manager", content_.get(), "settings", settings.get(),
                                       "is-controlled-by-automation", shell_.automation() ? TRUE : FALSE, nullptr));
  // A failed view leaves `view_` null, which create() reports as an error.
  if (!view_) return;
  guard_navigation(*this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "close", G_CALLBACK(on_view_close), this);
}

void MainWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  // The page's pending answers are dropped along with its listeners. `loaded_` stays false until
  // this load finishes. The test hooks read `loaded_` and `loads_finished_`.
  if (event == WEBKIT_LOAD_COMMITTED) {
    // A new document: the old page's listeners are gone with it.
    self->shell_.events().forget_page(self->label());
    self->shell_.answers().forget(self->label());
    self->loaded_ = false;
  } else if (event == WEBKIT_LOAD_FINISHED) {
    self->loaded_ = true;
    ++self->loads_finished_;
  }
}

// What the window manager offers: drop maximize or minimize once the window exists.
void MainWindow::on_realize(GtkWidget* widget, gpointer data) {
  const WindowConfig& c = static_cast<MainWindow*>(data)->config_;
  // Moving and closing are always offered. Resizing, maximizing and minimizing are added back only
  // as configured.
  int functions = GDK_FUNC_MOVE | GDK_FUNC_CLOSE;
  if (c.resizable) functions |= GDK_FUNC_RESIZE;
  if (c.maximizable) functions |= GDK_FUNC_MAXIMIZE;
  if (c.minimizable) functions |= GDK_FUNC_MINIMIZE;
  gdk_window_set_functions(gtk_widget_get_window(widget), static_cast<GdkWMFunction>(functions));
}

void MainWindow::on_view_close(WebKitWebView*, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  // A page's request to close destroys the GTK window, which then runs on_destroy.
  if (self->window_) gtk_widget_destroy(GTK_WIDGET(self->window_));
}

void MainWindow::on_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  // Both pointers are cleared before the shell is told, so every later call sees the window as
  // gone.
  self->window_ = nullptr;
  self->view_ = nullptr;
  self->shell_.window_destroyed(*self);
}

}  // namespace vorna::shell::gtk
