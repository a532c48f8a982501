#pragma once
// The access list of the shell's own plugin commands ("plugin:<plugin>|<command>")
// and the gate that every page call passes before it runs.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"

namespace vorna::shell {

// A glob over labels or URLs: "*" any run of characters, "?" one character,
// "[abc]" / "[a-z]" / "[!a]" a character class; "\" escapes the next character.
class Glob {
 public:
  // nullopt when the pattern is malformed (an unclosed "[" or a trailing "\").
  static std::optional<Glob> compile(std::string_view pattern);
  bool matches(std::string_view text) const;
  const std::string& pattern() const { return pattern_; }

 private:
  std::string pattern_;
};

// Where a page call comes from: a page of an origin the shell serves itself
// (local), or any other page (remote, with its URL).
struct CallOrigin {
  bool remote = false;
  std::string url;  // remote only
  static CallOrigin local() { return {}; }
  static CallOrigin remote_page(std::string url) { return {true, std::move(url)}; }
};

// Which pages a grant record applies to: local pages, or remote pages whose URL
// matches the pattern.
struct GrantOrigin {
  bool remote = false;
  std::optional<Glob> url_pattern;  // remote only
};

struct CommandGrant {
  GrantOrigin origin;
  std::vector<Glob> windows;              // patterns over window labels
  std::vector<Glob> webviews;             // patterns over web-view labels
  std::optional<std::uint64_t> scope_id;  // no scopes are granted: always empty
};

struct PermissionGroup {
  std::string identifier;
  std::string description;
  std::vector<std::string> permissions;  // identifiers, or "<catalogue key>:<group>"
};

struct PermissionEntry {
  std::string identifier;  // "allow-<name>" or "deny-<name>"
  std::optional<std::uint64_t> version;
  std::optional<std::string> description;
  std::vector<std::string> commands_allowed;
  std::vector<std::string> commands_denied;
  // The catalogue's entries carry none of these; the record keeps their place.
  std::optional<std::vector<Json>> scopes_allowed, scopes_denied;
  std::optional<std::vector<std::string>> platforms;  // absent: every platform
};

struct PluginPermissions {
  std::optional<PermissionGroup> default_group;
  std::map<std::string, PermissionEntry> permissions;
  std::map<std::string, PermissionGroup> groups;  // further groups
  std::optional<Json> global_scope_schema;        // absent in every entry; nothing reads it
};

struct Scope {
  std::vector<Json> allow;
  std::vector<Json> deny;
};

struct AccessList {
  std::map<std::string, PluginPermissions> catalogue;
  std::map<std::string, std::vector<CommandGrant>> grant;    // command key -> records
  std::map<std::string, std::vector<CommandGrant>> denials;  // command key -> records
  // Scopes belong to the list's record but this program grants none, so both stay
  // empty and the gate does not consult them.
  std::map<std::uint64_t, Scope> command_scopes;
  std::map<std::string, Scope> global_scopes;
  bool check_program_commands = false;

  // The grant records that let a call of `name` through, or nothing. A denied name
  // gets nothing; otherwise the name is looked up as an exact key and the records
  // whose origin and window or web-view patterns match are kept.
  std::optional<std::vector<CommandGrant>> resolve_call_access(std::string_view name, std::string_view window_label,
                                                               std::string_view webview_label,
                                                               const CallOrigin& origin) const;
};

// "Command <name> not allowed by ACL": the refusal of a call the gate does not let through.
std::string not_allowed_text(std::string_view name);

// The gate's answer for one page call.
struct GateDecision {
  enum class Kind {
    refuse,   // reject the call with `refusal`
    plugin,   // hand to plugin `plugin` with command `command` and `grants`
    program,  // hand to the application's command handler
  };
  Kind kind = Kind::program;
  std::string refusal;  // "Command <name> not allowed by ACL"
  std::string plugin;   // plugin name, e.g. "dialog"
  std::string command;  // command name, e.g. "open"
  std::vector<CommandGrant> grants;
};

// Splits "plugin:<plugin>|<command>[|...]" (case-sensitive prefix); nullopt for
// any other name.
struct PluginCommandName {
  std::string plugin;
  std::string command;
};
std::optional<PluginCommandName> split_plugin_command(std::string_view name);

// Decides one page call: a plugin command (or, with check_program_commands, any
// command) without matching grant records is refused; a plugin command with
// records goes to its plugin; anything else goes to the command handler.
GateDecision decide_call(const AccessList& access, std::string_view name, std::string_view window_label,
                         std::string_view webview_label, const CallOrigin& origin);

}  // namespace vorna::shell
