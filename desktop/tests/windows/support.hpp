#pragma once
// What the Windows tests share: a temporary folder, the stand-in programs, the
// record of their starts and waiting for it.
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "platform/windows/win_text.hpp"

namespace support {

namespace fs = std::filesystem;
using vorna::platform::windows::narrow;
using vorna::platform::windows::wide;

inline std::wstring env(const wchar_t* name) {
  wchar_t buffer[32768];
  DWORD n = GetEnvironmentVariableW(name, buffer, 32768);
  return n && n < 32768 ? std::wstring(buffer, n) : std::wstring();
}

// The folder of this test program, where the stand-in program lies.
inline fs::path program_folder() {
  wchar_t module[MAX_PATH];
  return fs::path(std::wstring(module, GetModuleFileNameW(nullptr, module, MAX_PATH))).parent_path();
}

// Puts the stand-in program at `to` under any name, creating its folders.
inline void place_tool(const fs::path& to) {
  fs::create_directories(to.parent_path());
  fs::copy_file(program_folder() / "fake_tool.exe", to, fs::copy_options::overwrite_existing);
}

// A temporary folder, removed at the end, with the record of the stand-ins'
// starts ($VORNA_FAKE_LOG) in it.
struct Scratch {
  fs::path root;
  fs::path log;
  static inline int count = 0;
  Scratch() {
    wchar_t temp[MAX_PATH];
    root = fs::path(std::wstring(temp, GetTempPathW(MAX_PATH, temp))) /
           (L"vorna-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++count));
    fs::create_directories(root);
    log = root / "starts.jsonl";
    SetEnvironmentVariableW(L"VORNA_FAKE_LOG", log.c_str());
  }
  ~Scratch() {
    SetEnvironmentVariableW(L"VORNA_FAKE_LOG", nullptr);
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  void clear_log() {
    std::error_code ec;
    fs::remove(log, ec);
  }
  std::vector<nlohmann::json> starts() const {
    std::vector<nlohmann::json> out;
    std::ifstream in(log, std::ios::binary);
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) out.push_back(nlohmann::json::parse(line));
    return out;
  }
  // The first recorded start of `tool`, waited for (the console is not waited
  // for by the program); null when it has not come within the bound.
  nlohmann::json wait_for(const std::string& tool) const {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < until) {
      for (const auto& start : starts())
        if (start["tool"] == tool) return start;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return nullptr;
  }
  // The tools that started, in order.
  std::vector<std::string> tools() const {
    std::vector<std::string> out;
    for (const auto& start : starts()) out.push_back(start["tool"]);
    return out;
  }
};

// Sets an environment variable for this process and its children until the
// end of the scope.
struct EnvOverride {
  std::wstring name, old;
  bool had;
  EnvOverride(const wchar_t* n, const std::wstring& value) : name(n), old(env(n)), had(!old.empty()) {
    SetEnvironmentVariableW(n, value.c_str());
  }
  ~EnvOverride() { SetEnvironmentVariableW(name.c_str(), had ? old.c_str() : nullptr); }
};

// A process watched from before it is stopped, so that its id cannot be taken
// by another process meanwhile.
struct Watch {
  HANDLE process;
  explicit Watch(DWORD pid) : process(OpenProcess(SYNCHRONIZE, FALSE, pid)) {}
  ~Watch() {
    if (process) CloseHandle(process);
  }
  // Waits (bounded) for its end; true when it has ended.
  bool ended() const { return !process || WaitForSingleObject(process, 30000) == WAIT_OBJECT_0; }
  bool running() const { return process && WaitForSingleObject(process, 0) == WAIT_TIMEOUT; }
};

}  // namespace support
