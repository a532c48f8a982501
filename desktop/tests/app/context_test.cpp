// The compiled-in application context: window, identity, plugin settings, icon,
// and the access list with the gate's answers for the page's calls.
#include <gtest/gtest.h>

#include "app/context.hpp"
#include "app/embedded_assets.hpp"

namespace vorna {
namespace {

// Builds the context from the embedded asset table and checks the configured values one by one. A
// change to the compiled-in configuration has to be made here as well. The "0.5.4" here must also
// agree with the package version checked further down.
TEST(AppContext, HoldsTheConfiguredValues) {
  const shell::ApplicationContext ctx = build_app_context(embedded_asset_table());
  const shell::Config& c = ctx.config;
  EXPECT_EQ(c.product_name, "Vorna");
  EXPECT_EQ(c.version, "0.5.4");
  EXPECT_EQ(c.identifier, "com.vorna.desktop");
  EXPECT_FALSE(c.app.csp);
  EXPECT_TRUE(c.app.with_global_api);
  EXPECT_EQ(c.build.dev_url, "http://localhost:1420/");
  EXPECT_EQ(c.build.frontend_dist, "../src");
  // The icons are compared as an ordered vector, so reordering the bundle icons fails this check
  // even when the set stays the same.
  EXPECT_EQ(c.bundle.icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                                      "icons/icon.icns", "icons/icon.ico"}));

  // ASSERT rather than EXPECT because the next line indexes windows[0], which would read past the
  // end if there were no window.
  ASSERT_EQ(c.app.windows.size(), 1u);
  const shell::WindowConfig& w = c.app.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.title, "Vorna");
  EXPECT_EQ(w.url, "index.html");
  // The flags are joined with &&, so a failure only reports that some flag in the group is off,
  // not which one.
  EXPECT_TRUE(w.create && w.drag_drop_enabled && w.resizable && w.maximizable && w.minimizable && w.closable);
  EXPECT_TRUE(w.focus && w.visible && w.decorations);
  EXPECT_FALSE(w.center || w.incognito || w.zoom_hotkeys_enabled || w.use_https_scheme);
  // Position and maximum size test false, so each is unset or zero.
  EXPECT_FALSE(w.maximized || w.fullscreen || w.x || w.y || w.max_width || w.max_height || w.devtools);
  // The 1100×750 start size sits above the 900×600 minimum checked below.
  EXPECT_EQ(w.width, 1100);
  EXPECT_EQ(w.height, 750);
  EXPECT_EQ(w.min_width, 900);
  EXPECT_EQ(w.min_height, 600);

  // Exactly the deep-link and shell entries; nothing for the dialog facility.
  EXPECT_EQ(c.plugins, Json::parse(R"({"deep-link":{"desktop":{"schemes":["vorna"]}},"shell":{"open":true}})"));

  // The display name matches config.product_name, while package_name is a separate value.
  EXPECT_EQ(ctx.package.name, "Vorna");
  EXPECT_EQ(ctx.package.package_name, "vorna-desktop");
  // The version splits into the numbers 0, 5 and 4 with no pre-release or build part. It
  // round-trips through to_string to the same text as config.version.
  EXPECT_EQ(ctx.package.version.to_string(), "0.5.4");
  EXPECT_EQ(ctx.package.version.major, 0u);
  EXPECT_EQ(ctx.package.version.minor, 5u);
  EXPECT_EQ(ctx.package.version.patch, 4u);
  EXPECT_TRUE(ctx.package.version.pre.empty() && ctx.package.version.build.empty());
  EXPECT_TRUE(ctx.package.authors.empty() && ctx.package.description.empty());

  // The icon holds RGBA bytes: 256 × 256 × 4 = 262144. The ASSERT guards the indexed reads in
  // alpha.
  EXPECT_EQ(ctx.default_icon.width, 256u);
  EXPECT_EQ(ctx.default_icon.height, 256u);
  ASSERT_EQ(ctx.default_icon.pixels.size(), 262144u);
  // The mark sits on an opaque square with transparent corners.
  auto alpha = [&](int x, int y) { return ctx.default_icon.pixels[(y * 256 + x) * 4 + 3]; };
  // alpha reads byte (y*256+x)*4+3, the fourth channel of a row-major pixel. Corner (0,0) is byte
  // 3, and the centre (128,128) is byte (32768+128)*4+3 = 131587.
  EXPECT_EQ(alpha(0, 0), 0);
  EXPECT_EQ(alpha(128, 128), 255);

  // The context's assets must compare equal to the embedded table's own list.
  EXPECT_EQ(ctx.assets.assets, embedded_asset_table().assets);
}

// Checks the catalogue: exactly 13 plugin keys, each with a default group named "default", no
// other groups and no global scope schema.
TEST(AccessList, CataloguesEveryPluginPermission) {
  const shell::AccessList access = build_access_list();
  // The counts sum to 346, checked as total below. The bare "core" entry has no permissions of its
  // own; its default group only names the core sub-plugins' defaults.
  const std::map<std::string, std::size_t> expected = {
      {"core", 0},       {"core:app", 28},      {"core:event", 8}, {"core:image", 10},   {"core:menu", 44},
      {"core:path", 16}, {"core:resources", 2}, {"core:tray", 22}, {"core:webview", 36}, {"core:window", 152},
      {"deep-link", 8},  {"dialog", 10},        {"shell", 10}};
  ASSERT_EQ(access.catalogue.size(), 13u);
  std::size_t total = 0;
  for (const auto& [key, plugin] : access.catalogue) {
    // ASSERT stops at an unknown key, since expected.at(key) on the next line would throw for it.
    ASSERT_TRUE(expected.contains(key)) << key;
    EXPECT_EQ(plugin.permissions.size(), expected.at(key)) << key;
    total += plugin.permissions.size();
    ASSERT_TRUE(plugin.default_group) << key;
    EXPECT_EQ(plugin.default_group->identifier, "default");
    EXPECT_TRUE(plugin.groups.empty());
    EXPECT_FALSE(plugin.global_scope_schema);
    // Every permission is keyed by its own identifier. An "allow-" entry lists exactly one allowed
    // command and none denied; any other entry lists the reverse.
    for (const auto& [id, entry] : plugin.permissions) {
      EXPECT_EQ(id, entry.identifier);
      bool allow = id.starts_with("allow-");
      EXPECT_EQ(entry.commands_allowed.size(), allow ? 1u : 0u) << id;
      EXPECT_EQ(entry.commands_denied.size(), allow ? 0u : 1u) << id;
    }
  }
  EXPECT_EQ(total, 346u);

  // The order matters because this is a vector compare. The core group uses full "core:x:default"
  // names, while core:app's group below uses bare permission ids.
  EXPECT_EQ(access.catalogue.at("core").default_group->permissions,
            (std::vector<std::string>{"core:path:default", "core:event:default", "core:window:default",
                                      "core:webview:default", "core:app:default", "core:image:default",
                                      "core:resources:default", "core:menu:default", "core:tray:default"}));
  EXPECT_EQ(access.catalogue.at("core:app").default_group->permissions,
            (std::vector<std::string>{"allow-version", "allow-name", "allow-shell-version", "allow-identifier",
                                      "allow-bundle-type", "allow-register-listener", "allow-remove-listener"}));
  // Permission names and command names differ: both allow-ask and deny-confirm govern the single
  // command "message".
  const auto& dialog = access.catalogue.at("dialog").permissions;
  EXPECT_EQ(dialog.at("allow-ask").commands_allowed, std::vector<std::string>{"message"});
  EXPECT_EQ(dialog.at("deny-confirm").commands_denied, std::vector<std::string>{"message"});
  // The hyphenated permission name maps to the underscored command set_title.
  EXPECT_EQ(access.catalogue.at("core:window").permissions.at("deny-set-title").commands_denied,
            std::vector<std::string>{"set_title"});

  // There are 93 grant keys. Each has one record for local pages in window "main", with no webview
  // list and no scope.
  EXPECT_EQ(access.grant.size(), 93u);
  for (const auto& [key, records] : access.grant) {
    ASSERT_EQ(records.size(), 1u) << key;
    const shell::CommandGrant& r = records[0];
    EXPECT_FALSE(r.origin.remote);
    ASSERT_EQ(r.windows.size(), 1u);
    EXPECT_EQ(r.windows[0].pattern(), "main");
    EXPECT_TRUE(r.webviews.empty());
    EXPECT_FALSE(r.scope_id);
  }
  // Nothing is denied or scoped, and program commands are not checked against the list.
  EXPECT_TRUE(access.denials.empty());
  EXPECT_TRUE(access.command_scopes.empty());
  EXPECT_TRUE(access.global_scopes.empty());
  EXPECT_FALSE(access.check_program_commands);
}

// Each name goes through decide_call for a local page with both labels "main". Every refusal must
// carry "Command <name> not allowed by ACL".
TEST(AccessList, GatesThePagesCalls) {
  const shell::AccessList access = build_access_list();
  using K = shell::GateDecision::Kind;
  struct Case {
    const char* name;
    K kind;
  };
  // A "plugin:" name is matched as a grant key exactly: a change of case or a trailing space
  // refuses it. confirm and ask are refused even though dialog permissions exist for them. Any
  // name not starting with lowercase "plugin:" is a program command, whether it exists or not.
  const Case cases[] = {
      {"plugin:dialog|open", K::plugin},
      {"plugin:dialog|message", K::plugin},  // the page's alert
      {"plugin:dialog|save", K::plugin},
      {"plugin:dialog|confirm", K::refuse},  // the page's confirm: no grant key
      {"plugin:dialog|ask", K::refuse},
      {"plugin:event|listen", K::plugin},
      {"plugin:event|unlisten", K::plugin},
      {"plugin:event|emit_to", K::plugin},
      {"plugin:shell|open", K::plugin},
      {"plugin:shell|execute", K::refuse},
      {"plugin:shell|spawn", K::refuse},
      {"plugin:shell|kill", K::refuse},
      {"plugin:shell|stdin_write", K::refuse},
      {"plugin:window|title", K::plugin},
      {"plugin:window|internal_toggle_maximize", K::plugin},
      {"plugin:window|set_title", K::refuse},
      {"plugin:window|close", K::refuse},
      {"plugin:window|minimize", K::refuse},
      {"plugin:window|toggle_maximize", K::refuse},
      {"plugin:webview|internal_toggle_devtools", K::plugin},
      {"plugin:webview|create_webview", K::refuse},
      {"plugin:app|shell_version", K::plugin},
      {"plugin:app|app_hide", K::refuse},
      {"plugin:deep-link|get_current", K::plugin},
      {"plugin:deep-link|register", K::refuse},
      {"plugin:deep-link|unregister", K::refuse},
      {"plugin:deep-link|is_registered", K::refuse},
      {"plugin:menu|set_as_windows_menu_for_nsapp", K::plugin},
      {"plugin:resources|close", K::plugin},
      {"plugin:core:window|title", K::refuse},  // the key uses the plugin name without "core:"
      {"plugin:fs|read_file", K::refuse},       // no such plugin in the catalogue
      {"plugin:dialog|Open", K::refuse},
      {"plugin:dialog|open ", K::refuse},
      {"save_api_key", K::program},
      {"no_such_command", K::program},  // refused later by the command table
      {"Plugin:dialog|open", K::program},
  };
  for (const Case& c : cases) {
    shell::GateDecision d = shell::decide_call(access, c.name, "main", "main", shell::CallOrigin::local());
    EXPECT_EQ(d.kind, c.kind) << c.name;
    if (c.kind == K::refuse) {
      // The refusal text embeds the name verbatim, trailing space included.
      EXPECT_EQ(d.refusal, std::string("Command ") + c.name + " not allowed by ACL");
    }
  }
  // Every grant is for local pages of the window "main".
  EXPECT_EQ(shell::decide_call(access, "plugin:dialog|open", "main", "main",
                               shell::CallOrigin::remote_page("https://example.com/"))
                .kind,
            K::refuse);
  // Another window label refuses the same call, since every grant's window pattern is "main".
  EXPECT_EQ(shell::decide_call(access, "plugin:dialog|open", "other", "other", shell::CallOrigin::local()).kind,
            K::refuse);
  // Program commands are not gated by origin: even a remote page gets program, in line with
  // check_program_commands being false.
  EXPECT_EQ(
      shell::decide_call(access, "save_api_key", "main", "main", shell::CallOrigin::remote_page("https://example.com/"))
          .kind,
      K::program);
}

}  // namespace
}  // namespace vorna
