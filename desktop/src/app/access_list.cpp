// The access list of the window shell's plugin commands: the catalogue of every
// permission the shell's twelve plugins define, and the grant that the window
// "main" receives (every plugin's default group, local pages only).
#include <array>
#include <span>
#include <stdexcept>
#include <string_view>

#include "app/context.hpp"

namespace vorna {
namespace {

using std::string_view;

// One plugin: its catalogue key, its default group's members in their stored order
// (command names with "-"), and the commands that have permissions but are not in
// the default group (with "_").
struct PluginTable {
  // Catalogue key. "dialog" also switches command_of, and grant_group drops a leading "core:" from
  // it to build the command prefix, so "core:tray" gives "plugin:tray|".
  string_view key;
  // Each member becomes "allow-<name>" in the plugin's default group and also gets an allow and a
  // deny permission; this order is the group's member order.
  std::span<const string_view> defaults;
  // These get only the allow and deny permissions, so they are in the catalogue but never in a
  // granted group. add_pair turns their "_" into "-" for the identifiers. An empty span means
  // none.
  std::span<const string_view> further;
};

constexpr string_view app_defaults[] = {
    "version", "name", "shell-version", "identifier", "bundle-type", "register-listener", "remove-listener"};
// Written with "_": add_pair gives "set_app_theme" the identifiers "allow-set-app-theme" and
// "deny-set-app-theme", both naming the command "set_app_theme".
constexpr string_view app_further[] = {
    "app_hide",          "app_show",      "default_window_icon", "fetch_data_store_identifiers",
    "remove_data_store", "set_app_theme", "set_dock_visibility"};
constexpr string_view event_defaults[] = {"listen", "unlisten", "emit", "emit-to"};
constexpr string_view image_defaults[] = {"new", "from-bytes", "from-path", "rgba", "size"};
constexpr string_view menu_defaults[] = {"new",
                                         "append",
                                         "prepend",
                                         "insert",
                                         "remove",
                                         "remove-at",
                                         "items",
                                         "get",
                                         "popup",
                                         "create-default",
                                         "set-as-app-menu",
                                         "set-as-window-menu",
                                         "text",
                                         "set-text",
                                         "is-enabled",
                                         "set-enabled",
                                         "set-accelerator",
                                         "set-as-windows-menu-for-nsapp",
                                         "set-as-help-menu-for-nsapp",
                                         "is-checked",
                                         "set-checked",
                                         "set-icon"};
constexpr string_view path_defaults[] = {"resolve-directory", "resolve", "normalize", "join",
                                         "dirname",           "extname", "basename",  "is-absolute"};
// A single-member group: through it the grant gets only "plugin:resources|close".
constexpr string_view resources_defaults[] = {"close"};
constexpr string_view tray_defaults[] = {"new",
                                         "get-by-id",
                                         "remove-by-id",
                                         "set-icon",
                                         "set-menu",
                                         "set-tooltip",
                                         "set-title",
                                         "set-visible",
                                         "set-temp-dir-path",
                                         "set-icon-as-template",
                                         "set-show-menu-on-left-click"};
constexpr string_view webview_defaults[] = {"get-all-webviews", "webview-position", "webview-size",
                                            "internal-toggle-devtools"};
// Like every further table, listed in "_" form; none of these commands is reached by the grant.
constexpr string_view webview_further[] = {"clear_all_browsing_data",
                                           "create_webview",
                                           "create_webview_window",
                                           "print",
                                           "reparent",
                                           "set_webview_auto_resize",
                                           "set_webview_background_color",
                                           "set_webview_focus",
                                           "set_webview_position",
                                           "set_webview_size",
                                           "set_webview_zoom",
                                           "webview_close",
                                           "webview_hide",
                                           "webview_show"};
constexpr string_view window_defaults[] = {"get-all-windows",    "scale-factor",
                                           "inner-position",     "outer-position",
                                           "inner-size",         "outer-size",
                                           "is-fullscreen",      "is-minimized",
                                           "is-maximized",       "is-focused",
                                           "is-decorated",       "is-resizable",
                                           "is-maximizable",     "is-minimizable",
                                           "is-closable",        "is-visible",
                                           "is-enabled",         "title",
                                           "current-monitor",    "primary-monitor",
                                           "monitor-from-point", "available-monitors",
                                           "cursor-position",    "theme",
                                           "is-always-on-top",   "internal-toggle-maximize"};
constexpr string_view window_further[] = {"center",
                                          "close",
                                          "create",
                                          "destroy",
                                          "hide",
                                          "maximize",
                                          "minimize",
                                          "request_user_attention",
                                          "set_always_on_bottom",
                                          "set_always_on_top",
                                          "set_background_color",
                                          "set_badge_count",
                                          "set_badge_label",
                                          "set_closable",
                                          "set_content_protected",
                                          "set_cursor_grab",
                                          "set_cursor_icon",
                                          "set_cursor_position",
                                          "set_cursor_visible",
                                          "set_decorations",
                                          "set_effects",
                                          "set_enabled",
                                          "set_focus",
                                          "set_focusable",
                                          "set_fullscreen",
                                          "set_icon",
                                          "set_ignore_cursor_events",
                                          "set_max_size",
                                          "set_maximizable",
                                          "set_min_size",
                                          "set_minimizable",
                                          "set_overlay_icon",
                                          "set_position",
                                          "set_progress_bar",
                                          "set_resizable",
                                          "set_shadow",
                                          "set_simple_fullscreen",
                                          "set_size",
                                          "set_size_constraints",
                                          "set_skip_taskbar",
                                          "set_theme",
                                          "set_title",
                                          "set_title_bar_style",
                                          "set_visible_on_all_workspaces",
                                          "show",
                                          "start_dragging",
                                          "start_resize_dragging",
                                          "toggle_maximize",
                                          "unmaximize",
                                          "unminimize"};
// Granted as allow-get-current, that is the command "get_current"; is_registered, register and
// unregister stay ungranted.
constexpr string_view deep_link_defaults[] = {"get-current"};
constexpr string_view deep_link_further[] = {"is_registered", "register", "unregister"};
// The default group allows "message", "save" and "open"; with ask and confirm below, the dialog
// catalogue holds ten permissions.
constexpr string_view dialog_defaults[] = {"message", "save", "open"};
// "ask" and "confirm" have permissions of their own, which allow or deny "message".
constexpr string_view dialog_further[] = {"ask", "confirm"};
constexpr string_view shell_defaults[] = {"open"};
// Only "open" is granted; execute, kill, spawn and stdin_write each have allow and deny
// permissions in the catalogue but no grant.
constexpr string_view shell_further[] = {"execute", "kill", "spawn", "stdin_write"};

// Twelve plugins; build_catalogue adds "core" beside them, so the catalogue has thirteen keys. The
// std::map orders them by key, not by this array.
constexpr PluginTable plugins[] = {
    {"core:app", app_defaults, app_further},
    {"core:event", event_defaults, {}},
    {"core:image", image_defaults, {}},
    {"core:menu", menu_defaults, {}},
    {"core:path", path_defaults, {}},
    {"core:resources", resources_defaults, {}},
    {"core:tray", tray_defaults, {}},
    {"core:webview", webview_defaults, webview_further},
    {"core:window", window_defaults, window_further},
    {"deep-link", deep_link_defaults, deep_link_further},
    {"dialog", dialog_defaults, dialog_further},
    {"shell", shell_defaults, shell_further},
};

// The default group of "core": the nine core groups in this order.
constexpr string_view core_group[] = {"core:path:default",      "core:event:default", "core:window:default",
                                      "core:webview:default",   "core:app:default",   "core:image:default",
                                      "core:resources:default", "core:menu:default",  "core:tray:default"};

// What the window "main" is granted.
constexpr string_view granted_groups[] = {"core:default", "deep-link:default", "dialog:default", "shell:default"};
// Compiled with shell::Glob::compile in build_access_list, which throws std::logic_error if it
// does not compile.
constexpr string_view granted_window = "main";

// Copies `s` with every `from` replaced by `to`. add_pair uses it both ways: "from_bytes" becomes
// "from-bytes" for the identifiers and then "from_bytes" again for the command.
std::string with(string_view s, char from, char to) {
  std::string out(s);
  for (char& c : out)
    if (c == from) c = to;
  return out;
}

// The command a permission named after `name` ("-" form) allows or denies.
std::string command_of(string_view plugin_key, string_view name) {
  // Here `name` is already dashed, so allow-ask and allow-confirm both name the command "message",
  // the same one that allow-message names.
  if (plugin_key == "dialog" && (name == "ask" || name == "confirm")) return "message";
  return with(name, '-', '_');
}

void add_pair(shell::PluginPermissions& p, string_view plugin_key, string_view name) {
  // Names arrive in either form and are normalised to "-" here, so identifiers read "allow-x-y"
  // while the command keeps "_".
  std::string dashed = with(name, '_', '-');
  std::string command = command_of(plugin_key, dashed);
  shell::PermissionEntry allow;
  allow.identifier = "allow-" + dashed;
  allow.commands_allowed = {command};
  shell::PermissionEntry deny;
  deny.identifier = "deny-" + dashed;
  deny.commands_denied = {command};
  // emplace keeps an existing entry, so a name listed twice for one plugin keeps its first pair.
  p.permissions.emplace(allow.identifier, std::move(allow));
  p.permissions.emplace(deny.identifier, std::move(deny));
}

// Builds one PluginPermissions per key. Each plugin gets every allow/deny pair from its two tables
// and a default group named "default". "core" gets only the group of nine references.
std::map<std::string, shell::PluginPermissions> build_catalogue() {
  std::map<std::string, shell::PluginPermissions> catalogue;
  shell::PluginPermissions core;
  // Its members all contain ':', so grant_group treats each as a reference to another plugin's
  // group; "core" itself defines no permissions.
  core.default_group = shell::PermissionGroup{"default", "", {core_group, core_group + std::size(core_group)}};
  catalogue.emplace("core", std::move(core));
  for (const PluginTable& plugin : plugins) {
    shell::PluginPermissions p;
    shell::PermissionGroup group{"default", "", {}};
    for (string_view name : plugin.defaults) {
      // Only allow entries join the group: the deny entries exist in the catalogue, but nothing
      // here grants them.
      group.permissions.push_back("allow-" + std::string(name));
      add_pair(p, plugin.key, name);
    }
    // For example, webview_further adds 28 entries, 14 allow and 14 deny, all outside the group.
    for (string_view name : plugin.further) add_pair(p, plugin.key, name);
    p.default_group = std::move(group);
    catalogue.emplace(std::string(plugin.key), std::move(p));
  }
  return catalogue;
}

// Adds one grant record per allowed command of every permission that the group
// `reference` ("<catalogue key>:<group>") names, following nested group references.
void grant_group(const std::map<std::string, shell::PluginPermissions>& catalogue, string_view reference,
                 const shell::CommandGrant& record, std::map<std::string, std::vector<shell::CommandGrant>>& grant) {
  // The last ':' splits the reference: "core:window:default" gives key "core:window" and group
  // "default"; "core:default" gives key "core".
  std::size_t colon = reference.rfind(':');
  std::string key(reference.substr(0, colon));
  string_view group_id = reference.substr(colon + 1);
  // std::map::at throws std::out_of_range for a key that is not in the catalogue.
  const shell::PluginPermissions& plugin = catalogue.at(key);
  const shell::PermissionGroup* group = nullptr;
  // The default group is matched by its identifier first; only other ids are looked up in
  // `groups`.
  if (plugin.default_group && plugin.default_group->identifier == group_id) {
    group = &*plugin.default_group;
  } else {
    group = &plugin.groups.at(std::string(group_id));
  }
  // For example, "core:window" gives the prefix "plugin:window|", and "deep-link" gives
  // "plugin:deep-link|".
  std::string plugin_name = key.starts_with("core:") ? key.substr(5) : key;
  const std::string prefix = "plugin:" + plugin_name + "|";
  for (const std::string& member : group->permissions) {
    // A member with ':' is a nested group, looked up in the whole catalogue; one without is a
    // permission of this plugin. Every level passes down the same `record`.
    if (member.find(':') != std::string::npos) {
      grant_group(catalogue, member, record, grant);
      continue;
    }
    // Each allowed command of the permission gets a copy of `record`: "allow-inner-size" in
    // "core:window:default" adds it under "plugin:window|inner_size". A command reached twice gets
    // two copies.
    for (const std::string& command : plugin.permissions.at(member).commands_allowed)
      grant[prefix + command].push_back(record);
  }
}

}  // namespace

// Throws std::logic_error if the window pattern fails to compile, and std::out_of_range if a
// granted reference names no catalogue key.
shell::AccessList build_access_list() {
  shell::AccessList access;
  // The grant below reads this catalogue, so the catalogue must be built first.
  access.catalogue = build_catalogue();
  auto window = shell::Glob::compile(granted_window);
  if (!window) throw std::logic_error("invalid window pattern");
  shell::CommandGrant record;
  // One record, naming only the compiled "main" pattern, is copied to every granted command.
  record.windows.push_back(*window);
  // The four groups expand in order: "core:default" alone pulls in the nine core groups, then each
  // other group adds its plugin's default members.
  for (string_view group : granted_groups) grant_group(access.catalogue, group, record, access.grant);
  access.check_program_commands = false;
  return access;
}

}  // namespace vorna
