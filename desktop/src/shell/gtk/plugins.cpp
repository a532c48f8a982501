// The plugins that need the toolkit: window and web-view queries, and the
// native-dialog facility.
#include "common/args.hpp"
#include "shell/gtk/internal.hpp"

namespace vorna::shell::gtk {
namespace {

// The calling window is the default, and a string "label" argument picks another one. dynamic_cast
// yields null when the window is not a MainWindow, and callers report that as not found.
MainWindow* target_window(App& app, const PluginCall& call) {
  std::string label = call.window;
  if (call.args.is_object() && call.args.contains("label") && call.args["label"].is_string())
    label = call.args["label"].get<std::string>();
  return dynamic_cast<MainWindow*>(app.window(label));
}

Json size_json(double width, double height) { return {{"width", width}, {"height", height}}; }
Json position_json(double x, double y) { return {{"x", x}, {"y", y}}; }

// A null monitor gives JSON null. GDK reports geometry in logical pixels, and each value is
// multiplied by the scale factor. For example, a 1920x1080 monitor at scale 2 reports a size of
// 3840x2160.
Json monitor_json(GdkMonitor* monitor) {
  if (!monitor) return nullptr;
  GdkRectangle geometry, work;
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work);
  double scale = gdk_monitor_get_scale_factor(monitor);
  // A monitor without a model string gets a null name.
  const char* model = gdk_monitor_get_model(monitor);
  return {{"name", model ? Json(model) : Json(nullptr)},
          {"position", position_json(geometry.x * scale, geometry.y * scale)},
          {"size", size_json(geometry.width * scale, geometry.height * scale)},
          {"scaleFactor", scale},
          {"workArea",
           {{"position", position_json(work.x * scale, work.y * scale)},
            {"size", size_json(work.width * scale, work.height * scale)}}}};
}

class WindowPlugin : public Plugin {
 public:
  std::string name() const override { return "window"; }

  void call(App& app, const PluginCall& call, Reply reply) override {
    const std::string& c = call.command;
    // shell is null when the app is not the GTK shell, and then the listing commands answer empty
    // lists.
    auto* shell = dynamic_cast<Shell::Impl*>(&app);
    // The commands up to cursor_position need no target window and are answered before the window
    // lookup.
    if (c == "get_all_windows") {
      Json labels = Json::array();
      if (shell)
        for (auto& w : shell->windows_)
          if (w->window_) labels.push_back(w->label());
      return reply(labels);
    }
    GdkDisplay* display = gdk_display_get_default();
    if (c == "available_monitors") {
      Json list = Json::array();
      // The display check sits in the loop condition, so having no display yields an empty list,
      // not an error.
      for (int i = 0; display && i < gdk_display_get_n_monitors(display); ++i)
        list.push_back(monitor_json(gdk_display_get_monitor(display, i)));
      return reply(list);
    }
    if (c == "primary_monitor") return reply(display ? monitor_json(gdk_display_get_primary_monitor(display)) : Json());
    if (c == "monitor_from_point") {
      // Missing coordinates default to 0, and the int casts truncate fractions, so 10.9 becomes
      // 10.
      double x = call.args.value("x", 0.0), y = call.args.value("y", 0.0);
      return reply(display ? monitor_json(gdk_display_get_monitor_at_point(display, static_cast<int>(x),
                                                                           static_cast<int>(y)))
                           : Json());
    }
    if (c == "cursor_position") {
      GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
      GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
      if (!pointer) return reply(fail("no pointer device"));
      int x = 0, y = 0;
      // Unlike the other positions here, the pointer position is passed on without being
      // multiplied by the scale factor.
      gdk_device_get_position(pointer, nullptr, &x, &y);
      return reply(position_json(x, y));
    }

    MainWindow* window = target_window(app, call);
    // A window whose GtkWindow has been destroyed counts as not found, like an unknown label.
    if (!window || !window->window_) return reply(fail("window not found"));
    GtkWindow* w = window->window_;
    GtkWidget* widget = GTK_WIDGET(w);
    GdkWindow* gdk = gtk_widget_get_window(widget);
    const WindowConfig& config = window->config_;
    double scale = gtk_widget_get_scale_factor(widget);
    // Before the window is realized there is no GdkWindow. The state is then empty, so the
    // fullscreen, minimized and maximized queries answer false.
    GdkWindowState state = gdk ? gdk_window_get_state(gdk) : static_cast<GdkWindowState>(0);

    if (c == "scale_factor") return reply(Json(scale));
    if (c == "inner_size") {
      int width = 0, height = 0;
      gtk_window_get_size(w, &width, &height);
      // gtk_window_get_size gives the client area without the window manager's frame. It is scaled
      // like every other size here.
      return reply(size_json(width * scale, height * scale));
    }
    if (c == "outer_size") {
      GdkRectangle frame{0, 0, 0, 0};
      // The frame extents include the decorations. Without a GdkWindow the rectangle stays all
      // zero, so the answer is 0x0.
      if (gdk) gdk_window_get_frame_extents(gdk, &frame);
      return reply(size_json(frame.width * scale, frame.height * scale));
    }
    if (c == "inner_position") {
      int x = 0, y = 0;
      if (gdk) gdk_window_get_origin(gdk, &x, &y);
      return reply(position_json(x * scale, y * scale));
    }
    if (c == "outer_position") {
      GdkRectangle frame{0, 0, 0, 0};
      if (gdk) gdk_window_get_frame_extents(gdk, &frame);
      return reply(position_json(frame.x * scale, frame.y * scale));
    }
    if (c == "is_fullscreen") return reply(Json((state & GDK_WINDOW_STATE_FULLSCREEN) != 0));
    if (c == "is_minimized") return reply(Json((state & GDK_WINDOW_STATE_ICONIFIED) != 0));
    if (c == "is_maximized") return reply(Json((state & GDK_WINDOW_STATE_MAXIMIZED) != 0));
    if (c == "is_focused") return reply(Json(gtk_window_is_active(w) != FALSE));
    if (c == "is_decorated") return reply(Json(gtk_window_get_decorated(w) != FALSE));
    if (c == "is_resizable") return reply(Json(gtk_window_get_resizable(w) != FALSE));
    // Maximizable needs both the configured flag and a resizable window, which is the same test
    // the toggle command below uses.
    if (c == "is_maximizable") return reply(Json(config.maximizable && gtk_window_get_resizable(w)));
    if (c == "is_minimizable") return reply(Json(config.minimizable));
    if (c == "is_closable") return reply(Json(gtk_window_get_deletable(w) != FALSE));
    if (c == "is_visible") return reply(Json(gtk_widget_get_visible(widget) != FALSE));
    if (c == "is_enabled") return reply(Json(gtk_widget_get_sensitive(widget) != FALSE));
    // Either the window manager's above state or the configured flag makes this true.
    if (c == "is_always_on_top") return reply(Json((state & GDK_WINDOW_STATE_ABOVE) != 0 || config.always_on_top));
    if (c == "title") {
      const char* title = gtk_window_get_title(w);
      return reply(Json(title ? title : ""));
    }
    if (c == "current_monitor")
      return reply(gdk && display ? monitor_json(gdk_display_get_monitor_at_window(display, gdk)) : Json());
    // The answer reflects GTK's prefer-dark-theme setting, not the page. Without settings it is
    // "light".
    if (c == "theme") {
      gboolean dark = FALSE;
      if (GtkSettings* settings = gtk_settings_get_default())
        g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, nullptr);
      return reply(Json(dark ? "dark" : "light"));
    }
    if (c == "internal_toggle_maximize") {
      // When the window cannot be maximized the toggle does nothing, but it still answers null.
      if (config.maximizable && gtk_window_get_resizable(w)) {
        if (state & GDK_WINDOW_STATE_MAXIMIZED)
          gtk_window_unmaximize(w);
        else
          gtk_window_maximize(w);
      }
      return reply(nullptr);
    }
    // Any command not matched above is refused with the shared unknown-command text.
    reply(fail(unknown_plugin_command(name(), c)));
  }
};

class WebviewPlugin : public Plugin {
 public:
  std::string name() const override { return "webview"; }

  void call(App& app, const PluginCall& call, Reply reply) override {
    const std::string& c = call.command;
    auto* shell = dynamic_cast<Shell::Impl*>(&app);
    if (c == "get_all_webviews") {
      Json list = Json::array();
      if (shell)
        for (auto& w : shell->windows_)
          if (w->view_) list.push_back({{"label", w->label()}, {"windowLabel", w->label()}});
      return reply(list);
    }
    MainWindow* window = target_window(app, call);
    if (!window || !window->view_) return reply(fail("webview not found"));
    GtkWidget* view = GTK_WIDGET(window->view_);
    // The allocation is in logical pixels relative to the window, so position and size are scaled
    // like the window queries.
    double scale = gtk_widget_get_scale_factor(view);
    GtkAllocation box;
    gtk_widget_get_allocation(view, &box);
    if (c == "webview_position") return reply(position_json(box.x * scale, box.y * scale));
    if (c == "webview_size") return reply(size_json(box.width * scale, box.height * scale));
    if (c == "internal_toggle_devtools") {
      // Devtools are toggled only when the window's config turned them on. Otherwise the command
      // quietly answers null.
      if (window->config_.devtools.value_or(false)) {
        WebKitWebInspector* inspector = webkit_web_view_get_inspector(window->view_);
        // The inspector counts as open when it is attached or has a web view of its own. An open
        // inspector is closed, and a closed one is shown.
        if (webkit_web_inspector_is_attached(inspector) || webkit_web_inspector_get_web_view(inspector))
          webkit_web_inspector_close(inspector);
        else
          webkit_web_inspector_show(inspector);
      }
      return reply(nullptr);
    }
    reply(fail(unknown_plugin_command(name(), c)));
  }
};

// ---- dialogs ---------------------------------------------------------------

std::string option_string(const Json& options, const char* key) {
  // A missing or non-string value gives an empty string, so callers treat empty as unset.
  return options.is_object() && options.contains(key) && options[key].is_string() ? options[key].get<std::string>()
                                                                                  : std::string();
}

bool option_bool(const Json& options, const char* key) {
  // Only a real JSON true counts. The string "true" or the number 1 gives false.
  return options.is_object() && options.contains(key) && options[key].is_boolean() && options[key].get<bool>();
}

// Allocated on the heap for each file chooser and owned by on_chooser_response, which frees it
// after replying.
struct DialogRequest {
  Reply reply;
  bool multiple = false;
};

void add_filters(GtkFileChooser* chooser, const Json& options) {
  if (!options.is_object() || !options.contains("filters") || !options["filters"].is_array()) return;
  for (const Json& filter : options["filters"]) {
    if (!filter.is_object()) continue;
    GtkFileFilter* f = gtk_file_filter_new();
    // A filter without a name gets an empty name. Non-object entries in the list are skipped.
    gtk_file_filter_set_name(f, option_string(filter, "name").c_str());
    if (filter.contains("extensions") && filter["extensions"].is_array())
      for (const Json& ext : filter["extensions"])
        if (ext.is_string()) gtk_file_filter_add_pattern(f, ("*." + ext.get<std::string>()).c_str());
    gtk_file_chooser_add_filter(chooser, f);
  }
}

void on_chooser_response(GtkNativeDialog* dialog, int response, gpointer data) {
  // Takes ownership of the request created in DialogPlugin::call. The response signal fires once
  // per dialog, and the request is freed after the reply.
  std::unique_ptr<DialogRequest> request(static_cast<DialogRequest*>(data));
  // Cancel, or closing the dialog, answers null.
  Json answer = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    GSList* files = gtk_file_chooser_get_files(chooser);
    Json paths = Json::array();
    for (GSList* item = files; item; item = item->next) {
      char* path = g_file_get_path(G_FILE(item->data));
      // g_file_get_path returns null for files with no local path, and those are skipped.
      if (path) paths.push_back(path);
      g_free(path);
    }
    g_slist_free_full(files, g_object_unref);
    // With multiple selection the answer is the array, which may be empty. Otherwise it is the
    // first path, or null when no path was usable.
    if (request->multiple)
      answer = paths;
    else if (!paths.empty())
      answer = paths.front();
  }
  // Drops the reference returned by gtk_file_chooser_native_new. Until now it was the only thing
  // keeping the dialog alive.
  g_object_unref(dialog);
  request->reply(answer);
}

void on_message_response(GtkDialog* dialog, int response, gpointer data) {
  // Owns the heap Reply from DialogPlugin::call. The answer is true only for the OK button, so
  // closing the dialog any other way answers false.
  std::unique_ptr<Reply> answer(static_cast<Reply*>(data));
  gtk_widget_destroy(GTK_WIDGET(dialog));
  (*answer)(Json(response == GTK_RESPONSE_OK));
}

class DialogPlugin : public Plugin {
 public:
  std::string name() const override { return "dialog"; }

  std::vector<std::string> start_scripts() const override {
    // Runs at document start, before page scripts. It replaces alert and confirm with bridge
    // calls. alert swallows failures and returns nothing, while confirm returns the invoke promise
    // instead of blocking.
    return {R"JS((function () {
  "use strict";
  var internals = window.__VORNA_INTERNALS__;
  if (!internals) return;
  window.alert = function (message) {
    internals.invoke("plugin:dialog|message", { message: String(message) }).catch(function () {});
  };
  window.confirm = function (message) {
    return internals.invoke("plugin:dialog|confirm", { message: String(message) });
  };
})();
)JS"};
  }

  void call(App& app, const PluginCall& call, Reply reply) override {
    // When the calling window is unknown, owner is null and the dialogs open without a parent.
    MainWindow* parent = dynamic_cast<MainWindow*>(app.window(call.window));
    GtkWindow* owner = parent ? parent->window_ : nullptr;
    if (call.command == "open" || call.command == "save") {
      // Options come from args.options, and a missing object gives empty options.
      Json options = call.args.is_object() && call.args.contains("options") ? call.args["options"] : Json::object();
      bool save = call.command == "save";
      // directory and multiple are honoured only for open. Save always picks a single file.
      bool directory = !save && option_bool(options, "directory");
      bool multiple = !save && option_bool(options, "multiple");
      GtkFileChooserAction action = save ? GTK_FILE_CHOOSER_ACTION_SAVE
                                         : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                     : GTK_FILE_CHOOSER_ACTION_OPEN;
      std::string title = option_string(options, "title");
      GtkFileChooserNative* dialog = gtk_file_chooser_native_new(title.empty() ? nullptr : title.c_str(), owner,
                                                                 action, save ? "_Save" : "_Open", "_Cancel");
      GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
      gtk_file_chooser_set_select_multiple(chooser, multiple);
      if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
      std::string start = option_string(options, "defaultPath");
      if (!start.empty()) {
        // An existing directory becomes the start folder. For save, a file path is split: its
        // folder is used if it exists, and its base name is prefilled. For open, the file itself
        // is preselected.
        if (g_file_test(start.c_str(), G_FILE_TEST_IS_DIR)) {
          gtk_file_chooser_set_current_folder(chooser, start.c_str());
        } else if (save) {
          gchar* folder = g_path_get_dirname(start.c_str());
          gchar* base = g_path_get_basename(start.c_str());
          if (g_file_test(folder, G_FILE_TEST_IS_DIR)) gtk_file_chooser_set_current_folder(chooser, folder);
          gtk_file_chooser_set_current_name(chooser, base);
          g_free(folder);
          g_free(base);
        } else {
          gtk_file_chooser_set_filename(chooser, start.c_str());
        }
      }
      // File filters are skipped when choosing a folder.
      if (!directory) add_filters(chooser, options);
      gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
      // The reply moves into a heap request freed by on_chooser_response. call returns without
      // replying, and the answer comes when the user responds.
      auto* request = new DialogRequest{std::move(reply), multiple};
      g_signal_connect(dialog, "response", G_CALLBACK(on_chooser_response), request);
      gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
      return;
    }
    if (call.command == "message") {
      // A missing or non-string message is refused before any dialog is built.
      auto message = args::read<std::string>(call.args, "message", call.command);
      if (!message) return reply(fail(message.error()));
      std::string kind = option_string(call.args, "kind");
      // "warning" and "error" map to their message types, and any other kind, or none, is shown as
      // information.
      GtkMessageType type = kind == "warning" ? GTK_MESSAGE_WARNING
                            : kind == "error" ? GTK_MESSAGE_ERROR
                                              : GTK_MESSAGE_INFO;
      // No stock buttons are added, so the OK button added next is the only one, and OK is the
      // only response that answers true.
      GtkWidget* dialog = gtk_message_dialog_new(owner, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
                                                 GTK_BUTTONS_NONE, "%s", message->c_str());
      std::string ok = option_string(call.args, "okLabel");
      gtk_dialog_add_button(GTK_DIALOG(dialog), ok.empty() ? "_OK" : ok.c_str(), GTK_RESPONSE_OK);
      std::string title = option_string(call.args, "title");
      // Without a title option, the dialog borrows the owner's title, or gets an empty one when
      // there is no owner.
      gtk_window_set_title(GTK_WINDOW(dialog), title.empty() ? (owner ? gtk_window_get_title(owner) : "") : title.c_str());
      // The reply moves to the heap and is freed by on_message_response once the dialog answers.
      auto* answer = new Reply(std::move(reply));
      g_signal_connect(dialog, "response", G_CALLBACK(on_message_response), answer);
      gtk_widget_show(dialog);
      return;
    }
    reply(fail(unknown_plugin_command(name(), call.command)));
  }
};

}  // namespace

std::unique_ptr<Plugin> window_plugin() { return std::make_unique<WindowPlugin>(); }
std::unique_ptr<Plugin> webview_plugin() { return std::make_unique<WebviewPlugin>(); }
std::unique_ptr<Plugin> dialog_facility() { return std::make_unique<DialogPlugin>(); }

}  // namespace vorna::shell::gtk
