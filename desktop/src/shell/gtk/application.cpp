// The application: building it (plugins, scripts, web context, icon, windows,
// setup hook), its event loop and the process's end.
#include <algorithm>
#include <cstdio>
#include <random>

#include "platform/platform.hpp"
#include "shell/gtk/internal.hpp"
#include "shell/origin.hpp"
#include "shell/plugins.hpp"

namespace vorna::shell::gtk {
namespace {

gboolean run_job(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void delete_job(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

std::string random_token() {
  std::random_device device;
  std::string key;
  static const char hex[] = "0123456789abcdef";
  for (int i = 0; i < 32; ++i) key.push_back(hex[device() % 16]);
  return key;
}

void run_later(std::function<void()> job, int priority) {
  g_idle_add_full(priority, run_job, new std::function<void()>(std::move(job)), delete_job);
}

void run_on(std::thread::id main, std::function<void()> job) {
  if (std::this_thread::get_id() == main) return job();
  run_later(std::move(job));
}

Shell::Impl::Impl(Builder& builder, ApplicationContext context, std::vector<std::string> args)
    : context_(std::move(context)),
      args_(std::move(args)),
      states_(std::move(builder.states())),
      handler_(builder.command_handler()),
      setup_(builder.setup_hook()),
      launcher_(builder.launcher()),
      key_(random_token()),
      main_thread_(std::this_thread::get_id()) {}

Shell::Impl::~Impl() {
  alive_->store(false);
  for (auto& window : windows_)
    if (window->gtk_window()) gtk_widget_destroy(GTK_WIDGET(window->gtk_window()));
  windows_.clear();
}

[[nodiscard]] std::expected<void, std::string> Shell::Impl::build(Builder& builder) {
  // Every start is a process and a window of its own, so the application is not
  // registered with the session (that costs a bus round trip before the first
  // window).
  if (auto ready = initialize_plugins(builder); !ready) return ready;
  make_web_context();
  set_default_icon();
  if (auto made = create_windows(); !made) return made;
  schedule_setup();
  return {};
}

[[nodiscard]] std::expected<void, std::string> Shell::Impl::initialize_plugins(Builder& builder) {
  // The shell's own plugins, then the application's facilities in their order.
  plugins_.push_back(event_plugin());
  plugins_.push_back(app_plugin());
  plugins_.push_back(window_plugin());
  plugins_.push_back(webview_plugin());
  std::size_t first_facility = plugins_.size();
  for (auto& plugin : builder.plugins()) plugins_.push_back(std::move(plugin));
  for (auto& plugin : plugins_) by_name_[plugin->name()] = plugin.get();

  // Scripts for every page load: the bridge, the page-side API, the facilities'
  // start scripts, then the application's own.
  scripts_.push_back(bridge_script(key_));
  if (context_.config.app.with_global_api)
    for (const std::string& script : context_.page_scripts) scripts_.push_back(script);

  const Json& configs = context_.config.plugins;
  for (std::size_t i = first_facility; i < plugins_.size(); ++i) {
    Plugin& plugin = *plugins_[i];
    Json config = configs.is_object() && configs.contains(plugin.name()) ? configs[plugin.name()] : Json(nullptr);
    if (auto ready = plugin.initialize(*this, config); !ready)
      return std::unexpected("plugin " + plugin.name() + " failed to initialise: " + ready.error());
  }
  for (auto& plugin : plugins_)
    for (std::string& script : plugin->start_scripts()) scripts_.push_back(std::move(script));
  for (const std::string& script : builder.scripts()) scripts_.push_back(script);
  return {};
}

void Shell::Impl::make_web_context() {
  // Website data (local storage and the like) kept per user across runs.
  const std::string& id = context_.config.identifier;
  bool incognito = !context_.config.app.windows.empty() && context_.config.app.windows.front().incognito;
  Object<WebKitWebsiteDataManager> data;
  if (incognito) {
    data.reset(webkit_website_data_manager_new_ephemeral());
  } else {
    std::string folder = id.empty() ? std::string("vorna-shell") : id;
    Text data_dir(g_build_filename(g_get_user_data_dir(), folder.c_str(), nullptr));
    Text cache_dir(g_build_filename(g_get_user_cache_dir(), folder.c_str(), nullptr));
    data.reset(webkit_website_data_manager_new("base-data-directory", data_dir.get(), "base-cache-directory",
                                               cache_dir.get(), nullptr));
  }
  web_context_.reset(webkit_web_context_new_with_website_data_manager(data.get()));
  serve_asset_origin(web_context_.get(), *this);
  // WebDriver starts us with WEBKIT_INSPECTOR_SERVER set: let it drive the window.
  if (platform::environment_variable("WEBKIT_INSPECTOR_SERVER")) {
    automation_ = true;
    allow_automation(*this, web_context_.get());
  }
}

// Not const: it sets the toolkit's default icon for every window of the process.
void Shell::Impl::set_default_icon() {  // NOLINT(readability-make-member-function-const)
  // The window manager gets a few small sizes: turning the full 256-pixel image
  // into the window's icon property costs more at map time than the scaling here
  // (each size is scaled from the one before it, which is cheap).
  const Rgba& icon = context_.default_icon;
  if (icon.width == 0 || icon.height == 0 || icon.pixels.size() < std::size_t{icon.width} * icon.height * 4) return;
  Object<GdkPixbuf> full(gdk_pixbuf_new_from_data(icon.pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                  static_cast<int>(icon.width), static_cast<int>(icon.height),
                                                  static_cast<int>(icon.width * 4), nullptr, nullptr));
  std::vector<Object<GdkPixbuf>> sizes;
  for (int side : {64, 48, 32, 16}) {
    if (static_cast<unsigned>(side) >= icon.width) continue;
    GdkPixbuf* from = sizes.empty() ? full.get() : sizes.back().get();
    int height = side * static_cast<int>(icon.height) / static_cast<int>(icon.width);
    sizes.emplace_back(gdk_pixbuf_scale_simple(from, side, std::max(height, 1), GDK_INTERP_BILINEAR));
  }
  if (sizes.empty()) sizes.push_back(add_ref(full.get()));
  GList* list = nullptr;
  for (auto& pixbuf : sizes) list = g_list_append(list, pixbuf.get());
  gtk_window_set_default_icon_list(list);
  g_list_free(list);
}

[[nodiscard]] std::expected<void, std::string> Shell::Impl::create_windows() {
  for (const WindowConfig& config : context_.config.app.windows) {
    if (!config.create) continue;
    auto window = std::make_unique<MainWindow>(*this, config);
    MainWindow* created = window.get();
    windows_.push_back(std::move(window));
    if (auto made = created->create(); !made) return made;
  }
  return {};
}

void Shell::Impl::schedule_setup() {
  // The setup hook runs on the first turn of the event loop.
  if (!setup_) return;
  run_later(
      [this, alive = alive_] {
        if (!alive->load()) return;
        if (auto done = setup_(*this); !done) {
          std::fprintf(stderr, "vorna: setup failed: %s\n", done.error().c_str());
          end_process(101);
        }
      },
      G_PRIORITY_HIGH);
}

Plugin* Shell::Impl::plugin(std::string_view name) {
  auto it = by_name_.find(name);
  return it == by_name_.end() ? nullptr : it->second;
}

MainWindow* Shell::Impl::open_window(std::string_view label) {
  for (auto& window : windows_)
    if (window->label() == label && window->gtk_window()) return window.get();
  return nullptr;
}

std::vector<MainWindow*> Shell::Impl::windows() const {
  std::vector<MainWindow*> all;
  all.reserve(windows_.size());
  for (auto& window : windows_) all.push_back(window.get());
  return all;
}

Window* Shell::Impl::window(std::string_view label) { return open_window(label); }

void Shell::Impl::run_on_main(std::function<void()> job) { run_on(main_thread_, std::move(job)); }

void Shell::Impl::emit_event(std::string_view event, const Json& payload, std::optional<std::string> target) {
  auto deliveries = events_.emit(event, payload, target);
  if (deliveries.empty()) return;
  run_on_main([this, alive = alive_, deliveries = std::move(deliveries)] {
    if (!alive->load()) return;
    for (const auto& delivery : deliveries)
      if (MainWindow* window = open_window(delivery.webview)) window->evaluate(delivery.script);
  });
}

void Shell::Impl::window_destroyed(MainWindow& window) {
  events_.forget_page(window.label());
  // The event loop ends with the last window.
  bool any_left = false;
  for (auto& other : windows_) any_left = any_left || other->gtk_window() != nullptr;
  if (!any_left) closed_ = true;
}

// ---- Shell -----------------------------------------------------------------

Shell::Shell(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Shell::~Shell() = default;
App& Shell::app() { return *impl_; }

[[nodiscard]] std::expected<std::unique_ptr<Shell>, std::string> Shell::build(Builder builder,
                                                                              ApplicationContext context,
                                                                              std::vector<std::string> args) {
  if (const auto& error = builder.error()) return std::unexpected(*error);
  if (!gtk_init_check(nullptr, nullptr)) return std::unexpected("cannot open the display");
  auto impl = std::make_unique<Impl>(builder, std::move(context), std::move(args));
  if (auto built = impl->build(builder); !built) return std::unexpected(built.error());
  return std::unique_ptr<Shell>(new Shell(std::move(impl)));
}

void Shell::run() {
  while (!impl_->closed()) g_main_context_iteration(nullptr, TRUE);
}

void end_process(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}

std::string build_and_run(Builder builder, ApplicationContext context) {
  auto shell = Shell::build(std::move(builder), std::move(context), platform::process_args());
  if (!shell) return shell.error();
  (*shell)->run();
  // The window is gone: end here, without waiting for command tasks still running.
  end_process(0);
}

}  // namespace vorna::shell::gtk
