// What the caption component's tests under Wine share: a form that records
// every message the caption passes on to it, expected message tables that
// may mark messages optional, a fixture with its own application object,
// and helpers for the pointer, the screen and waiting for window state.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "caption/caption_logic.h"
#include "caption/vexaCap.h"
#include "ui/application.h"
#include "ui/controls.h"
#include "ui/dialogs.h"
#include "screenshot.h"

namespace caption_test {

// One message as it reached the form behind the caption, with the owner
// window's style at that moment.
struct Seen {
  UINT msg;
  WPARAM wparam;
  LPARAM lparam;
  LONG_PTR style;
};

// A form whose own message handling records what reaches it. Hooked by a
// caption, this is the previous window procedure: everything the caption
// passes on arrives here. Messages in Swallow are recorded and then dropped,
// so that a close, a move loop or a maximise does not really happen.
class RecordingForm : public ui::TForm {
 public:
  // The settings come from the fixture (TApplication::CreateForm passes
  // only the owner).
  explicit RecordingForm(setup::TComponent* AOwner);

  std::vector<Seen> Log;
  std::set<UINT> Swallow;
  // Called with each message as it arrives, before it is handled.
  std::function<void(const ui::TMessage&)> OnMessage;

  int Count(UINT Msg) const;
  // The recorded messages with this identifier, in order.
  std::vector<Seen> All(UINT Msg) const;

  static ui::TFormSettings& PendingSettings();

 protected:
  void WndProc(ui::TMessage& Message) override;
};

inline RecordingForm::RecordingForm(setup::TComponent* AOwner) : ui::TForm(AOwner, PendingSettings()) {}

inline ui::TFormSettings& RecordingForm::PendingSettings() {
  static ui::TFormSettings settings;
  return settings;
}

inline void RecordingForm::WndProc(ui::TMessage& Message) {
  LONG_PTR style = HandleAllocated() ? GetWindowLongPtrA(Handle(), GWL_STYLE) : 0;
  Log.push_back({Message.Msg, Message.WParam, Message.LParam, style});
  if (OnMessage) OnMessage(Message);
  if (Swallow.count(Message.Msg) != 0) return;
  ui::TForm::WndProc(Message);
}

inline int RecordingForm::Count(UINT Msg) const {
  int n = 0;
  for (const Seen& seen : Log) n += seen.msg == Msg ? 1 : 0;
  return n;
}

inline std::vector<Seen> RecordingForm::All(UINT Msg) const {
  std::vector<Seen> found;
  for (const Seen& seen : Log)
    if (seen.msg == Msg) found.push_back(seen);
  return found;
}

// ----------------------------------------------------- expected sequences

enum : unsigned { kOptional = 1, kWParam = 2, kLParam = 4 };

// One expected message: its identifier, and optionally its parameters.
struct Expected {
  UINT msg;
  unsigned flags = 0;
  WPARAM wparam = 0;
  LPARAM lparam = 0;
};

// Messages that come and go with the system's own bookkeeping and say
// nothing about the caption: left out before comparing.
inline bool IsNoise(UINT msg) {
  switch (msg) {
    case WM_GETICON:
    case WM_NCHITTEST:
    case WM_SETCURSOR:
    case WM_GETOBJECT:
    case WM_TIMER:
    case WM_ENTERIDLE:
    case WM_IME_SETCONTEXT:
    case WM_IME_NOTIFY:
    case 0x031F:  // WM_DWMNCRENDERINGCHANGED
    case 0x0093:  // Wine's WM_UAHINITMENU and friends
    case 0x0094:
      return true;
    default:
      return false;
  }
}

inline std::string MessageName(UINT msg) {
  static const std::pair<UINT, const char*> names[] = {
      {WM_DESTROY, "WM_DESTROY"},
      {WM_ACTIVATE, "WM_ACTIVATE"},
      {WM_SETTEXT, "WM_SETTEXT"},
      {WM_GETTEXT, "WM_GETTEXT"},
      {WM_GETTEXTLENGTH, "WM_GETTEXTLENGTH"},
      {WM_PAINT, "WM_PAINT"},
      {WM_ERASEBKGND, "WM_ERASEBKGND"},
      {WM_SHOWWINDOW, "WM_SHOWWINDOW"},
      {WM_GETMINMAXINFO, "WM_GETMINMAXINFO"},
      {WM_WINDOWPOSCHANGING, "WM_WINDOWPOSCHANGING"},
      {WM_WINDOWPOSCHANGED, "WM_WINDOWPOSCHANGED"},
      {WM_NCCALCSIZE, "WM_NCCALCSIZE"},
      {WM_NCPAINT, "WM_NCPAINT"},
      {WM_NCACTIVATE, "WM_NCACTIVATE"},
      {WM_MOVE, "WM_MOVE"},
      {WM_SIZE, "WM_SIZE"},
      {WM_COMMAND, "WM_COMMAND"},
      {WM_SYSCOMMAND, "WM_SYSCOMMAND"},
      {WM_NCMOUSEMOVE, "WM_NCMOUSEMOVE"},
      {WM_NCLBUTTONDOWN, "WM_NCLBUTTONDOWN"},
      {WM_NCLBUTTONUP, "WM_NCLBUTTONUP"},
      {WM_NCLBUTTONDBLCLK, "WM_NCLBUTTONDBLCLK"},
      {WM_NCRBUTTONDOWN, "WM_NCRBUTTONDOWN"},
      {WM_NCRBUTTONUP, "WM_NCRBUTTONUP"},
      {WM_NCRBUTTONDBLCLK, "WM_NCRBUTTONDBLCLK"},
      {WM_NCMBUTTONDOWN, "WM_NCMBUTTONDOWN"},
      {WM_NCMBUTTONUP, "WM_NCMBUTTONUP"},
      {WM_NCMBUTTONDBLCLK, "WM_NCMBUTTONDBLCLK"},
      {WM_MOUSEMOVE, "WM_MOUSEMOVE"},
      {WM_LBUTTONUP, "WM_LBUTTONUP"},
      {WM_RBUTTONUP, "WM_RBUTTONUP"},
      {WM_CAPTURECHANGED, "WM_CAPTURECHANGED"},
      {WM_INITMENU, "WM_INITMENU"},
      {WM_INITMENUPOPUP, "WM_INITMENUPOPUP"},
      {WM_MENUSELECT, "WM_MENUSELECT"},
      {WM_ENTERMENULOOP, "WM_ENTERMENULOOP"},
      {WM_EXITMENULOOP, "WM_EXITMENULOOP"},
      {WM_UNINITMENUPOPUP, "WM_UNINITMENUPOPUP"},
      {WM_CLOSE, "WM_CLOSE"},
      {WM_SYNCPAINT, "WM_SYNCPAINT"},
      {WM_CHILDACTIVATE, "WM_CHILDACTIVATE"},
      {WM_QUERYOPEN, "WM_QUERYOPEN"},
      {WM_KILLFOCUS, "WM_KILLFOCUS"},
      {WM_SETFOCUS, "WM_SETFOCUS"},
      {WM_ACTIVATEAPP, "WM_ACTIVATEAPP"},
      {WM_MDIACTIVATE, "WM_MDIACTIVATE"},
  };
  for (const auto& [id, name] : names)
    if (id == msg) return name;
  std::ostringstream out;
  out << "0x" << std::hex << msg;
  return out.str();
}

inline std::string Describe(const std::vector<Seen>& log) {
  std::ostringstream out;
  for (const Seen& seen : log)
    if (!IsNoise(seen.msg))
      out << "  " << MessageName(seen.msg) << " wParam 0x" << std::hex << seen.wparam << " lParam 0x" << seen.lparam
          << std::dec << "\n";
  return out.str();
}

// Whether the recorded messages, noise left out, are exactly the expected
// ones in order; optional ones may be missing. On failure it shows both.
inline ::testing::AssertionResult MatchesSequence(const std::vector<Seen>& log, const std::vector<Expected>& expected) {
  std::vector<Seen> seen;
  for (const Seen& s : log)
    if (!IsNoise(s.msg)) seen.push_back(s);
  std::size_t i = 0, j = 0;
  auto matches = [](const Seen& s, const Expected& e) {
    return s.msg == e.msg && (!(e.flags & kWParam) || s.wparam == e.wparam) &&
           (!(e.flags & kLParam) || s.lparam == e.lparam);
  };
  std::ostringstream problem;
  while (i < seen.size() && j < expected.size()) {
    if (matches(seen[i], expected[j])) {
      ++i;
      ++j;
    } else if (expected[j].flags & kOptional) {
      ++j;
    } else {
      problem << "expected " << MessageName(expected[j].msg) << " at position " << i << ", got "
              << MessageName(seen[i].msg);
      break;
    }
  }
  if (problem.str().empty()) {
    while (j < expected.size() && (expected[j].flags & kOptional)) ++j;
    if (j < expected.size())
      problem << "missing " << MessageName(expected[j].msg) << " at the end";
    else if (i < seen.size())
      problem << "unexpected " << MessageName(seen[i].msg) << " at position " << i;
  }
  if (problem.str().empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << problem.str() << "; the messages were:\n" << Describe(seen);
}

// ------------------------------------------------------------ popup menus

// Ends any popup menu of the thread that is still open ten seconds after
// this object was made, so that a test whose menu never closes fails
// instead of hanging. One at a time.
class MenuSafetyNet {
 public:
  MenuSafetyNet() {
    Deadline() = GetTickCount64() + 10000;
    FTimer = SetTimer(nullptr, 0, 100, &Tick);
  }
  ~MenuSafetyNet() { KillTimer(nullptr, FTimer); }
  MenuSafetyNet(const MenuSafetyNet&) = delete;
  MenuSafetyNet& operator=(const MenuSafetyNet&) = delete;

 private:
  static ULONGLONG& Deadline() {
    static ULONGLONG deadline = 0;
    return deadline;
  }
  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
    if (GetTickCount64() > Deadline()) EndMenu();
  }
  UINT_PTR FTimer;
};

// A popup menu as it was seen open.
struct OpenMenu {
  RECT rect;   // the menu window, screen coordinates
  HMENU menu;  // the menu it shows
  // As the window prepared the menu, before the menu loop showed it (the
  // system's own menu code may adjust the items of a system menu after).
  UINT default_item;
  std::vector<UINT> grayed, enabled;  // among SC_RESTORE, SC_MOVE, SC_SIZE, SC_MINIMIZE, SC_MAXIMIZE, SC_CLOSE
};

// Watches the form's menus: notes each menu's items when the window is
// told that the menu is about to show, and at the menu loop's first idle
// moment notes where the menu is, runs while_open (which may post input
// for the menu) and ends the menu unless while_open returns false.
inline void WatchMenus(RecordingForm& form, std::vector<OpenMenu>& menus, std::function<bool()> while_open = nullptr) {
  form.OnMessage = [&menus, while_open](const ui::TMessage& message) {
    if (message.Msg == WM_INITMENUPOPUP) {
      OpenMenu seen{};
      auto menu = reinterpret_cast<HMENU>(message.WParam);
      seen.default_item = GetMenuDefaultItem(menu, FALSE, 0);
      for (UINT command : {SC_RESTORE, SC_MOVE, SC_SIZE, SC_MINIMIZE, SC_MAXIMIZE, SC_CLOSE}) {
        UINT state = GetMenuState(menu, command, MF_BYCOMMAND);
        if (state == static_cast<UINT>(-1)) continue;
        (state & MF_GRAYED ? seen.grayed : seen.enabled).push_back(command);
      }
      menus.push_back(seen);
      return;
    }
    if (message.Msg != WM_ENTERIDLE || message.WParam != MSGF_MENU) return;
    HWND popup = reinterpret_cast<HWND>(message.LParam);
    if (popup == nullptr) popup = FindWindowA("#32768", nullptr);
    if (menus.empty()) menus.push_back(OpenMenu{});
    GetWindowRect(popup, &menus.back().rect);
    menus.back().menu = reinterpret_cast<HMENU>(SendMessageA(popup, 0x01E1 /* MN_GETHMENU */, 0, 0));
    if (!while_open || while_open()) EndMenu();
  };
}

// ------------------------------------------------------------- the fixture

// The setup window's own settings: sizeable, only the system menu icon,
// 313 by 198 pixels; placed where nothing else of the tests lies.
inline ui::TFormSettings SetupLikeSettings() {
  ui::TFormSettings settings;
  settings.BorderStyle = ui::bsSizeable;
  settings.BorderIcons = ui::biSystemMenu;
  settings.Left = 120;
  settings.Top = 100;
  settings.Width = 313;
  settings.Height = 198;
  settings.Caption = "Original caption";
  return settings;
}

// Handles queued messages until done() holds; false after ten seconds.
inline bool PumpUntil(const std::function<bool()>& done) {
  ULONGLONG deadline = GetTickCount64() + 10000;
  for (;;) {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) continue;
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    if (done()) return true;
    if (GetTickCount64() > deadline) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
}

// Drops every queued message of the thread without handling it; windows
// that wait to be painted are painted (their WM_PAINT would never go).
inline void DropQueuedMessages() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
    if (msg.message == WM_PAINT) DispatchMessageA(&msg);
}

// Puts the pointer at a screen point and waits until the system reports it
// there; false when it never does.
inline bool MoveCursor(POINT at) {
  SetCursorPos(at.x, at.y);
  return PumpUntil([&] {
    POINT now{};
    GetCursorPos(&now);
    return now.x == at.x && now.y == at.y;
  });
}

using screenshot::WindowRect;

// A point in window coordinates (from the outer corner) on the screen.
inline POINT ToScreen(HWND window, caption::Point p) {
  RECT rect = WindowRect(window);
  return {rect.left + p.X, rect.top + p.Y};
}

inline LPARAM Pack(POINT p) { return static_cast<LPARAM>(caption::PackPoint(p.x, p.y)); }

// The colour of one pixel of the window, in window coordinates, as the
// window's surface holds it.
inline COLORREF PixelAt(HWND window, caption::Point p) {
  ui::WindowDC dc(window, ui::WindowDC::Whole);
  return GetPixel(dc.Get(), p.X, p.Y);
}

// The window's own text, as the system keeps it, without asking the window.
inline std::string OwnText(HWND window) {
  char buffer[256] = {};
  DefWindowProcA(window, WM_GETTEXT, sizeof buffer, reinterpret_cast<LPARAM>(buffer));
  return buffer;
}

// The middle of a rectangle.
inline caption::Point Middle(const caption::Rect& r) { return {(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2}; }

// The caption layout the system's current metrics give for a window.
inline caption::Layout ExpectedLayout(HWND window, std::uint8_t borderStyle, std::uint8_t formBorderIcons,
                                      bool designing = false) {
  caption::LayoutInput in;
  in.metrics = {GetSystemMetrics(SM_CYCAPTION), GetSystemMetrics(SM_CXDLGFRAME),  GetSystemMetrics(SM_CYDLGFRAME),
                GetSystemMetrics(SM_CXSIZE),    GetSystemMetrics(SM_CYSIZE),      GetSystemMetrics(SM_CXFRAME),
                GetSystemMetrics(SM_CYFRAME),   GetSystemMetrics(SM_CYSMCAPTION), GetSystemMetrics(SM_CXSMSIZE)};
  RECT rect = WindowRect(window);
  in.windowWidth = rect.right - rect.left;
  in.iconic = IsIconic(window) != 0;
  in.borderStyle = borderStyle;
  in.designing = designing;
  in.formBorderIcons = formBorderIcons;
  return caption::ComputeLayout(in);
}

// A fresh application object per test, forms made through it (the first
// is the main form), and the message dialog replaced: a failure that
// escapes a caption handler is shown through it, and every test ends with
// no such failure. Queued messages and the capture do not outlive a test.
class CaptionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DropQueuedMessages();
    app_ = std::make_unique<ui::TApplication>();
    app_->Initialize();
    app_->Title = "Setup";
    ui::SetMessageDialogHook([this](const std::string&, const std::string& text, ui::TMsgDlgType, ui::TMsgDlgButtons) {
      failures_.push_back(text);
      return static_cast<int>(ui::mrOk);
    });
  }

  void TearDown() override {
    ReleaseCapture();
    app_.reset();
    ui::SetMessageDialogHook(nullptr);
    DropQueuedMessages();
    EXPECT_TRUE(failures_.empty()) << "a handler failed: " << failures_.front();
  }

  // A form with these settings, owned by the application.
  RecordingForm& MakeForm(const ui::TFormSettings& settings = SetupLikeSettings()) {
    RecordingForm::PendingSettings() = settings;
    return app_->CreateForm<RecordingForm>();
  }

  // Shows the form and waits until it is the active window.
  static bool ShowActive(ui::TForm& form) {
    form.Show();
    HWND window = form.Handle();
    SetForegroundWindow(window);
    return PumpUntil([&] { return GetForegroundWindow() == window && GetActiveWindow() == window; });
  }

  std::unique_ptr<ui::TApplication> app_;
  std::vector<std::string> failures_;
};

}  // namespace caption_test
