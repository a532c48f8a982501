/*
 * Implements the gate that every page call passes. It contains a small glob matcher over window
 * labels, web-view labels and page URLs, a lookup of grant records by exact command name, and the
 * decision whether a call is refused, handed to a plugin or handed to the application's handler.
 * Glob::compile checks bracket and escape syntax once, so the matcher can rely on every "[" having
 * a closing "]". decide_call combines resolve_call_access, split_plugin_command and
 * check_program_commands into one GateDecision.
 */
#include "shell/access.hpp"

namespace vorna::shell {
namespace {

// Matches one character class starting after "[" at pattern[p]; sets p past "]".
bool class_matches(std::string_view pattern, std::size_t& p, char c) {
  bool negate = false;
  if (p < pattern.size() && (pattern[p] == '!' || pattern[p] == '^')) {
    negate = true;
    ++p;
  }
  bool hit = false;
  // A "]" right after "[" or "[!" is a member of the class, not its end.
  bool first = true;
  while (p < pattern.size() && (first || pattern[p] != ']')) {
    first = false;
    char lo = pattern[p];
    if (lo == '\\' && p + 1 < pattern.size()) lo = pattern[++p];
    ++p;
    char hi = lo;
    // A range needs a character on both sides, so in "[a-]" the "-" is literal and the class
    // matches 'a' or '-'.
    if (p + 1 < pattern.size() && pattern[p] == '-' && pattern[p + 1] != ']') {
      hi = pattern[p + 1];
      if (hi == '\\' && p + 2 < pattern.size()) {
        hi = pattern[p + 2];
        ++p;
      }
      p += 2;
    }
    if (lo <= c && c <= hi) hit = true;
  }
  ++p;  // past "]" (compile() made sure it is there)
  return hit != negate;
}

// Backtracks only to the most recent "*": on a mismatch the pattern restarts after that star and
// the star absorbs one more text character. For "a*c" against "abbc" the star absorbs both 'b's
// before 'c' matches.
bool glob_match(std::string_view pattern, std::string_view text) {
  std::size_t p = 0, t = 0;
  std::size_t star_p = std::string_view::npos, star_t = 0;
  while (t < text.size()) {
    if (p < pattern.size()) {
      char pc = pattern[p];
      if (pc == '*') {
        star_p = ++p;
        star_t = t;
        continue;
      }
      if (pc == '?') {
        ++p;
        ++t;
        continue;
      }
      if (pc == '[') {
        std::size_t q = p + 1;
        // A class that does not match falls through to the backtracking step below.
        if (class_matches(pattern, q, text[t])) {
          p = q;
          ++t;
          continue;
        }
      } else {
        if (pc == '\\' && p + 1 < pattern.size()) pc = pattern[p + 1];
        if (pc == text[t]) {
          // An escaped character spans two pattern bytes, so the pattern index advances past both.
          p += pattern[p] == '\\' ? 2 : 1;
          ++t;
          continue;
        }
      }
    }
    if (star_p == std::string_view::npos) return false;
    p = star_p;
    t = ++star_t;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool any_matches(const std::vector<Glob>& patterns, std::string_view label) {
  for (const Glob& g : patterns)
    if (g.matches(label)) return true;
  return false;
}

}  // namespace

// Parses classes the same way as class_matches, so an accepted pattern never makes the matcher
// read past its end. "[]" is rejected because its "]" is literal, while "[]]" is accepted.
std::optional<Glob> Glob::compile(std::string_view pattern) {
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '\\') {
      if (i + 1 == pattern.size()) return std::nullopt;
      ++i;
    } else if (pattern[i] == '[') {
      std::size_t j = i + 1;
      if (j < pattern.size() && (pattern[j] == '!' || pattern[j] == '^')) ++j;
      if (j < pattern.size() && pattern[j] == ']') ++j;  // a leading "]" is literal
      while (j < pattern.size() && pattern[j] != ']') {
        // An escaped character is skipped so that "\]" does not close the class.
        if (pattern[j] == '\\') ++j;
        ++j;
      }
      if (j >= pattern.size()) return std::nullopt;
      i = j;
    }
  }
  Glob g;
  g.pattern_ = std::string(pattern);
  return g;
}

bool Glob::matches(std::string_view text) const { return glob_match(pattern_, text); }

std::optional<std::vector<CommandGrant>> AccessList::resolve_call_access(std::string_view name,
                                                                         std::string_view window_label,
                                                                         std::string_view webview_label,
                                                                         const CallOrigin& origin) const {
  // Only the presence of a denial key counts: it refuses the name whatever its records' origins or
  // patterns say.
  if (denials.find(std::string(name)) != denials.end()) return std::nullopt;
  auto it = grant.find(std::string(name));
  if (it == grant.end()) return std::nullopt;
  std::vector<CommandGrant> kept;
  for (const CommandGrant& record : it->second) {
    bool origin_ok = false;
    // Local records serve only local calls and remote records only remote calls; a remote record
    // without a URL pattern matches nothing.
    if (!record.origin.remote && !origin.remote) {
      origin_ok = true;
    } else if (record.origin.remote && origin.remote) {
      origin_ok = record.origin.url_pattern && record.origin.url_pattern->matches(origin.url);
    }
    if (!origin_ok) continue;
    // Either a web-view label match or a window label match is enough.
    if (any_matches(record.webviews, webview_label) || any_matches(record.windows, window_label))
      kept.push_back(record);
  }
  // Records that exist but fit none of the call's origin or labels count the same as no grant.
  if (kept.empty()) return std::nullopt;
  return kept;
}

// For "plugin:dialog|open|x" this gives plugin "dialog" and command "open"; for "plugin:dialog"
// the command is empty.
std::optional<PluginCommandName> split_plugin_command(std::string_view name) {
  constexpr std::string_view prefix = "plugin:";
  if (!name.starts_with(prefix)) return std::nullopt;
  std::string_view rest = name.substr(prefix.size());
  std::size_t bar = rest.find('|');
  PluginCommandName out;
  out.plugin = std::string(rest.substr(0, bar));
  if (bar != std::string_view::npos) {
    std::string_view after = rest.substr(bar + 1);
    out.command = std::string(after.substr(0, after.find('|')));
  }
  return out;
}

std::string not_allowed_text(std::string_view name) { return "Command " + std::string(name) + " not allowed by ACL"; }

GateDecision decide_call(const AccessList& access, std::string_view name, std::string_view window_label,
                         std::string_view webview_label, const CallOrigin& origin) {
  auto grants = access.resolve_call_access(name, window_label, webview_label, origin);
  auto plugin = split_plugin_command(name);
  GateDecision d;
  // With check_program_commands off, a non-plugin call passes without any grant check.
  if ((plugin || access.check_program_commands) && !grants) {
    d.kind = GateDecision::Kind::refuse;
    d.refusal = not_allowed_text(name);
    return d;
  }
  if (plugin) {
    d.kind = GateDecision::Kind::plugin;
    d.plugin = std::move(plugin->plugin);
    d.command = std::move(plugin->command);
    // grants is present here because a plugin call without grants returned above.
    d.grants = std::move(*grants);
    return d;
  }
  d.kind = GateDecision::Kind::program;
  return d;
}

}  // namespace vorna::shell
