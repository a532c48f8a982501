// Start-up: registers the shell's facilities and the shared states, installs the
// setup hook and the command table, builds the application context on a thread
// of its own and runs the window shell.
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "app/commands.hpp"
#include "app/context.hpp"
#include "app/embedded_assets.hpp"
#include "app/run.hpp"
#include "app/state.hpp"
#include "platform/platform.hpp"
#include "service/settings.hpp"
#include "shell/events.hpp"
#include "shell/gtk/shell.hpp"
#include "shell/plugins.hpp"

namespace vorna {
namespace {

constexpr std::size_t context_stack_size = std::size_t{8} * 1024 * 1024;

[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  shell::gtk::end_process(101);
}

// Builds the application context on a thread with an 8 MiB stack and waits for it.
shell::ApplicationContext build_context_on_thread(const shell::AssetTable& assets) {
  std::optional<shell::ApplicationContext> context;
  std::string failure;
  bool ran = platform::run_on_thread_with_stack(context_stack_size, [&] {
    try {
      context = build_app_context(assets);
    } catch (const std::exception& e) {
      failure = e.what();
    } catch (...) {
      failure = "unknown failure";
    }
  });
  if (!ran) fatal("unable to create thread with 8MiB stack");
  if (!context) fatal("vorna: building the application context failed: " + failure);
  return std::move(*context);
}

// The page's own settings: the service origin, read by the page for its links to
// the service's web pages.
std::string service_origin_script() {
  return "(function () { var api = window.__VORNA__; if (!api || !api.app) return; "
         "Object.defineProperty(api.app, \"serviceOrigin\", { value: " +
         shell::script_json(service::default_settings().origin) + ", enumerable: true }); })();\n";
}

void run_command(shell::App& app, const std::string& name, const Json& args, const Reply& reply) {
  // Every value it refers to lives for the whole process: the application's
  // package information, its managed states and the service settings.
  static const CommandContext context{app.context().package, app.state<ChannelState>(), app.state<PendingDeepLinks>(),
                                      service::default_settings()};
  if (!dispatch_command(name, args, context, reply)) reply(fail(not_found_text(name)));
}

}  // namespace

void run() {
  // Large answers pass from thread to thread; their blocks go back to the system.
  platform::map_large_blocks_apart();
  shell::Builder builder;
  builder.plugin(shell::opener_facility(platform::open_url));
  builder.external_launcher(platform::open_url);
  builder.plugin(shell::gtk::dialog_facility());
  builder.plugin(shell::deep_link_facility());
  builder.manage(std::make_unique<ChannelState>());
  builder.manage(std::make_unique<PendingDeepLinks>());
  builder.setup(setup_app);
  builder.invoke_handler(run_command);
  builder.start_script(service_origin_script());

  shell::ApplicationContext context = build_context_on_thread(embedded_asset_table());

  std::string error = shell::gtk::build_and_run(std::move(builder), std::move(context));
  fatal("vorna: cannot start the window: " + error);
}

}  // namespace vorna
