// The dialog facility's native dialogs, answered as a user would.
#include <gtk/gtk.h>

#include "fixture.hpp"

namespace vorna::shell::testing {
namespace {

// Walks GTK's list of toplevel windows and returns the last visible one of the given type, or
// nullptr if there is none. Only the list nodes are freed, because the list does not own the
// widgets.
GtkWidget* shown_dialog(GType type) {
  GList* windows = gtk_window_list_toplevels();
  GtkWidget* found = nullptr;
  for (GList* item = windows; item; item = item->next)
    if (G_TYPE_CHECK_INSTANCE_TYPE(item->data, type) && gtk_widget_get_visible(GTK_WIDGET(item->data)))
      found = GTK_WIDGET(item->data);
  g_list_free(windows);
  return found;
}

// Page calls open their dialog only after the main loop runs. Iterating until a dialog of that
// type shows up lets the test act as the user.
GtkWidget* wait_for_dialog(Running& r, GType type) {
  GtkWidget* dialog = nullptr;
  r.iterate_until([&] { return (dialog = shown_dialog(type)) != nullptr; });
  return dialog;
}

TEST(DialogFacility, FolderPickerAnswersTheChosenFolderOrNull) {
  auto r = start(Builder(), test_context(make_assets({{"/index.html", plain_page}})));
  ASSERT_TRUE(r.shell);
  std::filesystem::path folder = test_home() / "my project";
  std::filesystem::create_directories(folder);

  // Returning 1 at once leaves the promise in window.pick, so the dialog can be answered before
  // the page awaits it.
  ASSERT_TRUE(r.eval("window.pick = __VORNA__.dialog.open({directory: true, multiple: false}); return 1;"));
  GtkWidget* dialog = wait_for_dialog(r, GTK_TYPE_FILE_CHOOSER_DIALOG);
  EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(dialog)), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
  // The user goes into the folder and selects it.
  gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), folder.c_str());
  // Changing the folder takes effect asynchronously. Waiting until the chooser reports it makes
  // the accept pick "my project". The reported folder may be null while the change is still
  // underway.
  r.iterate_until([&] {
    gchar* here = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(dialog));
    bool arrived = here && folder == here;
    g_free(here);
    return arrived;
  });
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  // Accepting resolves the promise with the folder path as a string. Cancelling below resolves it
  // with null.
  EXPECT_EQ(r.eval("return await window.pick"), Result(Json(folder.string())));

  ASSERT_TRUE(r.eval("window.pick = __VORNA__.dialog.open({directory: true}); return 1;"));
  dialog = wait_for_dialog(r, GTK_TYPE_FILE_CHOOSER_DIALOG);
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  EXPECT_EQ(r.eval("return await window.pick"), Result(Json(nullptr)));
}

TEST(DialogFacility, MessageBoxAndThePagesAlert) {
  auto r = start(Builder(), test_context(make_assets({{"/index.html", plain_page}})));
  ASSERT_TRUE(r.shell);
  auto text_of = [](GtkWidget* dialog) {
    gchar* text = nullptr;
    // g_object_get hands back a copy that the caller owns, so it is freed here. A missing text
    // becomes "".
    g_object_get(dialog, "text", &text, nullptr);
    std::string out = text ? text : "";
    g_free(text);
    return out;
  };

  ASSERT_TRUE(
      r.eval("window.said = __VORNA__.dialog.message('Saved ✓', {title: 'Notice', kind: 'warning'}); return 1;"));
  GtkWidget* box = wait_for_dialog(r, GTK_TYPE_MESSAGE_DIALOG);
  EXPECT_EQ(text_of(box), "Saved ✓");
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(box)), "Notice");
  gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
  // An OK response resolves message with true.
  EXPECT_EQ(r.eval("return await window.said"), Result(Json(true)));

  // alert does not block the page; it shows the native message box.
  EXPECT_EQ(r.eval("return alert(42)"), Result(Json(nullptr)));
  box = wait_for_dialog(r, GTK_TYPE_MESSAGE_DIALOG);
  EXPECT_EQ(text_of(box), "42");
  // Closing the box as the window manager would leaves nothing for the page to await.
  gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_DELETE_EVENT);
}

}  // namespace
}  // namespace vorna::shell::testing
