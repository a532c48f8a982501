/*
 * Pure string rules behind the Win32 code: path joins and long-path forms, reading
 * GetSystemDirectoryW's answer, a `where` search through an injected runner, and quoted command
 * lines for probes and consoles.
 */
#include "platform/windows_rules.hpp"

#include "platform/text_rules.hpp"

namespace vorna::platform::windows {

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

bool is_bare_drive(std::string_view base) {
  return base.size() == 2 && base[1] == ':' &&
         ((base[0] >= 'A' && base[0] <= 'Z') || (base[0] >= 'a' && base[0] <= 'z'));
}

}  // namespace

std::string join(std::string_view base, std::string_view piece) {
  std::string out(base);
  // No backslash after a bare drive: "C:" and "x" give "C:x", relative to drive C's current
  // folder, whereas "C:\x" would name a file at its root; "D:\a" and "b" give "D:\a\b".
  if (!base.empty() && !is_separator(base.back()) && !is_bare_drive(base)) out += '\\';
  out += piece;
  return out;
}

std::wstring long_path_form(std::wstring_view full) {
  if (full.starts_with(L"\\\\?\\") || full.starts_with(L"\\\\.\\")) return std::wstring(full);
  // A UNC path drops its two leading backslashes under the UNC prefix: \\srv\sh\x becomes
  // \\?\UNC\srv\sh\x.
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + std::wstring(full.substr(2));
  const bool drive = full.size() >= 3 && full[1] == L':' && full[2] == L'\\' &&
                     ((full[0] >= L'A' && full[0] <= L'Z') || (full[0] >= L'a' && full[0] <= L'z'));
  if (drive) return L"\\\\?\\" + std::wstring(full);
  return std::wstring(full);
}

std::wstring file_api_path(const std::wstring& given, const FullPath& full_path) {
  // Already in long form: full_path is not called at all.
  if (given.starts_with(L"\\\\?\\")) return given;
  std::optional<std::wstring> full = full_path(given);
  return full ? long_path_form(*full) : given;
}

std::optional<std::wstring> system_program_path(std::wstring_view buffer, std::size_t answer, std::wstring_view file) {
  // The answer counts the closing null when the folder did not fit, so any answer at or above the
  // buffer's size means the buffer was too small; a 260-character buffer with answer 300 gives
  // nothing.
  if (answer == 0 || answer >= buffer.size()) return std::nullopt;
  std::wstring path(buffer.substr(0, answer));
  path += L'\\';
  path += file;
  return path;
}

std::optional<std::string> where_search(const std::vector<std::string>& names, const ProbeRunner& run) {
  for (const std::string& name : names) {
    auto found = run({"where", name});
    if (found && found->exit_code == 0)
      if (auto line = first_line_answer(found->out)) return line;
  }
  return std::nullopt;
}

std::vector<std::string> git_bash_paths() {
  return {R"(C:\Program Files\Git\bin\bash.exe)", R"(C:\Program Files (x86)\Git\bin\bash.exe)",
          R"(C:\Program Files\Git\usr\bin\bash.exe)"};
}

std::string quote_argument(std::string_view argument) {
  bool quote = argument.empty() || argument.find_first_of(" \t") != std::string_view::npos;
  std::string out;
  if (quote) out += '"';
  std::size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      // Backslashes before a quote are doubled and one more escapes the quote: a\"b becomes
      // a\\\"b.
      out.append(backslashes * 2 + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    backslashes = 0;
    out += c;
  }
  if (quote) {
    out.append(backslashes * 2, '\\');
    out += '"';
  } else {
    // Unquoted, trailing backslashes stay single, since no quote follows them.
    out.append(backslashes, '\\');
  }
  return out;
}

std::string command_line(std::string_view program, const std::vector<std::string>& arguments) {
  std::string out = quote_argument(program);
  for (const std::string& argument : arguments) {
    out += ' ';
    out += quote_argument(argument);
  }
  return out;
}

std::vector<std::string> git_bash_console_arguments(std::string_view title, std::string_view bash,
                                                    std::string_view script) {
  return {"/d", "/v:off", "/c", "start", std::string(title), std::string(bash), "-lc", std::string(script)};
}

std::string caret_escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    // Each of ^ & | < > ( ) gets one caret before it: a&b becomes a^&b.
    if (std::string_view("^&|<>()").find(c) != std::string_view::npos) out += '^';
    out += c;
  }
  return out;
}

std::string cmd_console_arguments(std::string_view cmd, std::string_view line) {
  return R"(/d /v:off /c start "" ")" + std::string(cmd) + R"(" /d /v:off /k ")" + std::string(line) + '"';
}

}  // namespace vorna::platform::windows
