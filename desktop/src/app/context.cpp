#include "app/context.hpp"

#include <cstddef>
#include <stdexcept>

#include "app/package.hpp"
#include "shell/page_api.hpp"

namespace vorna::generated {
extern const unsigned char default_icon_rgba[];
extern const std::size_t default_icon_rgba_size;
}  // namespace vorna::generated

namespace vorna {
namespace {

constexpr const char* product_name = "Vorna";
constexpr const char* version_text = VORNA_VERSION;  // the project version, 0.5.4
constexpr const char* identifier = "com.vorna.desktop";
constexpr const char* dev_url = "http://localhost:1420/";
constexpr const char* frontend_dist = "../src";
constexpr const char* icon_files[] = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                                      "icons/icon.ico"};
constexpr std::uint32_t icon_side = 256;

// The one window: the shell's defaults (shell/context.hpp) but for its size and title.
shell::WindowConfig main_window() {
  shell::WindowConfig w;
  w.width = 1100;
  w.height = 750;
  w.min_width = 900;
  w.min_height = 600;
  w.title = product_name;
  return w;
}

// A development server address: plain http on the local machine.
std::string checked_dev_url(std::string_view url) {
  if (!url.starts_with("http://") || url.size() <= 7) throw std::logic_error("invalid development server address");
  return std::string(url);
}

}  // namespace

shell::Rgba default_window_icon() {
  if (generated::default_icon_rgba_size != std::size_t{icon_side} * icon_side * 4)
    throw std::logic_error("default window icon has the wrong size");
  return {icon_side, icon_side, {generated::default_icon_rgba, generated::default_icon_rgba_size}};
}

shell::ApplicationContext build_app_context(const shell::AssetTable& assets) {
  shell::Config config;
  // Identity.
  config.product_name = product_name;
  config.version = version_text;
  config.identifier = identifier;
  // The one window.
  config.app.windows.push_back(main_window());
  config.app.with_global_api = true;
  // Build and packaging settings (carried, not read at run time).
  config.build.dev_url = checked_dev_url(dev_url);
  config.build.frontend_dist = frontend_dist;
  config.bundle.icons.assign(std::begin(icon_files), std::end(icon_files));
  // Plugin section: deep-link first, then shell; nothing for the dialog facility.
  config.plugins = Json::object();
  config.plugins["deep-link"] = Json{{"desktop", Json{{"schemes", Json::array({"vorna"})}}}};
  // "open": true lets the facility's own open command take addresses that match
  // its default pattern (mailto:, tel:, http(s)://).
  config.plugins["shell"] = Json{{"open", true}};

  shell::ApplicationContext context;
  context.config = std::move(config);
  // Our own copy of the asset table.
  context.assets = assets;
  // Package information, its version parsed from the same text.
  context.package = package_info();
  // Access list.
  context.access = build_access_list();
  // Default window icon and page-side scripts.
  context.default_icon = default_window_icon();
  context.page_scripts = shell::page_api_scripts();
  return context;
}

}  // namespace vorna
