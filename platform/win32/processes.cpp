// Processes: the elevated start through pkexec, process handles (pidfd), waiting, exit codes,
// ending a process; the canonical path of an open file.
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <fstream>
#include <optional>
#include <thread>
#include <vector>

#include "internal.h"

extern char** environ;

namespace win32 {

namespace {

// A child process started by ShellExecuteExW. The exit status is looked at without reaping
// the child until the handle is closed, so the pid cannot be reused meanwhile.
class process_object : public waitable_object {
 public:
  process_object(pid_t pid, int pidfd) : pid(pid), pidfd(pidfd) {}
  ~process_object() override {
    siginfo_t info{};
    waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG);
    close(pidfd);
  }

  // The exit status once the process has ended.
  std::optional<DWORD> exit_code() {
    siginfo_t info{};
    if (waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == 0) return std::nullopt;
    if (terminated_with) return *terminated_with;
    return info.si_code == CLD_EXITED ? DWORD(info.si_status) : DWORD(128 + info.si_status);
  }

  DWORD wait(DWORD milliseconds) override {
    pollfd ended{pidfd, POLLIN, 0};
    int timeout = milliseconds == INFINITE ? -1 : int(std::min<DWORD>(milliseconds, INT_MAX));
    for (;;) {
      int n = poll(&ended, 1, timeout);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        SetLastError(error_from_errno(errno));
        return WAIT_FAILED;
      }
      return n == 0 ? WAIT_TIMEOUT : WAIT_OBJECT_0;
    }
  }

  pid_t pid;
  int pidfd;
  std::optional<DWORD> terminated_with;
};

int pidfd_open(pid_t pid) { return int(syscall(SYS_pidfd_open, pid, 0)); }

// The command name of a running process, as /proc/PID/stat gives it to any user (the name of
// the program file it runs, at most 15 bytes).
std::string command_name(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  size_t open = text.find('('), close = text.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return {};
  return text.substr(open + 1, close - open - 1);
}

BOOL failed(DWORD error) {
  SetLastError(error);
  return FALSE;
}

}  // namespace

}  // namespace win32

using namespace win32;

BOOL ShellExecuteExW(SHELLEXECUTEINFOW* info) {
  if (info == nullptr || info->cbSize != sizeof(SHELLEXECUTEINFOW) || info->lpFile == nullptr)
    return failed(ERROR_INVALID_PARAMETER);
  info->hProcess = nullptr;
  std::u16string_view verb = info->lpVerb ? std::u16string_view(info->lpVerb, wide_length(info->lpVerb)) : u"";
  if (verb != u"runas") return failed(ERROR_NO_ASSOCIATION);
  auto program = windows_to_linux_path(std::u16string_view(info->lpFile, wide_length(info->lpFile)));
  if (!program) return FALSE;

  std::vector<std::string> args{"pkexec", *program};
  if (info->lpParameters && *info->lpParameters) {
    // CommandLineToArgvW reads its first item as a program path, by other quoting rules; a
    // placeholder in front keeps the parameters' own rules for every one of them.
    std::u16string line = u"x " + std::u16string(info->lpParameters, wide_length(info->lpParameters));
    int count = 0;
    LPWSTR* split = CommandLineToArgvW(line.c_str(), &count);
    if (split == nullptr) return FALSE;
    for (int k = 1; k < count; ++k) args.push_back(wide_to_utf8(std::u16string_view(split[k], wide_length(split[k]))));
    LocalFree(split);
  }
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  if (int error = posix_spawnp(&pid, "pkexec", nullptr, nullptr, argv.data(), environ); error != 0)
    return failed(error == ENOENT ? ERROR_FILE_NOT_FOUND : error_from_errno(error));
  int pidfd = pidfd_open(pid);
  if (pidfd < 0) {
    DWORD error = error_from_errno(errno);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return failed(error);
  }
  auto process = std::make_unique<process_object>(pid, pidfd);

  // pkexec replaces itself with the program once the user has agreed; until then the process
  // is pkexec. A pkexec that ends on its own with 126 or 127 was declined or dismissed.
  for (;;) {
    if (auto code = process->exit_code()) {
      if (*code == 126 || *code == 127) return failed(ERROR_CANCELLED);
      break;  // the program ran and has ended already
    }
    if (std::string name = command_name(pid); !name.empty() && name != "pkexec") break;
    pollfd ended{pidfd, POLLIN, 0};
    poll(&ended, 1, 10);
  }
  info->hInstApp = reinterpret_cast<HINSTANCE>(static_cast<intptr_t>(42));  // above 32: success
  if (info->fMask & SEE_MASK_NOCLOSEPROCESS) info->hProcess = handle_register(std::move(process));
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
  auto* object = handle_as<waitable_object>(hHandle);
  return object ? object->wait(dwMilliseconds) : WAIT_FAILED;
}

BOOL GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode) {
  auto* process = handle_as<process_object>(hProcess);
  if (process == nullptr) return FALSE;
  if (lpExitCode == nullptr) return failed(ERROR_INVALID_PARAMETER);
  *lpExitCode = process->exit_code().value_or(STILL_ACTIVE);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL TerminateProcess(HANDLE hProcess, UINT uExitCode) {
  auto* process = handle_as<process_object>(hProcess);
  if (process == nullptr) return FALSE;
  if (process->exit_code()) return failed(ERROR_ACCESS_DENIED);  // as Windows: it has ended already
  if (syscall(SYS_pidfd_send_signal, process->pidfd, SIGKILL, nullptr, 0) != 0)
    return failed(errno == EPERM ? ERROR_ACCESS_DENIED : error_from_errno(errno));
  process->terminated_with = uExitCode;
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

DWORD GetCurrentProcessId() { return DWORD(getpid()); }

DWORD GetFinalPathNameByHandleW(HANDLE hFile, LPWSTR lpszFilePath, DWORD cchFilePath, DWORD dwFlags) {
  file_object* file = handle_as<file_object>(hFile);
  if (file == nullptr) return 0;
  if (dwFlags != (FILE_NAME_NORMALIZED | VOLUME_NAME_DOS)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string target(PATH_MAX, '\0');
  ssize_t n = readlink(("/proc/self/fd/" + std::to_string(file->fd)).c_str(), target.data(), target.size());
  if (n < 0 || size_t(n) >= target.size()) {
    SetLastError(n < 0 ? error_from_errno(errno) : ERROR_FILENAME_EXCED_RANGE);
    return 0;
  }
  target.resize(size_t(n));
  std::u16string path = linux_to_windows_path(target);
  if (path.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return 0;
  }
  path = u"\\\\?\\" + path;
  if (path.size() >= cchFilePath) return DWORD(path.size() + 1);
  std::copy(path.begin(), path.end(), lpszFilePath);
  lpszFilePath[path.size()] = 0;
  SetLastError(ERROR_SUCCESS);
  return DWORD(path.size());
}
