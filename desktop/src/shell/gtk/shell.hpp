#pragma once
// The GTK 3 + WebKitGTK 4.1 backend of the window shell. This header includes no
// toolkit header; the sources beside it are the only ones that do.
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/app.hpp"

namespace vorna::shell::gtk {

// The native-dialog facility ("dialog"): open (folder or file picker), save and
// message. It replaces the page's alert with its message box and its confirm with
// a call of `plugin:dialog|confirm`.
std::unique_ptr<Plugin> dialog_facility();

// One built application: its windows exist; the event loop has not run yet.
class Shell {
 public:
  // Builds the application: initialises the plugins in registration order,
  // creates the windows of the configuration and schedules the setup hook for the
  // first turn of the event loop. `args` are the command-line arguments after the
  // program path, as the deep-link facility reads them.
  [[nodiscard]] static std::expected<std::unique_ptr<Shell>, std::string> build(Builder builder,
                                                                                ApplicationContext context,
                                                                                std::vector<std::string> args);
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  App& app();

  // Runs the event loop until the main window is closed.
  void run();

  class Impl;
  // The backend's own view of the application (its definition is internal).
  Impl& impl() { return *impl_; }

 private:
  explicit Shell(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Builds and runs the application. When the main window closes the process ends
// here, without waiting for running tasks; the call returns only when the build
// fails, with the reason.
std::string build_and_run(Builder builder, ApplicationContext context);

// Ends the process at once with `status`, after flushing standard output and error.
[[noreturn]] void end_process(int status);

}  // namespace vorna::shell::gtk
