#pragma once
// Hooks for the window tests: they drive a built application's event loop and
// its main window from outside. Not used by the program.
#include <cstddef>
#include <functional>
#include <string>

#include "shell/gtk/shell.hpp"

namespace vorna::shell::gtk::testing {

// Turns the event loop until `done` answers true.
void iterate_until(const std::function<bool()>& done);
// Waits until the main window's page has loaded.
void wait_until_loaded(Shell& shell);
// How many page loads of the main window have finished so far.
int pages_loaded(Shell& shell);
// Runs `body` (the body of an async script function) in the main window's page
// and answers its JSON result, or the error text it threw.
[[nodiscard]] Result evaluate(Shell& shell, const std::string& body);
// Closes the main window as the user would.
void close_main_window(Shell& shell);
// Presses and releases the first mouse button at (x, y) of the main window's web
// view, in its CSS pixels, as the user's pointer would: the page sees a trusted
// click that counts as the user's gesture.
void click(Shell& shell, double x, double y);
// How many page-call answers have been written out on the main thread so far.
std::size_t answers_written_on_main_thread(Shell& shell);

}  // namespace vorna::shell::gtk::testing
