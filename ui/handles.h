// Move-only owners of Win32 handles. Each releases its handle exactly once,
// on every path; copying one does not compile.
#pragma once

#include <windows.h>

#include <exception>
#include <utility>

namespace ui {

template <class Handle, class Traits>
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(Handle h) : FHandle(h) {}
  ~UniqueHandle() { Reset(); }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  UniqueHandle(UniqueHandle&& other) noexcept : FHandle(std::exchange(other.FHandle, Handle{})) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) Reset(std::exchange(other.FHandle, Handle{}));
    return *this;
  }

  Handle Get() const { return FHandle; }
  explicit operator bool() const { return FHandle != Handle{}; }
  Handle Release() { return std::exchange(FHandle, Handle{}); }
  void Reset(Handle h = Handle{}) {
    if (FHandle != Handle{}) Traits::Close(FHandle);
    FHandle = h;
  }

 private:
  Handle FHandle{};
};

struct GdiObjectTraits {
  static void Close(HGDIOBJ h) { DeleteObject(h); }
};
struct IconTraits {
  static void Close(HICON h) { DestroyIcon(h); }
};
struct MenuTraits {
  static void Close(HMENU h) { DestroyMenu(h); }
};
struct HookTraits {
  static void Close(HHOOK h) { UnhookWindowsHookEx(h); }
};
struct MemoryDCTraits {
  static void Close(HDC h) { DeleteDC(h); }
};

using BitmapHandle = UniqueHandle<HBITMAP, GdiObjectTraits>;
using BrushHandle = UniqueHandle<HBRUSH, GdiObjectTraits>;
using FontHandle = UniqueHandle<HFONT, GdiObjectTraits>;
using RegionHandle = UniqueHandle<HRGN, GdiObjectTraits>;
using PenHandle = UniqueHandle<HPEN, GdiObjectTraits>;
using IconHandle = UniqueHandle<HICON, IconTraits>;
using MenuHandle = UniqueHandle<HMENU, MenuTraits>;
using HookHandle = UniqueHandle<HHOOK, HookTraits>;
using MemoryDC = UniqueHandle<HDC, MemoryDCTraits>;

// A device context of a window (GetDC or GetWindowDC), released to its window.
class WindowDC {
 public:
  enum Kind { Client, Whole };
  WindowDC(HWND window, Kind kind) : FWindow(window), FDC(kind == Whole ? GetWindowDC(window) : GetDC(window)) {}
  ~WindowDC() {
    if (FDC) ReleaseDC(FWindow, FDC);
  }
  WindowDC(const WindowDC&) = delete;
  WindowDC& operator=(const WindowDC&) = delete;
  HDC Get() const { return FDC; }
  explicit operator bool() const { return FDC != nullptr; }

 private:
  HWND FWindow;
  HDC FDC;
};

// BeginPaint/EndPaint as one object.
class PaintDC {
 public:
  explicit PaintDC(HWND window) : FWindow(window) { FDC = BeginPaint(window, &FPaint); }
  ~PaintDC() { EndPaint(FWindow, &FPaint); }
  PaintDC(const PaintDC&) = delete;
  PaintDC& operator=(const PaintDC&) = delete;
  HDC Get() const { return FDC; }
  const PAINTSTRUCT& Info() const { return FPaint; }

 private:
  HWND FWindow;
  PAINTSTRUCT FPaint{};
  HDC FDC;
};

// Selects an object into a DC and selects the previous one back on exit.
class SelectGuard {
 public:
  SelectGuard(HDC dc, HGDIOBJ object) : FDC(dc), FPrevious(object ? SelectObject(dc, object) : nullptr) {}
  ~SelectGuard() {
    if (FPrevious) SelectObject(FDC, FPrevious);
  }
  SelectGuard(const SelectGuard&) = delete;
  SelectGuard& operator=(const SelectGuard&) = delete;

 private:
  HDC FDC;
  HGDIOBJ FPrevious;
};

// Runs an action when the scope it guards is left by an exception, and not
// when it is left normally: the undo of a step that a later failing step
// must not leave behind.
template <class Action>
class UndoOnFailure {
 public:
  explicit UndoOnFailure(Action action) : FAction(std::move(action)), FExceptions(std::uncaught_exceptions()) {}
  ~UndoOnFailure() {
    if (std::uncaught_exceptions() > FExceptions) FAction();
  }
  UndoOnFailure(const UndoOnFailure&) = delete;
  UndoOnFailure& operator=(const UndoOnFailure&) = delete;

 private:
  Action FAction;
  int FExceptions;
};

}  // namespace ui
