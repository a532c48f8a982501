/*
 * Test helpers that drive a built Shell from outside by turning the default GLib main context
 * until a condition holds. Each helper acts on the first window the backend lists. Clicks and
 * window closes are built as GDK events and dispatched through GTK, so the window and web view
 * handle them as real input. Script evaluation starts an asynchronous WebKit call and turns the
 * loop until its callback fills a result held on the caller's stack.
 */
#include "shell/gtk/testing.hpp"

#include "shell/gtk/internal.hpp"

namespace vorna::shell::gtk::testing {
namespace {

// Answers null when the backend lists no window, which callers treat as nothing to act on or as a
// failure.
MainWindow* first_window(Shell& shell) {
  auto windows = shell.impl().windows();
  return windows.empty() ? nullptr : windows.front();
}

}  // namespace

// With may_block TRUE an iteration sleeps until some source is ready; the 20 ms timeout wakes it
// at least that often, so `done` is checked again even when what it reads changes outside the
// loop. The tick source is removed before returning.
void iterate_until(const std::function<bool()>& done) {
  // A regular wake-up, so that conditions outside the event loop are seen too.
  guint tick = g_timeout_add(
      20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  while (!done()) g_main_context_iteration(nullptr, TRUE);
  g_source_remove(tick);
}

// Also stops when there is no window or web view, so waiting on a destroyed window cannot hang.
void wait_until_loaded(Shell& shell) {
  iterate_until([&] {
    MainWindow* window = first_window(shell);
    return !window || !window->view() || window->loaded();
  });
}

int pages_loaded(Shell& shell) {
  MainWindow* window = first_window(shell);
  return window ? window->loads_finished() : 0;
}

// Acts on the first window whose GTK window still exists. GTK's default delete handling destroys
// the window, which runs MainWindow::on_destroy.
void close_main_window(Shell& shell) {
  for (MainWindow* window : shell.impl().windows())
    if (window->gtk_window()) {
      // As if the user closed it: a delete event, then the default destroy.
      Event event(gdk_event_new(GDK_DELETE));
      // The event takes its own reference to the GdkWindow, because freeing a GdkEvent releases
      // the window it names.
      event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(window->gtk_window()))));
      gtk_main_do_event(event.get());
      return;
    }
}

// A view without its own GdkWindow gets coordinates in its parent's window. For example, a view
// allocated at (10, 40) and clicked at (5, 5) is sent (15, 45). Root coordinates add the window's
// screen origin. A press and then a release go straight to the view, each carrying the seat's
// pointer device.
void click(Shell& shell, double x, double y) {
  MainWindow* window = first_window(shell);
  if (!window || !window->view()) return;
  GtkWidget* view = GTK_WIDGET(window->view());
  GdkWindow* target = gtk_widget_get_window(view);
  if (!gtk_widget_get_has_window(view)) {  // the view draws on its parent's window
    GtkAllocation place;
    gtk_widget_get_allocation(view, &place);
    x += place.x;
    y += place.y;
  }
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(view)));
  int origin_x = 0, origin_y = 0;
  gdk_window_get_origin(target, &origin_x, &origin_y);
  for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
    Event event(gdk_event_new(type));
    GdkEventButton& button = event->button;
    button.window = GDK_WINDOW(g_object_ref(target));
    button.time = GDK_CURRENT_TIME;
    button.x = x;
    button.y = y;
    button.x_root = origin_x + x;
    button.y_root = origin_y + y;
    button.button = GDK_BUTTON_PRIMARY;
    gdk_event_set_device(event.get(), pointer);
    gtk_widget_event(view, event.get());
  }
}

// Reads the backend's atomic counter.
std::size_t answers_written_on_main_thread(Shell& shell) { return shell.impl().answers_written_on_main().load(); }

// `state` can live on the stack because iterate_until returns only after the callback has set
// `done`.
[[nodiscard]] Result evaluate(Shell& shell, const std::string& body) {
  MainWindow* window = first_window(shell);
  if (!window || !window->view()) return fail("no web view");
  struct State {
    bool done = false;
    Result result;
  } state;
  webkit_web_view_call_async_javascript_function(
      window->view(), body.c_str(), static_cast<gssize>(body.size()), nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* res, gpointer data) {
        auto* st = static_cast<State*>(data);
        ErrorSlot error;
        Object<JSCValue> value(
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), res, error.out()));
        // A thrown script error becomes a failure carrying WebKit's message, or "script failed"
        // when WebKit gives none.
        if (!value) {
          st->result = fail(error.text("script failed"));
        } else {
          // An undefined result becomes JSON null. Any other value is serialised without
          // indentation and must then parse strictly, or the call fails with "result is not JSON".
          Text json(jsc_value_is_undefined(value.get()) ? nullptr : jsc_value_to_json(value.get(), 0));
          auto parsed = json ? parse_json_strict(json.get()) : std::optional<Json>(Json(nullptr));
          st->result = parsed ? Result(*parsed) : fail("result is not JSON");
        }
        st->done = true;
      },
      &state);
  iterate_until([&] { return state.done; });
  return state.result;
}

}  // namespace vorna::shell::gtk::testing
