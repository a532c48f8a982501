// The window made from its configuration.
#include <gtk/gtk.h>

#include "fixture.hpp"

namespace vorna::shell::testing {
namespace {

GtkWindow* toplevel_titled(const char* title) {
  GList* windows = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  for (GList* item = windows; item; item = item->next)
    if (GTK_IS_WINDOW(item->data) && g_strcmp0(gtk_window_get_title(GTK_WINDOW(item->data)), title) == 0)
      found = GTK_WINDOW(item->data);
  g_list_free(windows);
  return found;
}

TEST(MainWindow, FollowsItsConfigurationAndKeepsItsMinimumSize) {
  WindowConfig config = test_window();
  config.min_width = 500;
  config.min_height = 400;
  auto r = start(Builder(), test_context(make_assets({{"/index.html", plain_page}}), config));
  ASSERT_TRUE(r.shell);
  GtkWindow* window = toplevel_titled("Shell test");
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(window)));
  EXPECT_TRUE(gtk_window_get_decorated(window));
  EXPECT_TRUE(gtk_window_get_resizable(window));
  EXPECT_TRUE(gtk_window_get_deletable(window));
  EXPECT_EQ(outcome(r, "__VORNA__.core.invoke('plugin:window|inner_size', {label: 'main'})"),
            R"(ok {"height":480,"width":640})");
  EXPECT_EQ(outcome(r, "__VORNA__.core.invoke('plugin:window|is_maximized', {label: 'main'})"), "ok false");

  // Made smaller than its minimum, the window stops at the minimum.
  gtk_window_resize(window, 100, 100);
  const std::string size_call = "__VORNA__.core.invoke('plugin:window|inner_size', {label: 'main'})";
  r.iterate_until([&] { return outcome(r, size_call) != R"(ok {"height":480,"width":640})"; });
  EXPECT_EQ(outcome(r, size_call), R"(ok {"height":400,"width":500})");
  int width = 0, height = 0;
  gtk_window_get_size(window, &width, &height);
  EXPECT_EQ(width, 500);
  EXPECT_EQ(height, 400);
}

}  // namespace
}  // namespace vorna::shell::testing
