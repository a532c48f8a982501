#pragma once
// Windows text helpers: UTF-8 <-> UTF-16 and the system's message for an error.
#include <windows.h>

#include <expected>
#include <string>
#include <string_view>

#include "platform/windows_rules.hpp"

namespace vorna::platform::windows {

inline std::wstring wide(std::string_view text) {
  if (text.empty()) return {};
  int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

// Lossy: an unpaired surrogate becomes U+FFFD.
inline std::string narrow(std::wstring_view text) {
  if (text.empty()) return {};
  int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
  return out;
}

// "<system message> (os error N)".
inline std::string system_text(DWORD code) {
  wchar_t* buffer = nullptr;
  DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring message = length ? std::wstring(buffer, length) : L"Unknown error";
  if (buffer) LocalFree(buffer);
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' '))
    message.pop_back();
  return narrow(message) + " (os error " + std::to_string(code) + ")";
}

// A program of the system folder (cmd.exe, where.exe) by its full path, so that
// no program of the same name elsewhere is started instead; the reason when the
// system folder cannot be had.
inline std::expected<std::wstring, std::string> system_program(std::wstring_view file) {
  std::wstring folder(MAX_PATH, L'\0');
  UINT answer = GetSystemDirectoryW(folder.data(), MAX_PATH);
  DWORD error = GetLastError();
  if (auto path = system_program_path(folder, answer, file)) return *path;
  if (answer == 0) return std::unexpected("The system folder is unknown: " + system_text(error));
  return std::unexpected("The system folder's path is longer than " + std::to_string(MAX_PATH - 1) + " characters.");
}

}  // namespace vorna::platform::windows
