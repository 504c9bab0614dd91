// The real setup.exe (or pak.exe) started from a test as a deployment
// script starts it: the programs beside the test program, and a started
// process with a time-out that is ended if still running when the test is
// over. Every wait has a time-out: a program that waits for an answer
// nobody gives fails the test instead of hanging it.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "window_probe.h"

namespace setup_process {

constexpr char kLayerClass[] = "SetupLayerWindow";
constexpr DWORD kTimeout = 60000;

// The folder of this test program, with its trailing backslash: setup.exe
// and pak.exe are built beside it.
inline std::string ProgramDir() {
  char path[MAX_PATH * 2];
  DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
  std::string self(path, n);
  return self.substr(0, self.find_last_of("\\/") + 1);
}

// A program started with a command line; ended if still running when the
// test is over.
class SetupProcess {
 public:
  SetupProcess(const std::string& exe, const std::string& arguments, const std::string& current_dir) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    FCommandLine = "\"" + exe + "\" " + arguments;
    std::string line = FCommandLine;
    FStarted = CreateProcessA(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, current_dir.c_str(),
                              &startup, &FInfo) != 0;
    if (!FStarted) FStartError = GetLastError();
  }
  ~SetupProcess() {
    if (!FStarted) return;
    if (WaitForSingleObject(FInfo.hProcess, 0) == WAIT_TIMEOUT) {
      TerminateProcess(FInfo.hProcess, 99);
      WaitForSingleObject(FInfo.hProcess, 10000);
    }
    CloseHandle(FInfo.hThread);
    CloseHandle(FInfo.hProcess);
  }
  SetupProcess(const SetupProcess&) = delete;
  SetupProcess& operator=(const SetupProcess&) = delete;

  bool Started() const { return FStarted; }
  // Why the system did not start the program (GetLastError); 0 when it did.
  DWORD StartError() const { return FStartError; }
  const std::string& CommandLine() const { return FCommandLine; }
  DWORD Id() const { return FInfo.dwProcessId; }
  bool Running() const { return WaitForSingleObject(FInfo.hProcess, 0) == WAIT_TIMEOUT; }

  // Waits for the end, looking for the process's windows meanwhile; the
  // exit code, or none after the time-out. Every window seen, shown or
  // not, goes to windows_seen.
  std::optional<DWORD> WaitWatchingWindows(std::vector<std::string>& windows_seen) {
    ULONGLONG deadline = GetTickCount64() + kTimeout;
    while (WaitForSingleObject(FInfo.hProcess, 10) == WAIT_TIMEOUT) {
      for (HWND window : window_probe::TopWindows(Id(), false))
        windows_seen.push_back(window_probe::ClassOf(window) + " \"" + window_probe::TextOf(window) + "\"");
      if (GetTickCount64() > deadline) return std::nullopt;
    }
    return ExitCode();
  }

  std::optional<DWORD> Wait() {
    if (WaitForSingleObject(FInfo.hProcess, kTimeout) != WAIT_OBJECT_0) return std::nullopt;
    return ExitCode();
  }

  // The first visible window of ours for which found holds; null after
  // the time-out or when the process ended.
  HWND WaitForWindow(const std::function<bool(HWND)>& found) {
    ULONGLONG deadline = GetTickCount64() + kTimeout;
    while (Running() && GetTickCount64() < deadline) {
      for (HWND window : window_probe::TopWindows(Id(), true))
        if (window_probe::ClassOf(window) == kLayerClass && found(window)) return window;
      Sleep(20);
    }
    return nullptr;
  }

 private:
  DWORD ExitCode() const {
    DWORD code = 0;
    GetExitCodeProcess(FInfo.hProcess, &code);
    return code;
  }

  std::string FCommandLine;
  PROCESS_INFORMATION FInfo{};
  bool FStarted = false;
  DWORD FStartError = 0;
};

}  // namespace setup_process
