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
  // for by the program); null when it has not come within the bound, which only
  // catches a start that never comes.
  nlohmann::json wait_for(const std::string& tool) const {
    auto until = std::chrono::steady_clock::now() + std::chrono::minutes(3);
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
  // Waits for its end (the bound only catches a hang); true when it has ended.
  bool ended() const { return !process || WaitForSingleObject(process, 180000) == WAIT_OBJECT_0; }
  bool running() const { return process && WaitForSingleObject(process, 0) == WAIT_TIMEOUT; }
};

// Waits (bounded) until no process holds the id `pid` any more; true when none does.
inline bool id_freed(DWORD pid) {
  for (int i = 0; i < 600; ++i) {
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (!process) return true;
    WaitForSingleObject(process, 100);
    CloseHandle(process);
    Sleep(20);
  }
  return false;
}

// A stand-in program started by this test program, outside any session, as an
// unrelated program would run beside it; ended with the scope. `name` is the
// file name it runs as (a copy in `folder`); its start is recorded in `log`, not
// in the session's record.
struct Bystander {
  PROCESS_INFORMATION process{};
  Bystander(const fs::path& folder, const std::wstring& name, const fs::path& log) {
    fs::path program = folder / name;
    place_tool(program);
    EnvOverride own_log(L"VORNA_FAKE_LOG", log.native());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    std::wstring line = L"\"" + program.native() + L"\"";
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup, &process))
      process = {};
  }
  Bystander(const Bystander&) = delete;
  Bystander& operator=(const Bystander&) = delete;
  ~Bystander() {
    if (!process.hProcess) return;
    TerminateProcess(process.hProcess, 0);
    WaitForSingleObject(process.hProcess, 180000);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  bool started() const { return process.hProcess != nullptr; }
  bool running() const { return process.hProcess && WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT; }
};

// A process, started suspended, that holds a given id; ended with the scope.
struct IdHolder {
  PROCESS_INFORMATION process{};
  IdHolder() = default;
  IdHolder(const IdHolder&) = delete;
  IdHolder& operator=(const IdHolder&) = delete;
  ~IdHolder() {
    if (!process.hProcess) return;
    TerminateProcess(process.hProcess, 0);
    WaitForSingleObject(process.hProcess, 10000);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  DWORD id() const { return process.dwProcessId; }
  bool running() const { return process.hProcess && WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT; }
};

inline DWORD WINAPI no_work(void*) { return 0; }

// Starts a process (suspended) that gets the id `pid` of a process that has
// ended, as an unrelated program would once ids come round again. Under Wine:
// process and thread ids come from one table whose freed ids, once enough are
// free, are handed out again first in, first out. Threads made and ended one
// after another walk that queue round; the one that gets `pid` is held while a
// round is counted, then let go, so that `pid` is behind exactly one round, and
// after that round a new process gets it. False when it did not work out (ids
// taken meanwhile by other processes), after a few tries.
inline bool take_process_id(DWORD pid, IdHolder& holder) {
  auto next_id = [](bool keep, HANDLE& kept) {
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, no_work, nullptr, CREATE_SUSPENDED, &id);
    if (!thread) return DWORD{0};
    if (keep) {
      kept = thread;
    } else {
      ResumeThread(thread);
      WaitForSingleObject(thread, INFINITE);
      CloseHandle(thread);
    }
    return id;
  };
  auto let_go = [](HANDLE thread) {
    ResumeThread(thread);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
  };
  constexpr int bound = 20000;
  for (int attempt = 0; attempt < 3; ++attempt) {
    HANDLE held = nullptr;
    for (int i = 0; i < bound && !held; ++i) {
      HANDLE thread = nullptr;
      if (next_id(true, thread) == pid)
        held = thread;
      else if (thread)
        let_go(thread);
    }
    if (!held) return false;
    HANDLE unused = nullptr;
    DWORD first = next_id(false, unused);
    int round = 0;
    for (DWORD id = 0; round < bound && id != first; ++round) id = next_id(false, unused);
    let_go(held);
    for (int i = 0; i < round; ++i) next_id(false, unused);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    std::wstring line = L"\"" + (program_folder() / "fake_tool.exe").native() + L"\"";
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr, &startup,
                        &process))
      return false;
    if (process.dwProcessId == pid) {
      holder.process = process;
      return true;
    }
    TerminateProcess(process.hProcess, 0);
    WaitForSingleObject(process.hProcess, 10000);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  return false;
}

}  // namespace support
