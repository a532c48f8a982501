// The native-dialog facility: folder and file pickers, the save dialog and the
// message box, which also stands in for the page's alert.
#include "common/args.hpp"
#include "shell/gtk/internal.hpp"

namespace vorna::shell::gtk {
namespace {

// An empty string stands for a missing option: options that are not an object, a key that is
// absent, or a value that is not a string all give "".
std::string option_string(const Json& options, const char* key) {
  return options.is_object() && options.contains(key) && options[key].is_string() ? options[key].get<std::string>()
                                                                                  : std::string();
}

// True only when the option is present and is the boolean true; any other type, including the
// string "true", counts as false.
bool option_bool(const Json& options, const char* key) {
  return options.is_object() && options.contains(key) && options[key].is_boolean() && options[key].get<bool>();
}

// One pending file chooser. It is allocated when the dialog opens and owned by
// on_chooser_response, which frees it. `multiple` picks an array answer over a single path.
struct DialogRequest {
  Reply reply;
  bool multiple = false;
};

// Each object in "filters" becomes one filter named by its "name" ("" when missing), with a
// "*.ext" pattern for each string extension. For example,
// {"name":"Images","extensions":["png","jpg"]} gives *.png and *.jpg. Entries that are not objects
// are skipped.
void add_filters(GtkFileChooser* chooser, const Json& options) {
  if (!options.is_object() || !options.contains("filters") || !options["filters"].is_array()) return;
  for (const Json& filter : options["filters"]) {
    if (!filter.is_object()) continue;
    GtkFileFilter* f = gtk_file_filter_new();
    gtk_file_filter_set_name(f, option_string(filter, "name").c_str());
    if (filter.contains("extensions") && filter["extensions"].is_array())
      for (const Json& ext : filter["extensions"])
        if (ext.is_string()) gtk_file_filter_add_pattern(f, ("*." + ext.get<std::string>()).c_str());
    gtk_file_chooser_add_filter(chooser, f);
  }
}

// Takes over both the request and the dialog's reference, so both are released when this returns,
// whatever the response. Any response other than accept answers null.
void on_chooser_response(GtkNativeDialog* dialog, int response, gpointer data) {
  std::unique_ptr<DialogRequest> request(static_cast<DialogRequest*>(data));
  Object<GtkNativeDialog> owned(dialog);  // the reference the open command took
  Json answer = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    GSList* files = gtk_file_chooser_get_files(chooser);
    Json paths = Json::array();
    for (GSList* item = files; item; item = item->next) {
      // Each list entry holds a reference to its file that the holder takes over, so only the list
      // cells are freed afterwards.
      Object<GFile> file(G_FILE(item->data));
      Text path(g_file_get_path(file.get()));
      // Files without a local path are left out of the answer.
      if (path) paths.push_back(path.get());
    }
    g_slist_free(files);
    // Multiple selection answers an array, which may be empty. A single selection answers the
    // first path, or null when no file had a local path.
    if (request->multiple)
      answer = paths;
    else if (!paths.empty())
      answer = paths.front();
  }
  request->reply(answer);
}

// Closing the box or pressing Escape answers false as well: only the OK button answers true.
void on_message_response(GtkDialog* dialog, int response, gpointer data) {
  std::unique_ptr<Reply> answer(static_cast<Reply*>(data));
  gtk_widget_destroy(GTK_WIDGET(dialog));
  (*answer)(Json(response == GTK_RESPONSE_OK));
}

class DialogPlugin : public Plugin {
 public:
  std::string name() const override { return "dialog"; }

  // Replaces alert and confirm through the bridge. An alert failure is swallowed, and confirm
  // returns a promise of the answer instead of a boolean.
  std::vector<std::string> start_scripts() const override {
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

  // The owner is null when the label names no MainWindow, and the dialog then opens without a
  // parent.
  void call(App& app, const PluginCall& call, Reply reply) override {
    auto* parent = dynamic_cast<MainWindow*>(app.window(call.window));
    GtkWindow* owner = parent ? parent->gtk_window() : nullptr;
    if (call.command == "open" || call.command == "save") {
      Json options = call.args.is_object() && call.args.contains("options") ? call.args["options"] : Json::object();
      bool save = call.command == "save";
      // The directory and multiple options apply only to open, never to save.
      bool directory = !save && option_bool(options, "directory");
      bool multiple = !save && option_bool(options, "multiple");
      GtkFileChooserAction action = save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                    : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                : GTK_FILE_CHOOSER_ACTION_OPEN;
      std::string title = option_string(options, "title");
      GtkFileChooserNative* dialog = gtk_file_chooser_native_new(title.empty() ? nullptr : title.c_str(), owner, action,
                                                                 save ? "_Save" : "_Open", "_Cancel");
      GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
      gtk_file_chooser_set_select_multiple(chooser, multiple);
      if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
      std::string start = option_string(options, "defaultPath");
      // An existing folder becomes the start folder. For save, "/home/u/notes.txt" starts in
      // "/home/u" (when that folder exists) with the name "notes.txt". For open, any other path is
      // selected as a file.
      if (!start.empty()) {
        if (g_file_test(start.c_str(), G_FILE_TEST_IS_DIR)) {
          gtk_file_chooser_set_current_folder(chooser, start.c_str());
        } else if (save) {
          Text folder(g_path_get_dirname(start.c_str()));
          Text base(g_path_get_basename(start.c_str()));
          if (g_file_test(folder.get(), G_FILE_TEST_IS_DIR)) gtk_file_chooser_set_current_folder(chooser, folder.get());
          gtk_file_chooser_set_current_name(chooser, base.get());
        } else {
          gtk_file_chooser_set_filename(chooser, start.c_str());
        }
      }
      // Folder pickers get no filters.
      if (!directory) add_filters(chooser, options);
      gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
      // Freed by on_chooser_response, which also drops the dialog reference taken here.
      auto* request = new DialogRequest{std::move(reply), multiple};
      g_signal_connect(dialog, "response", G_CALLBACK(on_chooser_response), request);
      gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
      return;
    }
    if (call.command == "message") {
      // A missing or non-string message fails the call before any dialog is made.
      auto message = args::read<std::string>(call.args, "message", call.command);
      if (!message) return reply(fail(message.error()));
      std::string kind = option_string(call.args, "kind");
      GtkMessageType type = kind == "warning" ? GTK_MESSAGE_WARNING
                            : kind == "error" ? GTK_MESSAGE_ERROR
                                              : GTK_MESSAGE_INFO;
      // The message is passed through "%s", so percent signs in it are shown as typed.
      GtkWidget* dialog =
          gtk_message_dialog_new(owner, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                 type, GTK_BUTTONS_NONE, "%s", message->c_str());
      std::string ok = option_string(call.args, "okLabel");
      gtk_dialog_add_button(GTK_DIALOG(dialog), ok.empty() ? "_OK" : ok.c_str(), GTK_RESPONSE_OK);
      std::string title = option_string(call.args, "title");
      gtk_window_set_title(GTK_WINDOW(dialog),
                           title.empty() ? (owner ? gtk_window_get_title(owner) : "") : title.c_str());
      // The reply is moved to the heap so it outlives this call, and on_message_response frees it.
      auto* answer = new Reply(std::move(reply));
      g_signal_connect(dialog, "response", G_CALLBACK(on_message_response), answer);
      gtk_widget_show(dialog);
      return;
    }
    reply(fail(unknown_plugin_command(name(), call.command)));
  }
};

}  // namespace

std::unique_ptr<Plugin> dialog_facility() { return std::make_unique<DialogPlugin>(); }

}  // namespace vorna::shell::gtk
