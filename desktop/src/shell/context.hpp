#pragma once
// What the window shell is given to start an application: its configuration,
// package information, default window icon, access list, embedded page files and
// the page-side scripts. The shell knows nothing of the application; the values
// come from the application (see app/context.hpp).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "shell/access.hpp"
#include "shell/assets.hpp"
#include "shell/package.hpp"

namespace vorna::shell {

// One window. Sizes are logical pixels. The member defaults are the shell's own
// defaults; an application sets what it needs.
struct WindowConfig {
  std::string label = "main";
  bool create = true;
  std::string url = "index.html";  // an application page, served from the asset table
  bool center = false;
  std::optional<double> x, y;  // unset: the system places the window
  double width = 800;
  double height = 600;
  std::optional<double> min_width, min_height;
  std::optional<double> max_width, max_height;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  std::string title;
  bool fullscreen = false;
  bool focus = true;
  bool maximized = false;
  bool visible = true;
  bool decorations = true;
  bool always_on_bottom = false;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool incognito = false;
  std::optional<bool> devtools;  // unset: the shell decides

  // Carried because the window's configuration record holds them; this backend
  // reads none of them:
  bool drag_drop_enabled = true;      // the page handles no dropped files either way
  bool transparent = false;           // an opaque window is the only kind made
  bool shadow = true;                 // the window manager draws the shadow
  bool content_protected = false;     // no capture protection exists on X11
  bool zoom_hotkeys_enabled = false;  // the web view has no zoom keys to switch
  bool use_https_scheme = false;      // the asset origin's scheme is fixed
};

struct AppSection {
  std::vector<WindowConfig> windows;
  std::optional<std::string> csp;  // content security policy; the program sets none, so no header
  bool with_global_api = false;    // inject the page-side global API object
};

// The build and bundle sections are carried as the configuration defines them and
// read by nothing at run time: the page is always the embedded asset table (there
// is no development server), and the window icon comes from `default_icon`.
struct BuildSection {
  std::string dev_url;        // development server address
  std::string frontend_dist;  // page folder, relative to the configuration's folder
};

struct BundleSection {
  std::vector<std::string> icons;  // icon files, relative to the configuration's folder
};

struct Config {
  std::string product_name;  // also the window title
  std::string version;       // version text
  std::string identifier;    // reverse-domain identifier
  AppSection app;
  BuildSection build;
  BundleSection bundle;
  Json plugins = Json::object();  // per-facility settings, keyed by facility name
};

// An RGBA image: 4 bytes per pixel (red, green, blue, alpha; not premultiplied),
// rows top to bottom. The pixels are static data owned by the program.
struct Rgba {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::span<const std::uint8_t> pixels;
};

struct ApplicationContext {
  Config config;
  PackageInfo package;
  Rgba default_icon;
  AccessList access;
  AssetTable assets;
  std::vector<std::string> page_scripts;  // injected into every page load, before the page's own
};

}  // namespace vorna::shell
