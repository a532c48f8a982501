/*
 * Builds, as pure string work, the command text that opens the chat session on each platform and
 * the list of places where the `claude` tool may be. The two bash scripts share tool_call and make
 * the folder and the tool path one single-quoted word each; the Git Bash form first turns every
 * backslash into a forward slash. The cmd line uses double quotes with caret escaping instead.
 * fits_cmd_cd and candidate_paths serve the launcher and the tool search.
 */
#include "workspace/session_rules.hpp"

#include "platform/console_rules.hpp"
#include "platform/windows_rules.hpp"

namespace vorna::workspace {

namespace {

std::string forward_slashes(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}

// Callers pass the path already quoted for their shell, so this one suffix serves all three forms.
std::string tool_call(std::string_view quoted_cli, std::uint16_t port) {
  return std::string(quoted_cli) + " claude --port " + std::to_string(port) + " --no-browser";
}

}  // namespace

std::string posix_session_script(std::string_view dir, std::string_view cli, std::uint16_t port) {
  return "cd -- " + platform::single_quoted(dir) + " && " + tool_call(platform::single_quoted(cli), port) +
         "; exec bash";
}

std::string git_bash_script(std::string_view dir, std::string_view cli, std::uint16_t port) {
  return "cd -- " + platform::single_quoted(forward_slashes(dir)) + " && " +
         tool_call(platform::single_quoted(forward_slashes(cli)), port) + "; exec bash";
}

std::string cmd_session_line(std::string_view dir, std::string_view cli, std::uint16_t port) {
  return "cd /d \"" + platform::windows::caret_escaped(dir) + "\" && " +
         tool_call("\"" + platform::windows::caret_escaped(cli) + "\"", port);
}

bool fits_cmd_cd(std::string_view dir) {
  while (!dir.empty() && (dir.back() == '\\' || dir.back() == '/')) dir.remove_suffix(1);
  std::size_t units = 0;
  for (unsigned char c : dir) {
    // Each UTF-8 character is counted at its lead byte only. Example: "é" is bytes C3 A9, so it
    // counts 1.
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte adds nothing
    // A four-byte lead (F0 and above) counts 2, because UTF-16 needs a surrogate pair for that
    // character.
    units += c >= 0xF0 ? 2 : 1;        // a character beyond the BMP is a surrogate pair
  }
  return units <= cmd_cd_limit;
}

std::vector<std::string> candidate_paths(std::span<const product::Place> places, const BaseFolders& folders,
                                         char separator) {
  auto join = [separator](const std::string& base, std::string_view piece) {
    std::string out = base;
    // This holds only with a backslash separator. Example: base "C:" with piece "x" gives "C:x",
    // with no separator added.
    bool bare_drive = separator == '\\' && base.size() == 2 && base[1] == ':' &&
                      ((base[0] >= 'A' && base[0] <= 'Z') || (base[0] >= 'a' && base[0] <= 'z'));
    if (!base.empty() && base.back() != '\\' && base.back() != '/' && !bare_drive) out += separator;
    out += piece;
    return out;
  };
  std::vector<std::string> out;
  for (const product::Place& place : places) {
    const std::optional<std::string>* base = nullptr;
    // Places based on none are taken exactly as written, and they need no folder.
    switch (place.base) {
      case product::Base::none:
        out.emplace_back(place.path);
        continue;
      case product::Base::home:
        base = &folders.home;
        break;
      case product::Base::local_app_data:
        base = &folders.local_app_data;
        break;
      case product::Base::roaming_app_data:
        base = &folders.roaming_app_data;
        break;
    }
    // An unavailable folder drops only its own place. The output keeps the order of `places`.
    if (*base) out.push_back(join(**base, place.path));
  }
  return out;
}

}  // namespace vorna::workspace
