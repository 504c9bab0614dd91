// Looking at another process's windows from outside: class, text, the
// top-level windows of a process and their children. Shared by the programs
// that drive setup.exe as a person would.
#pragma once

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

namespace window_probe {

inline std::string ClassOf(HWND window) {
  char name[256] = {};
  GetClassNameA(window, name, sizeof name);
  return name;
}

// The window's text as its own window procedure gives it; empty when the
// window does not answer within five seconds.
inline std::string TextOf(HWND window) {
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutA(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length)) return std::string();
  std::string text(length + 1, '\0');
  DWORD_PTR copied = 0;
  if (!SendMessageTimeoutA(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), SMTO_ABORTIFHUNG,
                           5000, &copied))
    return std::string();
  text.resize(std::min<std::size_t>(copied, length));
  return text;
}

// The same through the wide calls: the text as the window holds it, on any
// code page.
inline std::wstring WideTextOf(HWND window) {
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length)) return std::wstring();
  std::wstring text(length + 1, L'\0');
  DWORD_PTR copied = 0;
  if (!SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), SMTO_ABORTIFHUNG,
                           5000, &copied))
    return std::wstring();
  text.resize(std::min<std::size_t>(copied, length));
  return text;
}

// The system calls enumeration callbacks with its own calling convention
// (stdcall on i686), which a lambda cannot have: plain functions, then.
struct WindowSearch {
  DWORD process;
  bool visible_only;
  std::vector<HWND> found;
};

inline BOOL CALLBACK AddIfInProcess(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<WindowSearch*>(data);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner == search->process && (!search->visible_only || IsWindowVisible(window))) search->found.push_back(window);
  return TRUE;
}

inline BOOL CALLBACK AddWindow(HWND window, LPARAM data) {
  reinterpret_cast<std::vector<HWND>*>(data)->push_back(window);
  return TRUE;
}

// The top-level windows of a process (the visible ones only, unless asked).
inline std::vector<HWND> TopWindows(DWORD process, bool visible_only = true) {
  WindowSearch search{process, visible_only, {}};
  EnumWindows(AddIfInProcess, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

inline std::vector<HWND> Children(HWND parent) {
  std::vector<HWND> found;
  EnumChildWindows(parent, AddWindow, reinterpret_cast<LPARAM>(&found));
  return found;
}

// The first child of a class (compared without regard to case) and text,
// when given; null when there is none.
inline HWND Child(HWND parent, const char* cls, const char* text = nullptr) {
  for (HWND child : Children(parent))
    if (lstrcmpiA(ClassOf(child).c_str(), cls) == 0 && (text == nullptr || TextOf(child) == text)) return child;
  return nullptr;
}

}  // namespace window_probe
