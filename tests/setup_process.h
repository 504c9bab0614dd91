// The real setup.exe (or pak.exe) started from a test as a deployment
// script starts it: the programs beside the test program, and a started
// process with a time-out that is ended if still running when the test is
// over. Every wait has a time-out: a program that waits for an answer
// nobody gives fails the test instead of hanging it.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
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

// A UTF-8 text in UTF-16.
inline std::wstring Utf8Wide(const std::string& text) {
  if (text.empty()) return std::wstring();
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &wide[0], n);
  return wide;
}

// A program started with a command line (UTF-8, as the programs take it);
// ended if still running when the test is over.
class SetupProcess {
 public:
  SetupProcess(const std::string& exe, const std::string& arguments, const std::string& current_dir) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    FCommandLine = "\"" + exe + "\" " + arguments;
    std::wstring line = Utf8Wide(FCommandLine);
    FStarted = CreateProcessW(Utf8Wide(exe).c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr,
                              Utf8Wide(current_dir).c_str(), &startup, &FInfo) != 0;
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

// Waits for setup to end: its exit code, or none (a failure) when it did not
// end in time. Any window it made, shown or not, is a failure too.
inline std::optional<DWORD> WaitWithoutWindows(SetupProcess& setup) {
  std::vector<std::string> windows;
  std::optional<DWORD> code = setup.WaitWatchingWindows(windows);
  EXPECT_TRUE(code.has_value()) << setup.CommandLine() << " did not end";
  std::sort(windows.begin(), windows.end());
  windows.erase(std::unique(windows.begin(), windows.end()), windows.end());
  EXPECT_EQ(windows, std::vector<std::string>{}) << "windows of " << setup.CommandLine();
  return code;
}

}  // namespace setup_process
