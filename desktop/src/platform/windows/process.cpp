// Child processes on Windows: the probes (`where`, Git Bash) and the chat
// console through `cmd`, held in a job object. The command lines come from
// windows_rules.
#include <windows.h>
#include <shlobj.h>

#include <cstddef>

#include "platform/platform.hpp"
#include "platform/windows/win_text.hpp"
#include "platform/windows_rules.hpp"

namespace vorna::platform {

namespace windows {

std::optional<std::filesystem::path> known_folder(REFKNOWNFOLDERID id);  // home.cpp

namespace {

struct Handle {
  HANDLE h = nullptr;
  ~Handle() {
    if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};

// Starts `application` with `line` as its command line and answers its process
// handle; nothing on failure, with GetLastError set. The child inherits no handle.
std::optional<PROCESS_INFORMATION> start(const std::wstring& application, std::wstring line, STARTUPINFOW& startup,
                                         DWORD flags = 0) {
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, FALSE, flags, nullptr, nullptr, &startup,
                      &process))
    return std::nullopt;
  return process;
}

// The same, the child inheriting exactly `handles` (inheritable ones) and no
// other: a handle that another thread has made inheritable for a child of its
// own (another probe's pipe end) never reaches this one, where it would keep
// that pipe open for as long as this child lives.
std::optional<PROCESS_INFORMATION> start_inheriting(const std::wstring& application, std::wstring line,
                                                    const STARTUPINFOW& startup, std::vector<HANDLE> handles) {
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<std::byte> storage(size);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
  if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size)) return std::nullopt;
  struct Release {
    LPPROC_THREAD_ATTRIBUTE_LIST list;
    ~Release() { DeleteProcThreadAttributeList(list); }
  } release{attributes};
  if (!UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles.data(),
                                 handles.size() * sizeof(HANDLE), nullptr, nullptr))
    return std::nullopt;
  STARTUPINFOEXW extended{};
  extended.StartupInfo = startup;
  extended.StartupInfo.cb = sizeof extended;
  extended.lpAttributeList = attributes;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, TRUE, EXTENDED_STARTUPINFO_PRESENT, nullptr,
                      nullptr, &extended.StartupInfo, &process))
    return std::nullopt;
  return process;
}

// A probe: empty closed input, output captured, errors discarded, waited for.
std::optional<ProbeOutput> probe(const std::wstring& application, const std::string& line) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handle in_read, in_write, out_read, out_write, null_error;
  if (!CreatePipe(&in_read.h, &in_write.h, &inheritable, 0)) return std::nullopt;
  if (!CreatePipe(&out_read.h, &out_write.h, &inheritable, 0)) return std::nullopt;
  SetHandleInformation(in_write.h, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(out_read.h, HANDLE_FLAG_INHERIT, 0);
  null_error.h = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  CloseHandle(in_write.h);
  in_write.h = nullptr;  // the input is empty and closed

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in_read.h;
  startup.hStdOutput = out_write.h;
  startup.hStdError = null_error.h;
  std::vector<HANDLE> handles = {in_read.h, out_write.h};
  if (null_error.h != INVALID_HANDLE_VALUE) handles.push_back(null_error.h);
  auto process = start_inheriting(application, wide(line), startup, std::move(handles));
  CloseHandle(out_write.h);
  out_write.h = nullptr;
  if (!process) return std::nullopt;
  Handle process_handle{process->hProcess}, thread_handle{process->hThread};

  ProbeOutput result;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(out_read.h, buffer, sizeof buffer, &got, nullptr) && got > 0) result.out.append(buffer, got);
  WaitForSingleObject(process->hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process->hProcess, &code);
  result.exit_code = static_cast<int>(code);
  return result;
}

// The program a probe starts: a path as given, a bare name from the system
// folder; nothing when that folder cannot be had.
std::optional<std::wstring> application_for(const std::string& program) {
  if (program.find_first_of("\\/") != std::string::npos) return wide(program);
  std::string file = program;
  if (file.find('.') == std::string::npos) file += ".exe";
  auto path = system_program(wide(file));
  if (!path) return std::nullopt;
  return *path;
}

}  // namespace

}  // namespace windows

std::optional<ProbeOutput> run_probe(const std::vector<std::string>& argv) {
  if (argv.empty()) return std::nullopt;
  std::vector<std::string> rest(argv.begin() + 1, argv.end());
  auto application = windows::application_for(argv[0]);
  if (!application) return std::nullopt;
  return windows::probe(*application, windows::command_line(argv[0], rest));
}

std::optional<std::filesystem::path> known_folder(KnownFolder folder) {
  switch (folder) {
    case KnownFolder::home:
      return windows::known_folder(FOLDERID_Profile);
    case KnownFolder::local_app_data:
      return windows::known_folder(FOLDERID_LocalAppData);
    case KnownFolder::roaming_app_data:
      return windows::known_folder(FOLDERID_RoamingAppData);
  }
  return std::nullopt;
}

std::optional<std::string> find_on_program_path(const std::string& name) {
  return windows::where_search({name}, run_probe);
}

std::vector<std::filesystem::path> git_bash_candidates() {
  std::vector<std::filesystem::path> out;
  for (const std::string& path : windows::git_bash_paths()) out.emplace_back(windows::wide(path));
  return out;
}

// Git Bash is the shell asked on Windows; there is no login shell.
std::optional<std::filesystem::path> login_shell() { return std::nullopt; }

// The session is the job: every process the first `cmd` starts (`start`, the
// console's shell, the tool and what the tool starts) is born into it, so ending
// the job ends exactly the session, whatever became of the process ids. The job
// has no kill-on-close limit: closing our handle, as the program's end does,
// leaves the session running.
struct ConsoleSession::State {
  HANDLE job = nullptr;
  DWORD first_process = 0;
  State(HANDLE j, DWORD first) : job(j), first_process(first) {}
  ~State() {
    if (job) CloseHandle(job);
  }
  State(const State&) = delete;
  State& operator=(const State&) = delete;
};

ConsoleSession::ConsoleSession(std::unique_ptr<State> state) : state_(std::move(state)) {}
ConsoleSession::ConsoleSession(ConsoleSession&&) noexcept = default;
ConsoleSession& ConsoleSession::operator=(ConsoleSession&&) noexcept = default;
ConsoleSession::~ConsoleSession() = default;

std::uint32_t ConsoleSession::first_process_id() const { return state_ ? state_->first_process : 0; }

[[nodiscard]] std::expected<ConsoleSession, ConsoleError> open_console(const ConsoleRequest& request) {
  const auto kind = request.git_bash ? ConsoleError::Kind::git_bash : ConsoleError::Kind::terminal;
  // The system's cmd.exe by its full path, for the first `cmd` and for the one
  // that `start` opens: never a program of that name in the current folder.
  auto found = windows::system_program(L"cmd.exe");
  if (!found) return std::unexpected(ConsoleError{kind, found.error()});
  const std::wstring& cmd = *found;
  const std::string cmd_text = windows::narrow(cmd);
  std::string line;
  if (request.git_bash) {
    line = windows::command_line(
        cmd_text, windows::git_bash_console_arguments(request.title, windows::narrow(request.git_bash->native()),
                                                      request.script));
  } else {
    line = windows::quote_argument(cmd_text) + " " + windows::cmd_console_arguments(cmd_text, request.cmd_line);
  }
  windows::Handle job{CreateJobObjectW(nullptr, nullptr)};
  if (!job.h) return std::unexpected(ConsoleError{kind, windows::system_text(GetLastError())});
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  // Suspended until it is in the job, so that nothing it starts escapes it.
  auto process = windows::start(cmd, windows::wide(line), startup, CREATE_SUSPENDED);
  if (!process) return std::unexpected(ConsoleError{kind, windows::system_text(GetLastError())});
  windows::Handle process_handle{process->hProcess}, thread_handle{process->hThread};
  if (!AssignProcessToJobObject(job.h, process->hProcess)) {
    DWORD error = GetLastError();
    TerminateProcess(process->hProcess, 1);
    return std::unexpected(ConsoleError{kind, windows::system_text(error)});
  }
  ResumeThread(process->hThread);
  auto state = std::make_unique<ConsoleSession::State>(job.h, process->dwProcessId);
  job.h = nullptr;
  return ConsoleSession(std::move(state));
}

void ConsoleSession::stop() {
  if (!state_) return;
  std::unique_ptr<State> session = std::move(state_);
  TerminateJobObject(session->job, 1);
  // The processes are ended asynchronously: wait (bounded) until none is left,
  // so that the next session does not meet the last one's.
  for (int i = 0; i < 500; ++i) {
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info{};
    if (!QueryInformationJobObject(session->job, JobObjectBasicAccountingInformation, &info, sizeof info, nullptr) ||
        info.ActiveProcesses == 0)
      break;
    Sleep(20);
  }
}

}  // namespace vorna::platform
