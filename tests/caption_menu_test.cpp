// The painted title bar's mouse handling on a real window: the system menu
// from the icon and from a right click, closing by a double click on the
// icon, maximising by a double click on the text, a maximised window that
// does not move, the minimised window's own click, menu and drag, and menu
// commands turned into system commands. Menus are ended as soon as they
// are seen open (the menu loop's first idle message reaches the window).
#include <ostream>
#include <string>
#include <vector>

#include "caption_test_support.h"

namespace caption_test {
namespace {

constexpr unsigned kAllIcons = ui::biSystemMenu | ui::biMinimize | ui::biMaximize;

// Sends the title bar's non-client message at a point in window coordinates.
void SendNc(HWND window, UINT msg, caption::Point p) {
  SendMessageA(window, msg, HTCAPTION, Pack(ToScreen(window, p)));
}

// Sets the double-click time for this process while it lives.
class DoubleClickTime {
 public:
  explicit DoubleClickTime(UINT ms) : FSaved(GetDoubleClickTime()) {
    SystemParametersInfoA(SPI_SETDOUBLECLICKTIME, ms, nullptr, 0);
  }
  ~DoubleClickTime() { SystemParametersInfoA(SPI_SETDOUBLECLICKTIME, FSaved, nullptr, 0); }
  DoubleClickTime(const DoubleClickTime&) = delete;
  DoubleClickTime& operator=(const DoubleClickTime&) = delete;

 private:
  UINT FSaved;
};

// A form of these settings with a caption, shown, active and in the state asked for.
struct Hooked {
  RecordingForm& form;
  HWND window;
  TVexaCaption& caption;
};

class CaptionMouseTest : public CaptionTest {
 protected:
  Hooked Open(unsigned icons, ui::TWindowState state = ui::wsNormal) {
    ui::TFormSettings settings = SetupLikeSettings();
    settings.BorderIcons = icons;
    RecordingForm& form = MakeForm(settings);
    HWND window = form.Handle();
    form.Swallow = {WM_SYSCOMMAND, WM_NCLBUTTONDOWN, WM_NCLBUTTONDBLCLK, WM_NCRBUTTONUP, WM_RBUTTONUP};
    TVexaCaption& caption = form.Own<TVexaCaption>();
    EXPECT_TRUE(ShowActive(form));
    if (state != ui::wsNormal) {
      form.SetWindowState(state);
      EXPECT_TRUE(PumpUntil([&] { return form.WindowState() == state; }));
    }
    caption.UpdateLayout();
    form.Log.clear();
    return {form, window, caption};
  }

  MenuSafetyNet safety_net_;
};

// ---------------------------------------------------------- the icon menu

// A left press on the icon opens the system menu at the caption's lower
// left corner. A press on the icon that is still queued when the menu
// closes (the one that closed it) is dropped; a press elsewhere stays.
struct IconMenuCase {
  const char* name;
  unsigned icons;
  ui::TWindowState state;
  bool pending_on_icon;
  UINT default_item;
  std::vector<UINT> grayed, enabled;
};
void PrintTo(const IconMenuCase& c, std::ostream* out) { *out << c.name; }

class CaptionIconMenuTest : public CaptionMouseTest, public ::testing::WithParamInterface<IconMenuCase> {};

TEST_P(CaptionIconMenuTest, OpensTheSystemMenuBelowTheCaption) {
  const IconMenuCase& c = GetParam();
  Hooked h = Open(c.icons, c.state);
  caption::Point icon = Middle(h.caption.IconRect());
  caption::Point pending_at = c.pending_on_icon ? caption::Point{icon.X + 1, icon.Y} : Middle(h.caption.TextRect());
  std::vector<OpenMenu> menus;
  WatchMenus(h.form, menus, [&] {
    // The menu ends first; the press stays queued behind it.
    EndMenu();
    PostMessageA(h.window, WM_NCLBUTTONDOWN, HTCAPTION, Pack(ToScreen(h.window, pending_at)));
    return false;
  });

  SendNc(h.window, WM_NCLBUTTONDOWN, icon);
  ASSERT_EQ(menus.size(), 1u) << "the menu did not open";
  RECT outer = WindowRect(h.window);
  EXPECT_EQ(menus[0].rect.left, outer.left + h.caption.CaptionRect().Left);
  EXPECT_EQ(menus[0].rect.top, outer.top + h.caption.CaptionRect().Bottom);
  EXPECT_EQ(menus[0].menu, GetSystemMenu(h.window, FALSE));
  EXPECT_EQ(menus[0].default_item, c.default_item);
  EXPECT_EQ(menus[0].grayed, c.grayed);
  EXPECT_EQ(menus[0].enabled, c.enabled);
  MSG pending;
  EXPECT_EQ(PeekMessageA(&pending, h.window, WM_NCLBUTTONDOWN, WM_NCLBUTTONDOWN, PM_NOREMOVE) != 0, !c.pending_on_icon);
  EXPECT_EQ(h.form.Count(WM_NCLBUTTONDOWN), 0) << "the press on the icon is taken";
}

// The menu's items in the order the states are read: SC_RESTORE, SC_MOVE,
// SC_SIZE, SC_MINIMIZE, SC_MAXIMIZE, SC_CLOSE.
INSTANTIATE_TEST_SUITE_P(States, CaptionIconMenuTest,
                         ::testing::Values(IconMenuCase{"SetupWindowPendingOnIcon",
                                                        ui::biSystemMenu,
                                                        ui::wsNormal,
                                                        true,
                                                        SC_CLOSE,
                                                        {SC_RESTORE, SC_MINIMIZE, SC_MAXIMIZE},
                                                        {SC_MOVE, SC_SIZE, SC_CLOSE}},
                                           IconMenuCase{"SetupWindowPendingOnText",
                                                        ui::biSystemMenu,
                                                        ui::wsNormal,
                                                        false,
                                                        SC_CLOSE,
                                                        {SC_RESTORE, SC_MINIMIZE, SC_MAXIMIZE},
                                                        {SC_MOVE, SC_SIZE, SC_CLOSE}},
                                           IconMenuCase{"Maximised",
                                                        kAllIcons,
                                                        ui::wsMaximized,
                                                        true,
                                                        SC_RESTORE,
                                                        {SC_MOVE, SC_SIZE, SC_MAXIMIZE},
                                                        {SC_RESTORE, SC_MINIMIZE, SC_CLOSE}}),
                         [](const ::testing::TestParamInfo<IconMenuCase>& info) { return info.param.name; });

// The release of the press that closed the icon menu closes the window
// when it comes within the double-click time of the menu's opening; a
// later one only ends the wait. Either way the release is taken.
class CaptionIconReleaseTest : public CaptionMouseTest, public ::testing::WithParamInterface<bool> {};

TEST_P(CaptionIconReleaseTest, ClosesWithinTheDoubleClickTime) {
  bool in_time = GetParam();
  DoubleClickTime time(in_time ? 60000 : 1);
  Hooked h = Open(ui::biSystemMenu);
  caption::Point icon = Middle(h.caption.IconRect());
  std::vector<OpenMenu> menus;
  WatchMenus(h.form, menus);
  SendNc(h.window, WM_NCLBUTTONDOWN, icon);
  ASSERT_EQ(menus.size(), 1u);
  if (!in_time) {
    DWORD after = GetTickCount();
    ASSERT_TRUE(PumpUntil([&] { return GetTickCount() - after > 2; }));
  }
  h.form.Log.clear();

  SendNc(h.window, WM_NCLBUTTONUP, icon);
  std::vector<Seen> commands = h.form.All(WM_SYSCOMMAND);
  ASSERT_EQ(commands.size(), in_time ? 1u : 0u);
  if (in_time) {
    EXPECT_EQ(commands[0].wparam, static_cast<WPARAM>(SC_CLOSE));
    EXPECT_EQ(commands[0].lparam, 0);
  }
  EXPECT_EQ(h.form.Count(WM_NCLBUTTONUP), 0);
  // The wait is over: the next release is an ordinary one.
  SendNc(h.window, WM_NCLBUTTONUP, icon);
  EXPECT_EQ(h.form.Count(WM_NCLBUTTONUP), 1);
  EXPECT_EQ(h.form.Count(WM_SYSCOMMAND), in_time ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Timing, CaptionIconReleaseTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "InTime" : "TooLate"; });

// ------------------------------------------------- presses on the caption

// A left press on the caption outside icon and buttons reaches the previous
// procedure as it came, except on a maximised window: there it arrives as
// HTNOWHERE and starts no move.
class CaptionMaximisedPressTest : public CaptionMouseTest, public ::testing::WithParamInterface<bool> {};

TEST_P(CaptionMaximisedPressTest, DoesNotMoveAMaximisedWindow) {
  bool maximised = GetParam();
  Hooked h = Open(kAllIcons, maximised ? ui::wsMaximized : ui::wsNormal);
  SendNc(h.window, WM_NCLBUTTONDOWN, Middle(h.caption.TextRect()));
  std::vector<Seen> presses = h.form.All(WM_NCLBUTTONDOWN);
  ASSERT_EQ(presses.size(), 1u);
  EXPECT_EQ(presses[0].wparam, static_cast<WPARAM>(maximised ? HTNOWHERE : HTCAPTION));
}

INSTANTIATE_TEST_SUITE_P(States, CaptionMaximisedPressTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Maximised" : "Normal";
                         });

// A double click on the caption text maximises or restores only when the
// maximise button is there and enabled; on the text it is taken either way,
// elsewhere on the caption it is passed on.
struct DoubleClickCase {
  const char* name;
  unsigned icons;
  ui::TWindowState state;
  bool on_text;
  WPARAM command;  // 0: none
};
void PrintTo(const DoubleClickCase& c, std::ostream* out) { *out << c.name; }

class CaptionDoubleClickTest : public CaptionMouseTest, public ::testing::WithParamInterface<DoubleClickCase> {};

TEST_P(CaptionDoubleClickTest, TogglesMaximisedWhenAllowed) {
  const DoubleClickCase& c = GetParam();
  Hooked h = Open(c.icons, c.state);
  caption::Point at = c.on_text ? Middle(h.caption.TextRect()) : Middle(h.caption.IconRect());
  SendNc(h.window, WM_NCLBUTTONDBLCLK, at);
  std::vector<Seen> commands = h.form.All(WM_SYSCOMMAND);
  ASSERT_EQ(commands.size(), c.command != 0 ? 1u : 0u);
  if (c.command != 0) {
    EXPECT_EQ(commands[0].wparam, c.command);
    EXPECT_EQ(commands[0].lparam, 0);
  }
  EXPECT_EQ(h.form.Count(WM_NCLBUTTONDBLCLK), c.on_text ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CaptionDoubleClickTest,
    ::testing::Values(DoubleClickCase{"MaximisesNormal", kAllIcons, ui::wsNormal, true, SC_MAXIMIZE},
                      DoubleClickCase{"RestoresMaximised", kAllIcons, ui::wsMaximized, true, SC_RESTORE},
                      DoubleClickCase{"MaximiseDisabled", ui::biSystemMenu | ui::biMinimize, ui::wsNormal, true, 0},
                      DoubleClickCase{"NoMaximiseButton", ui::biSystemMenu, ui::wsNormal, true, 0},
                      DoubleClickCase{"OnTheIcon", kAllIcons, ui::wsNormal, false, 0}),
    [](const ::testing::TestParamInfo<DoubleClickCase>& info) { return info.param.name; });

// ------------------------------------------------------ the right click

enum class Where { Text, Close, Client };

struct RightStep {
  UINT msg;  // WM_NCRBUTTONDOWN or WM_NCRBUTTONUP at a caption point, or WM_RBUTTONUP in the client area
  Where at;
};

// A right press left of the buttons, then a right release on the caption
// opens the system menu at the pointer; anything in between that cancels
// it, or a release over a button, opens nothing.
struct RightClickCase {
  const char* name;
  std::vector<RightStep> steps;
  bool menu;
  int passed_down, passed_up, passed_client_up;  // how many reached the previous procedure
};
void PrintTo(const RightClickCase& c, std::ostream* out) { *out << c.name; }

class CaptionRightClickTest : public CaptionMouseTest, public ::testing::WithParamInterface<RightClickCase> {};

TEST_P(CaptionRightClickTest, OpensTheMenuAtThePointer) {
  const RightClickCase& c = GetParam();
  Hooked h = Open(ui::biSystemMenu);
  std::vector<OpenMenu> menus;
  WatchMenus(h.form, menus);
  const TVexaCaptionSystemButton& close = *h.caption.CloseButton();
  POINT last{};
  for (const RightStep& step : c.steps) {
    caption::Point p = step.at == Where::Text    ? Middle(h.caption.TextRect())
                       : step.at == Where::Close ? caption::Point{close.ButtonLeft() + 3, close.ButtonTop() + 3}
                                                 : caption::Point{0, 0};
    if (step.at == Where::Client) {
      SendMessageA(h.window, WM_RBUTTONUP, 0, MAKELPARAM(10, 10));
      continue;
    }
    last = ToScreen(h.window, p);
    ASSERT_TRUE(MoveCursor(last));
    SendMessageA(h.window, step.msg, HTCAPTION, Pack(last));
  }
  ASSERT_EQ(menus.size(), c.menu ? 1u : 0u);
  if (c.menu) {
    EXPECT_EQ(menus[0].rect.left, last.x);
    EXPECT_EQ(menus[0].rect.top, last.y);
    EXPECT_EQ(menus[0].menu, GetSystemMenu(h.window, FALSE));
  }
  EXPECT_FALSE(h.caption.MenuPending());
  EXPECT_EQ(h.form.Count(WM_NCRBUTTONDOWN), c.passed_down);
  EXPECT_EQ(h.form.Count(WM_NCRBUTTONUP), c.passed_up);
  EXPECT_EQ(h.form.Count(WM_RBUTTONUP), c.passed_client_up);
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, CaptionRightClickTest,
    ::testing::Values(
        RightClickCase{"OnTheText", {{WM_NCRBUTTONDOWN, Where::Text}, {WM_NCRBUTTONUP, Where::Text}}, true, 0, 0, 0},
        RightClickCase{
            "ReleasedOverAButton", {{WM_NCRBUTTONDOWN, Where::Text}, {WM_NCRBUTTONUP, Where::Close}}, false, 0, 0, 0},
        RightClickCase{"CancelledByAClientRelease",
                       {{WM_NCRBUTTONDOWN, Where::Text}, {WM_RBUTTONUP, Where::Client}, {WM_NCRBUTTONUP, Where::Text}},
                       false,
                       0,
                       1,
                       1},
        RightClickCase{
            "PressedOverAButton", {{WM_NCRBUTTONDOWN, Where::Close}, {WM_NCRBUTTONUP, Where::Text}}, false, 0, 1, 0}),
    [](const ::testing::TestParamInfo<RightClickCase>& info) { return info.param.name; });

TEST_F(CaptionMouseTest, MdiChildPassesTheRightPressOn) {
  ui::TFormSettings frame_settings = SetupLikeSettings();
  frame_settings.FormStyle = ui::fsMDIForm;
  frame_settings.Width = 500;
  frame_settings.Height = 400;
  RecordingForm& frame = MakeForm(frame_settings);
  ASSERT_TRUE(ShowActive(frame));
  ui::TFormSettings child_settings = SetupLikeSettings();
  child_settings.FormStyle = ui::fsMDIChild;
  child_settings.Left = 10;
  child_settings.Top = 10;
  child_settings.Width = 250;
  child_settings.Height = 150;
  RecordingForm& child = MakeForm(child_settings);
  HWND window = child.Handle();
  child.Swallow = {WM_NCRBUTTONDOWN, WM_NCRBUTTONUP};
  TVexaCaption& caption = child.Own<TVexaCaption>();
  child.Show();
  caption.UpdateLayout();
  std::vector<OpenMenu> menus;
  WatchMenus(child, menus);
  child.Log.clear();

  SendNc(window, WM_NCRBUTTONDOWN, Middle(caption.TextRect()));
  EXPECT_FALSE(caption.MenuPending());
  SendNc(window, WM_NCRBUTTONUP, Middle(caption.TextRect()));
  EXPECT_EQ(child.Count(WM_NCRBUTTONDOWN), 1);
  EXPECT_EQ(child.Count(WM_NCRBUTTONUP), 1);
  EXPECT_TRUE(menus.empty());
}

// ------------------------------------------------------- menu commands

// The six system commands chosen in a menu come back as WM_COMMAND and go
// on as WM_SYSCOMMAND with the pointer; every other WM_COMMAND is passed on
// as it came.
struct CommandCase {
  WPARAM wparam;
  bool becomes_syscommand;
};
void PrintTo(const CommandCase& c, std::ostream* out) { *out << "0x" << std::hex << c.wparam; }

class CaptionCommandTest : public CaptionMouseTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(CaptionCommandTest, SystemCommandsBecomeSysCommands) {
  const CommandCase& c = GetParam();
  Hooked h = Open(kAllIcons);
  h.form.Swallow.insert(WM_COMMAND);
  POINT pointer = ToScreen(h.window, Middle(h.caption.TextRect()));
  ASSERT_TRUE(MoveCursor(pointer));
  h.form.Log.clear();

  SendMessageA(h.window, WM_COMMAND, c.wparam, 0x1234);
  std::vector<Seen> commands = h.form.All(WM_COMMAND), sys = h.form.All(WM_SYSCOMMAND);
  if (c.becomes_syscommand) {
    EXPECT_TRUE(commands.empty());
    ASSERT_EQ(sys.size(), 1u);
    EXPECT_EQ(sys[0].wparam, c.wparam);
    EXPECT_EQ(sys[0].lparam, Pack(pointer));
  } else {
    EXPECT_TRUE(sys.empty());
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].wparam, c.wparam);
    EXPECT_EQ(commands[0].lparam, 0x1234);
  }
}

INSTANTIATE_TEST_SUITE_P(Commands, CaptionCommandTest,
                         ::testing::Values(CommandCase{SC_SIZE, true}, CommandCase{SC_MOVE, true},
                                           CommandCase{SC_MINIMIZE, true}, CommandCase{SC_MAXIMIZE, true},
                                           CommandCase{SC_CLOSE, true}, CommandCase{SC_RESTORE, true},
                                           CommandCase{1234, false}, CommandCase{SC_MAXIMIZE + 1, false},
                                           CommandCase{SC_CONTEXTHELP, false}, CommandCase{0x1F030, false}));

// In an MDI frame whose active child is maximised or minimised, a system
// command chosen with the pointer outside the frame's caption goes to the
// child; otherwise to the frame.
struct MdiCommandCase {
  const char* name;
  ui::TWindowState child_state;
  bool pointer_on_caption;
  bool child_gets_it;
};
void PrintTo(const MdiCommandCase& c, std::ostream* out) { *out << c.name; }

class CaptionMdiCommandTest : public CaptionMouseTest, public ::testing::WithParamInterface<MdiCommandCase> {};

TEST_P(CaptionMdiCommandTest, GoesToTheChildOrTheFrame) {
  const MdiCommandCase& c = GetParam();
  ui::TFormSettings frame_settings = SetupLikeSettings();
  frame_settings.FormStyle = ui::fsMDIForm;
  frame_settings.BorderIcons = kAllIcons;
  frame_settings.Width = 500;
  frame_settings.Height = 400;
  RecordingForm& frame = MakeForm(frame_settings);
  HWND frame_window = frame.Handle();
  frame.Swallow = {WM_SYSCOMMAND};
  TVexaCaption& caption = frame.Own<TVexaCaption>();
  ASSERT_TRUE(ShowActive(frame));
  ui::TFormSettings child_settings = SetupLikeSettings();
  child_settings.FormStyle = ui::fsMDIChild;
  child_settings.BorderIcons = kAllIcons;
  child_settings.Left = 10;
  child_settings.Top = 10;
  child_settings.Width = 250;
  child_settings.Height = 150;
  RecordingForm& child = MakeForm(child_settings);
  child.Show();
  child.SetWindowState(c.child_state);
  ASSERT_TRUE(PumpUntil([&] { return child.WindowState() == c.child_state; }));
  child.Swallow = {WM_SYSCOMMAND};
  ASSERT_EQ(frame.ActiveMDIChild(), &child);
  caption.UpdateLayout();
  RECT client{};
  GetWindowRect(frame.ClientHandle(), &client);
  POINT pointer = c.pointer_on_caption ? ToScreen(frame_window, Middle(caption.TextRect()))
                                       : POINT{(client.left + client.right) / 2, client.bottom - 5};
  ASSERT_TRUE(MoveCursor(pointer));
  frame.Log.clear();
  child.Log.clear();

  SendMessageA(frame_window, WM_COMMAND, SC_MINIMIZE, 0);
  RecordingForm& target = c.child_gets_it ? child : frame;
  RecordingForm& other = c.child_gets_it ? frame : child;
  std::vector<Seen> commands = target.All(WM_SYSCOMMAND);
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].wparam, static_cast<WPARAM>(SC_MINIMIZE));
  EXPECT_EQ(commands[0].lparam, Pack(pointer));
  EXPECT_EQ(other.Count(WM_SYSCOMMAND), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CaptionMdiCommandTest,
    ::testing::Values(MdiCommandCase{"MaximisedChildPointerInClient", ui::wsMaximized, false, true},
                      MdiCommandCase{"MaximisedChildPointerOnCaption", ui::wsMaximized, true, false},
                      MdiCommandCase{"MinimisedChildPointerInClient", ui::wsMinimized, false, true},
                      MdiCommandCase{"NormalChildPointerInClient", ui::wsNormal, false, false}),
    [](const ::testing::TestParamInfo<MdiCommandCase>& info) { return info.param.name; });

// ------------------------------------------------- the minimised window

using CaptionIconicTest = CaptionMouseTest;

TEST_F(CaptionIconicTest, TakesEveryTitleBarMessage) {
  Hooked h = Open(kAllIcons, ui::wsMinimized);
  caption::Point at = Middle(h.caption.IconRect());
  for (UINT msg : {WM_NCMOUSEMOVE, WM_NCLBUTTONUP, WM_NCLBUTTONDBLCLK, WM_NCRBUTTONDOWN, WM_NCRBUTTONUP,
                   WM_NCRBUTTONDBLCLK, WM_NCMBUTTONDOWN, WM_NCMBUTTONUP, WM_NCMBUTTONDBLCLK, WM_NCLBUTTONDOWN}) {
    SendNc(h.window, msg, at);
    EXPECT_EQ(h.form.Count(msg), 0) << MessageName(msg);
  }
  EXPECT_EQ(GetCapture(), h.window) << "the left press holds the mouse";
  EXPECT_EQ(h.form.Count(WM_SYSCOMMAND), 0);
}

bool& SeenDoubleClick() {
  static bool seen = false;
  return seen;
}

LRESULT CALLBACK EndMenuOnDoubleClick(int code, WPARAM wparam, LPARAM lparam) {
  if (wparam == WM_LBUTTONDBLCLK && !SeenDoubleClick()) {
    SeenDoubleClick() = true;
    EndMenu();
  }
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

// Clicked without moving: the system menu opens at the window's left edge,
// with a mouse hook that notes a double click while it is open; a double
// click restores the window once the menu has closed.
class CaptionIconicClickTest : public CaptionMouseTest, public ::testing::WithParamInterface<bool> {};

TEST_P(CaptionIconicClickTest, OpensTheMenuAndRestoresOnADoubleClick) {
  bool double_click = GetParam();
  Hooked h = Open(kAllIcons, ui::wsMinimized);
  caption::Point at = Middle(h.caption.IconRect());
  // Up from the screen's bottom edge, so that the menu fits below it.
  SetWindowPos(h.window, nullptr, 200, 300, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  RECT outer = WindowRect(h.window);

  // The test's own mouse hook, installed first, is called after the
  // caption's: it ends the menu once the double click has gone by.
  SeenDoubleClick() = false;
  ui::HookHandle watcher(SetWindowsHookExA(WH_MOUSE, &EndMenuOnDoubleClick, nullptr, GetCurrentThreadId()));
  ASSERT_TRUE(watcher);
  std::vector<OpenMenu> menus;
  WatchMenus(h.form, menus, [&] {
    if (!double_click) return true;
    // Two clicks on the menu's border, which do not close it.
    SetCursorPos(menus.back().rect.left + 1, menus.back().rect.top + 1);
    INPUT clicks[4] = {};
    for (int i = 0; i < 4; ++i) {
      clicks[i].type = INPUT_MOUSE;
      clicks[i].mi.dwFlags = i % 2 == 0 ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
    }
    SendInput(4, clicks, sizeof(INPUT));
    return false;
  });

  SendNc(h.window, WM_NCLBUTTONDOWN, at);
  EXPECT_EQ(GetCapture(), h.window);
  SendMessageA(h.window, WM_LBUTTONUP, 0, static_cast<LPARAM>(caption::PackPoint(at.X, at.Y)));
  ASSERT_EQ(menus.size(), 1u) << "the menu did not open";
  EXPECT_EQ(menus[0].rect.left, outer.left);
  EXPECT_EQ(menus[0].rect.top, outer.top + 2 * GetSystemMetrics(SM_CXDLGFRAME) + h.caption.CaptionRect().Bottom -
                                   h.caption.CaptionRect().Top);
  EXPECT_EQ(menus[0].default_item, static_cast<UINT>(SC_RESTORE));
  EXPECT_EQ(menus[0].grayed, (std::vector<UINT>{SC_MOVE, SC_SIZE, SC_MINIMIZE}));
  EXPECT_EQ(menus[0].enabled, (std::vector<UINT>{SC_RESTORE, SC_MAXIMIZE, SC_CLOSE}));
  EXPECT_EQ(SeenDoubleClick(), double_click);
  std::vector<Seen> commands = h.form.All(WM_SYSCOMMAND);
  ASSERT_EQ(commands.size(), double_click ? 1u : 0u);
  if (double_click) {
    EXPECT_EQ(commands[0].wparam, static_cast<WPARAM>(SC_RESTORE));
  }
  EXPECT_EQ(h.form.Count(WM_LBUTTONUP), 0) << "the click is taken";
}

INSTANTIATE_TEST_SUITE_P(Clicks, CaptionIconicClickTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "DoubleClickInTheMenu" : "MenuOnly";
                         });

// Dragged: the window follows the pointer's moves, and where it is dropped
// becomes its minimised position.
TEST_F(CaptionIconicTest, DragMovesTheWindowAndKeepsThePlace) {
  Hooked h = Open(kAllIcons, ui::wsMinimized);
  caption::Point at = Middle(h.caption.IconRect());
  RECT start = WindowRect(h.window);
  std::vector<OpenMenu> menus;
  WatchMenus(h.form, menus);

  // The pointer's path on the screen; the captured moves carry it in the
  // client coordinates of the window where it is at that moment.
  POINT down = ToScreen(h.window, at);
  auto client = [&](int dx, int dy) {
    POINT p{down.x + dx, down.y + dy};
    ScreenToClient(h.window, &p);
    return Pack(p);
  };
  SendNc(h.window, WM_NCLBUTTONDOWN, at);
  SendMessageA(h.window, WM_MOUSEMOVE, MK_LBUTTON, client(30, -40));
  RECT moved = WindowRect(h.window);
  EXPECT_EQ(moved.left - start.left, 30);
  EXPECT_EQ(moved.top - start.top, -40);
  SendMessageA(h.window, WM_MOUSEMOVE, MK_LBUTTON, client(50, -60));
  SendMessageA(h.window, WM_LBUTTONUP, 0, client(50, -60));

  RECT dropped = WindowRect(h.window);
  EXPECT_EQ(dropped.left - start.left, 50);
  EXPECT_EQ(dropped.top - start.top, -60);
  EXPECT_TRUE(IsIconic(h.window));
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  GetWindowPlacement(h.window, &placement);
  EXPECT_EQ(placement.ptMinPosition.x, dropped.left);
  EXPECT_EQ(placement.ptMinPosition.y, dropped.top);
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_TRUE(menus.empty());
  EXPECT_EQ(h.form.Count(WM_MOUSEMOVE), 2) << "moves are passed on";
  EXPECT_EQ(h.form.Count(WM_LBUTTONUP), 1) << "the drop is passed on";
}

}  // namespace
}  // namespace caption_test
