// Wine's side of the Windows tests: the Unix path of a Windows path, the
// same file through drive Z:, and Unix programs started from a Windows test
// (a Linux user's symbolic links cannot be made through Wine's Windows
// calls: its CreateSymbolicLink reports success and makes nothing). Every
// helper answers "not here" off Wine.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace wine_unix {

// Wine's own exports; absent on Windows.
using UnixNameFunction = char*(__cdecl*)(const WCHAR*);
using DosNameFunction = WCHAR*(__cdecl*)(const char*);

inline UnixNameFunction UnixNameOf() {
  return reinterpret_cast<UnixNameFunction>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
}

inline DosNameFunction DosNameOf() {
  return reinterpret_cast<DosNameFunction>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_dos_file_name")));
}

// A UTF-8 text in UTF-16.
inline std::wstring Wide(const std::string& text) {
  if (text.empty()) return std::wstring();
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &wide[0], n);
  return wide;
}

// The Unix path of a Windows path (UTF-8) whose directory exists; empty off
// Wine.
inline std::string UnixPath(const std::string& path) {
  UnixNameFunction unix_name = UnixNameOf();
  if (unix_name == nullptr) return std::string();
  char* name = unix_name(Wide(path).c_str());
  if (name == nullptr) return std::string();
  std::string result = name;
  HeapFree(GetProcessHeap(), 0, name);
  return result;
}

// The Unix prefix's folder as a Z: path ("Z:\root\prefix"), from the
// environment Wine passes on; empty when not known.
inline std::string PrefixOnZ() {
  char value[MAX_PATH];
  DWORD n = GetEnvironmentVariableA("WINEPREFIX", value, sizeof value);
  if (n == 0 || n >= sizeof value || value[0] != '/') return std::string();
  std::string path = std::string("Z:") + value;
  for (char& c : path)
    if (c == '/') c = '\\';
  while (path.back() == '\\') path.pop_back();
  return path;
}

inline bool Polled(const std::function<bool()>& done) {
  // Long enough for a Unix program started in the emulated 32-bit machine.
  for (int i = 0; i < 3000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

// An argument as the command line's parser takes it apart again.
inline std::wstring Quoted(const std::string& argument) {
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, L'\\');
    quoted += static_cast<wchar_t>(static_cast<unsigned char>(c));
    backslashes = 0;
  }
  quoted.append(backslashes * 2, L'\\');
  return quoted + L"\"";
}

// Starts a Unix program (Wine runs it apart, with no handle to wait on).
inline bool StartUnix(const char* program, const std::vector<std::string>& arguments) {
  DosNameFunction dos_name = DosNameOf();
  if (dos_name == nullptr) return false;
  WCHAR* image = dos_name(program);
  if (image == nullptr) return false;
  std::wstring application = image;
  HeapFree(GetProcessHeap(), 0, image);
  std::wstring command = L"\"" + application + L"\"";
  for (const std::string& argument : arguments) command += L" " + Quoted(argument);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(application.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &started))
    return false;
  if (started.hProcess != nullptr) CloseHandle(started.hProcess);
  if (started.hThread != nullptr) CloseHandle(started.hThread);
  return true;
}

inline bool NameExists(const std::string& path) {
  WIN32_FIND_DATAA item;
  HANDLE find = FindFirstFileA(path.c_str(), &item);
  if (find == INVALID_HANDLE_VALUE) return false;
  FindClose(find);
  return true;
}

// The same file through drive Z:, which Wine maps to the root of the Unix
// file system (where drive C: is a folder); none off Wine.
inline std::optional<std::string> ThroughDriveZ(const std::string& path) {
  std::string unix_path = UnixPath(path);
  if (unix_path.empty()) return std::nullopt;
  std::string z = "Z:" + unix_path;
  for (char& c : z)
    if (c == '/') c = '\\';
  return z;
}

// Runs a shell script as a Unix program, with arguments as $1 and on, and
// waits until it is done: its last act makes the file marker (a Windows
// path in an existing folder), which Windows calls see; the marker is
// removed again. False when it could not be run or did not end in time.
inline bool RunUnixScript(const std::string& marker, const std::string& script,
                          const std::vector<std::string>& arguments) {
  std::string unix_marker = UnixPath(marker);
  std::vector<std::string> shell{"-c", script + " && : >\"$0\"", unix_marker};
  shell.insert(shell.end(), arguments.begin(), arguments.end());
  if (unix_marker.empty() || !StartUnix("/bin/sh", shell)) return false;
  bool done = Polled([&] { return NameExists(marker); });
  DeleteFileA(marker.c_str());
  return done;
}

}  // namespace wine_unix
