// The core plugins `window` and `webview`: the granted queries about the
// application's windows, their monitors and web views, each a row of a table.
#include "shell/gtk/internal.hpp"

namespace vorna::shell::gtk {
namespace {

// Uses the string "label" argument when one is present, otherwise the calling window. Answers null
// when the App has no window by that label, or when that window is not a MainWindow.
MainWindow* target_window(App& app, const PluginCall& call) {
  std::string label = call.window;
  if (call.args.is_object() && call.args.contains("label") && call.args["label"].is_string())
    label = call.args["label"].get<std::string>();
  return dynamic_cast<MainWindow*>(app.window(label));
}

Json size_json(double width, double height) { return {{"width", width}, {"height", height}}; }
Json position_json(double x, double y) { return {{"x", x}, {"y", y}}; }

Json monitor_json(GdkMonitor* monitor) {
  // A null monitor answers JSON null.
  if (!monitor) return nullptr;
  GdkRectangle geometry, work;
  // GDK geometry is in scaled units, so every rectangle is multiplied by the monitor's integer
  // scale factor. For example, 1920×1080 at scale 2 is reported as 3840×2160.
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work);
  double scale = gdk_monitor_get_scale_factor(monitor);
  const char* model = gdk_monitor_get_model(monitor);
  return {{"name", model ? Json(model) : Json(nullptr)},
          {"position", position_json(geometry.x * scale, geometry.y * scale)},
          {"size", size_json(geometry.width * scale, geometry.height * scale)},
          {"scaleFactor", scale},
          {"workArea",
           {{"position", position_json(work.x * scale, work.y * scale)},
            {"size", size_json(work.width * scale, work.height * scale)}}}};
}

// What a query of one window reads.
struct Target {
  GtkWindow* window;
  GdkWindow* gdk;  // null before the window is realised
  GdkDisplay* display;
  // Target holds a reference into the window, so it must not outlive the call that builds it.
  const WindowConfig& config;
  double scale;
  // Zero while the window is unrealised, so every has() check then answers false.
  GdkWindowState state;

  bool has(GdkWindowState flag) const { return (state & flag) != 0; }
  GdkRectangle frame() const {
    // Stays all zeros while the window is unrealised.
    GdkRectangle box{0, 0, 0, 0};
    if (gdk) gdk_window_get_frame_extents(gdk, &box);
    return box;
  }
  // Answers true only when the configuration allows maximizing and the window is currently
  // resizable.
  bool can_maximize() const { return config.maximizable && gtk_window_get_resizable(window); }
};

using AppQuery = Result (*)(App& app, const PluginCall& call, GdkDisplay* display);
using WindowQuery = Json (*)(const Target& t);

// Queries that need no window.
const std::map<std::string, AppQuery, std::less<>> app_queries = {
    {"get_all_windows",
     [](App& app, const PluginCall&, GdkDisplay*) -> Result {
       // Lists only windows whose GTK window still exists. The list is empty when the App is not
       // this backend's Shell::Impl.
       Json labels = Json::array();
       if (auto* shell = dynamic_cast<Shell::Impl*>(&app))
         for (MainWindow* w : shell->windows())
           if (w->gtk_window()) labels.push_back(w->label());
       return labels;
     }},
    {"available_monitors",
     [](App&, const PluginCall&, GdkDisplay* display) -> Result {
       Json list = Json::array();
       // Without a display, the loop never runs and the list stays empty.
       for (int i = 0; display && i < gdk_display_get_n_monitors(display); ++i)
         list.push_back(monitor_json(gdk_display_get_monitor(display, i)));
       return list;
     }},
    {"primary_monitor",
     [](App&, const PluginCall&, GdkDisplay* display) -> Result {
       return display ? monitor_json(gdk_display_get_primary_monitor(display)) : Json();
     }},
    {"monitor_from_point",
     [](App&, const PluginCall& call, GdkDisplay* display) -> Result {
       // Missing coordinates default to 0. Fractions are truncated toward zero, so 10.7 becomes
       // 10.
       int x = static_cast<int>(call.args.value("x", 0.0)), y = static_cast<int>(call.args.value("y", 0.0));
       return display ? monitor_json(gdk_display_get_monitor_at_point(display, x, y)) : Json();
     }},
    {"cursor_position",
     [](App&, const PluginCall&, GdkDisplay* display) -> Result {
       GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
       GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
       if (!pointer) return fail("no pointer device");
       int x = 0, y = 0;
       gdk_device_get_position(pointer, nullptr, &x, &y);
       return position_json(x, y);
     }},
};

// Queries of one window (its label in the arguments, else the calling window).
const std::map<std::string, WindowQuery, std::less<>> window_queries = {
    {"scale_factor", [](const Target& t) { return Json(t.scale); }},
    {"inner_size",
     [](const Target& t) {
       // Client-area size in scaled units, multiplied by the window's scale factor.
       int width = 0, height = 0;
       gtk_window_get_size(t.window, &width, &height);
       return size_json(width * t.scale, height * t.scale);
     }},
    {"outer_size", [](const Target& t) { return size_json(t.frame().width * t.scale, t.frame().height * t.scale); }},
    {"inner_position",
     [](const Target& t) {
       int x = 0, y = 0;
       // Stays (0, 0) while the window is unrealised.
       if (t.gdk) gdk_window_get_origin(t.gdk, &x, &y);
       return position_json(x * t.scale, y * t.scale);
     }},
    {"outer_position", [](const Target& t) { return position_json(t.frame().x * t.scale, t.frame().y * t.scale); }},
    {"is_fullscreen", [](const Target& t) { return Json(t.has(GDK_WINDOW_STATE_FULLSCREEN)); }},
    {"is_minimized", [](const Target& t) { return Json(t.has(GDK_WINDOW_STATE_ICONIFIED)); }},
    {"is_maximized", [](const Target& t) { return Json(t.has(GDK_WINDOW_STATE_MAXIMIZED)); }},
    {"is_focused", [](const Target& t) { return Json(gtk_window_is_active(t.window) != FALSE); }},
    {"is_decorated", [](const Target& t) { return Json(gtk_window_get_decorated(t.window) != FALSE); }},
    {"is_resizable", [](const Target& t) { return Json(gtk_window_get_resizable(t.window) != FALSE); }},
    {"is_maximizable", [](const Target& t) { return Json(t.can_maximize()); }},
    {"is_minimizable", [](const Target& t) { return Json(t.config.minimizable); }},
    {"is_closable", [](const Target& t) { return Json(gtk_window_get_deletable(t.window) != FALSE); }},
    {"is_visible", [](const Target& t) { return Json(gtk_widget_get_visible(GTK_WIDGET(t.window)) != FALSE); }},
    {"is_enabled", [](const Target& t) { return Json(gtk_widget_get_sensitive(GTK_WIDGET(t.window)) != FALSE); }},
    {"is_always_on_top", [](const Target& t) { return Json(t.has(GDK_WINDOW_STATE_ABOVE) || t.config.always_on_top); }},
    {"title",
     [](const Target& t) {
       const char* title = gtk_window_get_title(t.window);
       return Json(title ? title : "");
     }},
    {"current_monitor",
     [](const Target& t) {
       return t.gdk && t.display ? monitor_json(gdk_display_get_monitor_at_window(t.display, t.gdk)) : Json();
     }},
    {"theme",
     [](const Target&) {
       // Reads the application-wide GTK setting, not one for this window. Without settings the
       // answer is "light".
       gboolean dark = FALSE;
       if (GtkSettings* settings = gtk_settings_get_default())
         g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, nullptr);
       return Json(dark ? "dark" : "light");
     }},
    {"internal_toggle_maximize",
     [](const Target& t) {
       // Does nothing when the window cannot maximize. It always answers null.
       if (t.can_maximize()) {
         if (t.has(GDK_WINDOW_STATE_MAXIMIZED))
           gtk_window_unmaximize(t.window);
         else
           gtk_window_maximize(t.window);
       }
       return Json(nullptr);
     }},
};

class WindowPlugin : public Plugin {
 public:
  std::string name() const override { return "window"; }

  // Window-independent queries are tried first, then per-window queries, and any other command
  // fails. Each path replies exactly once. A window query also fails when the target window is
  // missing or already destroyed. The scale factor comes from the window widget.
  void call(App& app, const PluginCall& call, Reply reply) override {
    GdkDisplay* display = gdk_display_get_default();
    if (auto query = app_queries.find(call.command); query != app_queries.end())
      return reply(query->second(app, call, display));
    auto query = window_queries.find(call.command);
    if (query == window_queries.end()) return reply(fail(unknown_plugin_command(name(), call.command)));
    MainWindow* window = target_window(app, call);
    if (!window || !window->gtk_window()) return reply(fail("window not found"));
    GtkWidget* widget = GTK_WIDGET(window->gtk_window());
    GdkWindow* gdk = gtk_widget_get_window(widget);
    Target target{window->gtk_window(),
                  gdk,
                  display,
                  window->config(),
                  static_cast<double>(gtk_widget_get_scale_factor(widget)),
                  gdk ? gdk_window_get_state(gdk) : static_cast<GdkWindowState>(0)};
    reply(query->second(target));
  }
};

class WebviewPlugin : public Plugin {
 public:
  std::string name() const override { return "webview"; }

  void call(App& app, const PluginCall& call, Reply reply) override {
    const std::string& c = call.command;
    if (c == "get_all_webviews") {
      // Each window holds one view, so a view's label and its window's label are the same.
      Json list = Json::array();
      if (auto* shell = dynamic_cast<Shell::Impl*>(&app))
        for (MainWindow* w : shell->windows())
          if (w->view()) list.push_back({{"label", w->label()}, {"windowLabel", w->label()}});
      return reply(list);
    }
    // Only these three commands need a view; any other command fails here.
    if (c != "webview_position" && c != "webview_size" && c != "internal_toggle_devtools")
      return reply(fail(unknown_plugin_command(name(), c)));
    MainWindow* window = target_window(app, call);
    if (!window || !window->view()) return reply(fail("webview not found"));
    GtkWidget* view = GTK_WIDGET(window->view());
    // The position is the view's allocation within its window, multiplied by the view's integer
    // scale factor.
    double scale = gtk_widget_get_scale_factor(view);
    GtkAllocation box;
    gtk_widget_get_allocation(view, &box);
    if (c == "webview_position") return reply(position_json(box.x * scale, box.y * scale));
    if (c == "webview_size") return reply(size_json(box.width * scale, box.height * scale));
    // The inspector toggles only when devtools is enabled for this window. It closes when attached
    // or open in its own view, and opens otherwise. Either way the answer is null.
    if (window->config().devtools.value_or(false)) {
      WebKitWebInspector* inspector = webkit_web_view_get_inspector(window->view());
      if (webkit_web_inspector_is_attached(inspector) || webkit_web_inspector_get_web_view(inspector))
        webkit_web_inspector_close(inspector);
      else
        webkit_web_inspector_show(inspector);
    }
    reply(nullptr);
  }
};

}  // namespace

// Each call makes a new plugin instance, which holds no state.
std::unique_ptr<Plugin> window_plugin() { return std::make_unique<WindowPlugin>(); }
std::unique_ptr<Plugin> webview_plugin() { return std::make_unique<WebviewPlugin>(); }

}  // namespace vorna::shell::gtk
