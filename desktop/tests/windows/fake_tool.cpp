// One stand-in program for the Windows tests, acting by its own file name:
//   vorna.exe, claude.exe and any other name: records its start and, as
//     vorna.exe, stays running until it is stopped (as the real tool serves);
//   bash.exe: a small Git Bash: "-lc <script>" runs the session script of the
//     chat console, "-lc 'command -v claude'" answers $VORNA_FAKE_CLAUDE,
//     once the file named by $VORNA_FAKE_WAIT_FOR exists when that is set (a
//     login shell that takes its time);
//   where.exe: what Windows' own does for the calls the program makes (Wine
//     8's where.exe prints nothing);
//   start.exe: Windows' `start` (built into its cmd), which runs the rest of
//     its line as written; Wine's start.exe splits and re-quotes it.
// Every start is recorded as one JSON line in the file named by $VORNA_FAKE_LOG.
#include <windows.h>
// After windows.h:
#include <shellapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::string narrow(std::wstring_view text) {
  if (text.empty()) return {};
  int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
  return out;
}

std::wstring wide(std::string_view text) {
  if (text.empty()) return {};
  int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

std::wstring env(const wchar_t* name) {
  wchar_t buffer[32768];
  DWORD n = GetEnvironmentVariableW(name, buffer, 32768);
  return n && n < 32768 ? std::wstring(buffer, n) : std::wstring();
}

DWORD parent_of(DWORD pid) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32W entry{sizeof entry};
  DWORD parent = 0;
  for (BOOL ok = Process32FirstW(snapshot, &entry); ok; ok = Process32NextW(snapshot, &entry))
    if (entry.th32ProcessID == pid) parent = entry.th32ParentProcessID;
  CloseHandle(snapshot);
  return parent;
}

void record(const nlohmann::json& line) {
  std::wstring path = env(L"VORNA_FAKE_LOG");
  if (path.empty()) return;
  HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  std::string text = line.dump() + "\n";
  DWORD wrote = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &wrote, nullptr);
  CloseHandle(file);
}

// One argument in the C run-time convention.
std::wstring quoted(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) return argument;
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

void hold() {
  for (;;) Sleep(INFINITE);
}

// ---- bash.exe ----

// The session script as POSIX shell words and the operators && and ;.
struct Token {
  bool op = false;
  std::string text;
};

std::vector<Token> tokens_of(std::string_view script) {
  std::vector<Token> out;
  std::string word;
  bool in_word = false;
  auto end_word = [&] {
    if (in_word) out.push_back({false, word});
    word.clear();
    in_word = false;
  };
  for (std::size_t i = 0; i < script.size(); ++i) {
    char c = script[i];
    if (c == '\'') {
      std::size_t close = script.find('\'', i + 1);
      if (close == std::string_view::npos) throw std::runtime_error("unterminated quote");
      word.append(script.substr(i + 1, close - i - 1));
      in_word = true;
      i = close;
    } else if (c == '\\' && i + 1 < script.size()) {
      word += script[++i];
      in_word = true;
    } else if (c == ' ') {
      end_word();
    } else if (c == ';') {
      end_word();
      out.push_back({true, ";"});
    } else if (c == '&' && i + 1 < script.size() && script[i + 1] == '&') {
      end_word();
      out.push_back({true, "&&"});
      ++i;
    } else if (std::string_view("&|<>()$`\"*?!#~").find(c) != std::string_view::npos) {
      throw std::runtime_error(std::string("unquoted special character ") + c);
    } else {
      word += c;
      in_word = true;
    }
  }
  end_word();
  return out;
}

// Git Bash keeps characters that Windows forbids in names in the private-use
// range (U+F000 + the character), so a folder such as "|d" can exist.
std::wstring windows_name(const std::string& posix_path) {
  std::wstring out;
  for (wchar_t c : wide(posix_path)) {
    if (c == L'/') c = L'\\';
    if (c == L'|' || c == L'<' || c == L'>' || c == L'*' || c == L'?') c = static_cast<wchar_t>(0xF000 + c);
    out += c;
  }
  return out;
}

int run_command(const std::vector<std::string>& words) {
  // cd [--] <folder>: as bash's, a word beginning with "-" before "--" is an
  // option, and this cd knows none.
  if (!words.empty() && words[0] == "cd") {
    std::vector<std::string> rest(words.begin() + 1, words.end());
    if (!rest.empty() && rest[0] == "--") {
      rest.erase(rest.begin());
    } else if (!rest.empty() && rest[0].starts_with('-')) {
      record({{"tool", "bash.exe"}, {"error", "cd: " + rest[0] + ": invalid option"}});
      return 2;
    }
    if (rest.size() != 1 || !SetCurrentDirectoryW(windows_name(rest[0]).c_str())) return 1;
    SetEnvironmentVariableW(L"PWD", wide(rest[0]).c_str());
    return 0;
  }
  if (words.size() == 2 && words[0] == "exec" && words[1] == "bash") hold();
  std::wstring application = windows_name(words[0]);
  std::wstring line;
  for (const std::string& word : words) line += (line.empty() ? L"" : L" ") + quoted(wide(word));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process))
    return 127;
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(process.hProcess, &code);
  return static_cast<int>(code);
}

int bash(const std::vector<std::string>& args) {
  if (args.size() != 2 || args[0] != "-lc") return 2;
  if (args[1] == "command -v claude") {
    for (std::wstring signal = env(L"VORNA_FAKE_WAIT_FOR");
         !signal.empty() && GetFileAttributesW(signal.c_str()) == INVALID_FILE_ATTRIBUTES;)
      Sleep(20);
    std::string answer = narrow(env(L"VORNA_FAKE_CLAUDE"));
    std::fwrite(answer.data(), 1, answer.size(), stdout);
    return 0;
  }
  std::vector<Token> tokens;
  try {
    tokens = tokens_of(args[1]);
  } catch (const std::exception& e) {
    record({{"tool", "bash.exe"}, {"error", e.what()}});
    return 2;
  }
  int status = 0;
  bool skip = false;
  std::vector<std::string> words;
  tokens.push_back({true, ";"});
  for (const Token& token : tokens) {
    if (!token.op) {
      words.push_back(token.text);
      continue;
    }
    if (!skip && !words.empty()) status = run_command(words);
    words.clear();
    skip = token.text == "&&" && status != 0;
  }
  return status;
}

// ---- where.exe ----

int where(const std::vector<std::string>& args) {
  if (args.size() != 1) return 2;
  std::wstring path = env(L"PATH");
  int found = 0;
  for (std::size_t start = 0; start <= path.size();) {
    std::size_t end = path.find(L';', start);
    if (end == std::wstring::npos) end = path.size();
    std::wstring folder = path.substr(start, end - start);
    start = end + 1;
    if (folder.empty()) continue;
    std::wstring candidate = folder + (folder.back() == L'\\' ? L"" : L"\\") + wide(args[0]);
    DWORD attributes = GetFileAttributesW(candidate.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      std::string line = narrow(candidate) + "\r\n";
      std::fwrite(line.data(), 1, line.size(), stdout);
      ++found;
    }
  }
  if (found) return 0;
  std::fputs("INFO: Could not find files for the given pattern(s).\r\n", stderr);
  return 1;
}

// ---- start.exe ----

// The text of a command line after its program name and the blanks behind it.
std::wstring_view after_program(std::wstring_view line) {
  std::size_t end = line.starts_with(L'"') ? line.find(L'"', 1) : line.find_first_of(L" \t");
  end = end == std::wstring_view::npos ? line.size() : std::min(line.size(), end + (line.starts_with(L'"') ? 1 : 0));
  line.remove_prefix(end);
  while (!line.empty() && (line.front() == L' ' || line.front() == L'\t')) line.remove_prefix(1);
  return line;
}

// Without a title, Wine's cmd hands its start.exe the rest of the line
// escaped as one C run-time argument without the enclosing quotes: each quote
// behind a backslash, the backslashes before it (and at the end) doubled.
// Undone here, this is the text Windows' cmd gives its built-in start. With a
// title, it hands the title as "\"<title>\"" and the rest as written.
std::wstring unescaped(std::wstring_view text) {
  std::wstring out;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] != L'\\') {
      out += text[i++];
      continue;
    }
    std::size_t backslashes = 0;
    for (; i < text.size() && text[i] == L'\\'; ++i) ++backslashes;
    if (i < text.size() && text[i] == L'"') {
      out.append(backslashes / 2, L'\\');
      out += text[i++];
    } else {
      out.append(i == text.size() ? backslashes / 2 : backslashes, L'\\');
    }
  }
  return out;
}

// As Windows' start: a first quoted text is the window's title; the rest is
// run as written, in a console of its own, and not waited for.
int start(std::wstring_view line) {
  std::wstring_view given = after_program(line);
  std::wstring rest;
  if (constexpr std::wstring_view open = L"\"\\\"", close = L"\\\"\""; given.starts_with(open)) {
    std::size_t end = given.find(close, open.size());
    if (end == std::wstring_view::npos) return 1;
    given.remove_prefix(end + close.size());
    while (!given.empty() && (given.front() == L' ' || given.front() == L'\t')) given.remove_prefix(1);
    rest = given;
  } else {
    rest = unescaped(given);
    if (rest.starts_with(L'"')) rest = std::wstring(after_program(rest));
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, rest.data(), nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE, nullptr, nullptr, &startup,
                      &process))
    return 1;
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return 0;
}

}  // namespace

int wmain() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(narrow(argv[i]));
  wchar_t module[MAX_PATH];
  std::wstring self(module, GetModuleFileNameW(nullptr, module, MAX_PATH));
  std::string tool = narrow(self.substr(self.find_last_of(L'\\') + 1));
  for (char& c : tool) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  wchar_t folder[32768];
  std::wstring cwd(folder, GetCurrentDirectoryW(32768, folder));

  nlohmann::json line = {{"tool", tool},
                         {"args", args},
                         {"cwd", narrow(cwd)},
                         {"pwd", narrow(env(L"PWD"))},
                         {"pid", GetCurrentProcessId()},
                         {"ppid", parent_of(GetCurrentProcessId())}};
  record(line);
  if (tool == "bash.exe") return bash(args);
  if (tool == "where.exe") return where(args);
  if (tool == "start.exe") return start(GetCommandLineW());
  if (tool == "vorna.exe") hold();
  return 0;
}
