// The caption's system buttons on a real window: where the layout puts
// them with the system's metrics, and what a press, the moves and the
// release do. A press arrives as the non-client message the system sends
// for the title bar; the moves and the release then reach the button
// through the mouse capture, and the button reads the pointer itself.
#include <ostream>
#include <string>
#include <vector>

#include "app/window/SetupFrm.h"
#include "caption_test_support.h"

namespace caption_test {
namespace {

// Visibility and enabling are compared for each button, but the four bounds only when the layout
// placed it; an unplaced button has no expected rectangle, so its old position must not fail the
// test. The checks are EXPECTs, so one run reports every mismatch, and the name tells which button
// it was.
void ExpectButtonAt(const TVexaCaptionSystemButton& button, const caption::ButtonPlacement& placement,
                    const char* name) {
  EXPECT_EQ(button.Visible(), placement.visibility == caption::ButtonPlacement::Show) << name;
  EXPECT_EQ(button.Enabled(), !placement.disable) << name;
  if (!placement.placed) return;
  EXPECT_EQ(button.ButtonLeft(), placement.left) << name;
  EXPECT_EQ(button.ButtonTop(), placement.top) << name;
  EXPECT_EQ(button.ButtonWidth(), placement.width) << name;
  EXPECT_EQ(button.ButtonHeight(), placement.height) << name;
}

// Compares the caption's rectangles and border icons first, then hands each button with its
// placement to ExpectButtonAt. The button pointers are dereferenced unchecked, so all four button
// objects must exist even when the layout hides some of them. Callers run UpdateLayout first, so
// that current values are compared.
void ExpectLayout(TVexaCaption& caption, const caption::Layout& expected) {
  EXPECT_EQ(caption.CaptionRect(), expected.caption);
  EXPECT_EQ(caption.IconRect(), expected.icon);
  EXPECT_EQ(caption.ButtonsRect(), expected.buttons);
  EXPECT_EQ(caption.TextRect(), expected.text);
  EXPECT_EQ(caption.BorderIcons(), expected.borderIcons);
  ExpectButtonAt(*caption.CloseButton(), expected.close, "close");
  ExpectButtonAt(*caption.MaximizeButton(), expected.maximize, "maximise");
  ExpectButtonAt(*caption.MinimizeButton(), expected.minimize, "minimise");
  ExpectButtonAt(*caption.HelpButton(), expected.help, "help");
}

// --------------------------------------------------------------- geometry

using CaptionGeometryTest = CaptionTest;

// The real setup window: its caption component's settings, and its title
// bar worked out from the system's metrics by hand.
TEST_F(CaptionGeometryTest, SetupWindow) {
  TSetupForm& form = app_->CreateForm<TSetupForm>();
  HWND window = form.Handle();
  TVexaCaption& caption = form.SetupVexa;
  EXPECT_EQ(caption.ActiveBeginColor(), ui::clNavy);
  EXPECT_EQ(caption.ActiveEndColor(), ui::clBlue);
  EXPECT_EQ(caption.InactiveBeginColor(), ui::clGray);
  EXPECT_EQ(caption.InactiveEndColor(), ui::clSilver);
  EXPECT_EQ(caption.ActiveFontColor(), ui::clWhite);
  EXPECT_EQ(caption.InactiveFontColor(), ui::clSilver);
  EXPECT_EQ(caption.NumColors(), 64);
  EXPECT_FALSE(caption.AutoSize());
  EXPECT_EQ(caption.ApplicationName(), "");
  EXPECT_EQ(caption.CaptionFont().Name(), "MS Sans Serif");
  EXPECT_EQ(caption.CaptionFont().Height(), -11);
  EXPECT_EQ(caption.CaptionFont().Style(), 0u);
  EXPECT_EQ(caption.ApplicationNameFont().Style(), ui::fsBold);
  // Without WS_SYSMENU the system draws no title bar buttons of its own, which leaves that space
  // to the caption's buttons.
  EXPECT_EQ(GetWindowLongPtrA(window, GWL_STYLE) & WS_SYSMENU, 0);

  caption.UpdateLayout();
  // The outer window rectangle is used because the caption's coordinates start at the window's
  // corner, not at the client area's.
  RECT outer = WindowRect(window);
  int width = outer.right - outer.left;
  int frame_x = GetSystemMetrics(SM_CXFRAME), frame_y = GetSystemMetrics(SM_CYFRAME);
  int button = GetSystemMetrics(SM_CXSIZE);
  // Worked example: with both frame metrics at 4, SM_CYCAPTION at 19 and a width of 313, the bar
  // is {4, 4, 309, 22}. The sides are inset by frame_y and the top by frame_x, and the bottom is
  // one pixel less than top plus caption height.
  caption::Rect bar{frame_y, frame_x, width - frame_y, frame_x + GetSystemMetrics(SM_CYCAPTION) - 1};
  // The bar is computed from the measured width, so a form of the wrong size would still agree
  // with it; the literal pins the size itself.
  EXPECT_EQ(width, 313);
  EXPECT_EQ(caption.CaptionRect(), bar);
  EXPECT_EQ(caption.IconRect(), (caption::Rect{bar.Left, bar.Top, bar.Left + button, bar.Bottom}));
  // Only the close button is shown, so the buttons' area is a single SM_CXSIZE slot at the right
  // end, inset by two pixels at top and bottom. In the example above, with a slot of 18, that is
  // {291, 6, 309, 20}.
  EXPECT_EQ(caption.ButtonsRect(), (caption::Rect{bar.Right - button, bar.Top + 2, bar.Right, bar.Bottom - 2}));
  TVexaCaptionSystemButton& close = *caption.CloseButton();
  EXPECT_TRUE(close.Visible());
  EXPECT_EQ(close.ButtonLeft(), bar.Right - button);
  EXPECT_EQ(close.ButtonTop(), bar.Top + 2);
  // The button starts at the slot's left edge but is two pixels narrower, so a gap of two pixels
  // stays before the bar's right edge: 291 + 16 = 307 against 309 in the example.
  EXPECT_EQ(close.ButtonWidth(), button - 2);
  EXPECT_EQ(close.ButtonHeight(), GetSystemMetrics(SM_CYSIZE) - 4);
  EXPECT_FALSE(caption.MinimizeButton()->Visible());
  EXPECT_FALSE(caption.MaximizeButton()->Visible());
  EXPECT_FALSE(caption.HelpButton()->Visible());
  // The same window is checked again through ExpectedLayout, which ties the sums done by hand
  // above to the helper that the parameterised layout test relies on.
  ExpectLayout(caption, ExpectedLayout(window, caption::bsSizeable, caption::biSystemMenu));

  // The border icons are those the form had when the caption was made.
  form.BorderIcons = ui::biSystemMenu | ui::biMinimize | ui::biMaximize;
  // If the layout read the form's icons again, the maximise button would appear here, because the
  // form now has biMaximize as well as the system menu.
  caption.UpdateLayout();
  EXPECT_FALSE(caption.MaximizeButton()->Visible());
}

// Forms of every border style: the caption's rectangles and buttons are
// those the layout gives for the real metrics and window.
struct GeometryCase {
  // Becomes the test's suffix through the name generator below, so it must be unique in the suite
  // and hold only characters valid in a test name.
  const char* name;
  ui::TFormBorderStyle style;
  // A mask of ui::bi flags. It is narrowed to eight bits for ExpectedLayout, so a flag above bit 7
  // would be lost there.
  unsigned icons;
  bool minimised;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// GeometryCase. Without it, failures would show the raw bytes of the parameter.
void PrintTo(const GeometryCase& c, std::ostream* out) { *out << c.name; }

class CaptionLayoutTest : public CaptionTest, public ::testing::WithParamInterface<GeometryCase> {};

// Builds a form from the case's style and icons, attaches a caption, minimises the window if
// asked, then compares the result with ExpectedLayout for the same window. The expectation follows
// the metrics of the machine running the test, so no pixel values are fixed here.
TEST_P(CaptionLayoutTest, ButtonsFollowTheLayout) {
  const GeometryCase& c = GetParam();
  ui::TFormSettings settings = SetupLikeSettings();
  settings.BorderStyle = c.style;
  settings.BorderIcons = c.icons;
  RecordingForm& form = MakeForm(settings);
  HWND window = form.Handle();
  ASSERT_TRUE(ShowActive(form));
  // The caption keeps the border icons it finds when it is made, so the settings must already be
  // on the form at this point.
  TVexaCaption& caption = form.Own<TVexaCaption>();
  if (c.minimised) {
    form.SetWindowState(ui::wsMinimized);
    // Waits until the window really is iconic; a layout taken earlier could be measured on the
    // window's normal size.
    ASSERT_TRUE(PumpUntil([&] { return IsIconic(window) != 0; }));
  }
  caption.UpdateLayout();
  // The ui values are cast, not translated, so the numbering of the ui styles and icon flags must
  // match that of the caption constants ExpectedLayout takes.
  ExpectLayout(caption, ExpectedLayout(window, static_cast<std::uint8_t>(c.style), static_cast<std::uint8_t>(c.icons)));
}

INSTANTIATE_TEST_SUITE_P(
    Styles, CaptionLayoutTest,
    ::testing::Values(
        GeometryCase{"SizeableMinimiseOnly", ui::bsSizeable, ui::biSystemMenu | ui::biMinimize, false},
        GeometryCase{"SingleWithHelp", ui::bsSingle, ui::biSystemMenu | ui::biHelp | ui::biMaximize, false},
        GeometryCase{"DialogWithHelp", ui::bsDialog, ui::biSystemMenu | ui::biHelp, false},
        GeometryCase{"DialogWithMinimise", ui::bsDialog, ui::biSystemMenu | ui::biMinimize, false},
        GeometryCase{"ToolWindow", ui::bsToolWindow, ui::biSystemMenu | ui::biMinimize, false},
        GeometryCase{"SizeToolWindow", ui::bsSizeToolWin, ui::biSystemMenu, false},
        GeometryCase{"NoSystemMenu", ui::bsSizeable, ui::biMinimize | ui::biMaximize, false},
        GeometryCase{"Borderless", ui::bsNone, ui::biSystemMenu, false},
        GeometryCase{"MinimisedSizeable", ui::bsSizeable, ui::biSystemMenu | ui::biMinimize | ui::biMaximize, true}),
    [](const ::testing::TestParamInfo<GeometryCase>& info) { return info.param.name; });

// ------------------------------------------------------- press and release

// A point relative to a button: from its left or right edge, and from its
// top or bottom edge (right and bottom just outside the rectangle).
struct Near {
  bool from_right;
  int dx;
  bool from_bottom;
  int dy;
};

// Gives a point in the same window coordinates as ButtonLeft and ButtonTop, so callers pass it
// through ToScreen. For a button at left 100 and 16 wide, {true, -1} gives x = 115, the last
// column inside, {true, 0} gives 116, the first one outside, and {false, 5} gives 105.
caption::Point PointNear(const TVexaCaptionSystemButton& b, Near n) {
  return {b.ButtonLeft() + (n.from_right ? b.ButtonWidth() : 0) + n.dx,
          b.ButtonTop() + (n.from_bottom ? b.ButtonHeight() : 0) + n.dy};
}

// Five pixels in from the top left corner, so a button must be at least six pixels wide and high
// for this to lie on it.
constexpr Near kInside{false, 5, false, 5};
// The first row that counts as outside: the TwoPixelsBelow case shows that an offset of 1 from the
// bottom edge is still accepted.
constexpr Near kBelow{false, 5, true, 2};

struct Step {
  enum What { Move, Release } what;
  Near at;
  // Read straight after the step's message has been handled. A release leaves the button up
  // wherever it happens, so it is false for every Release step in the table.
  bool pushed_after;
};

// A press in the middle of a button, then moves and the release: how the
// button looks after each step and how many commands the window receives.
struct PressCase {
  const char* name;
  unsigned icons;
  ui::TWindowState state;
  // Used directly as an index into the buttons array of the test, so it must be one of the
  // caption::bk values that the array covers.
  std::uint8_t kind;
  // False only for a disabled button, which ignores the press although it is visible.
  bool pushed_after_press;
  // The last step must be a Release, because the test ends by requiring that tracking has stopped
  // and the capture is gone.
  std::vector<Step> steps;
  WPARAM command;  // 0: none sent
};
void PrintTo(const PressCase& c, std::ostream* out) { *out << c.name; }

class CaptionPressTest : public CaptionTest, public ::testing::WithParamInterface<PressCase> {};

// Presses at kInside, plays the steps while checking the pushed look after each, then counts the
// WM_SYSCOMMAND messages the form recorded. Messages go out with SendMessageA, which returns only
// after they are handled, so the button's state can be read at once without pumping.
TEST_P(CaptionPressTest, SendsOneCommandOrNone) {
  const PressCase& c = GetParam();
  ui::TFormSettings settings = SetupLikeSettings();
  settings.BorderIcons = c.icons;
  RecordingForm& form = MakeForm(settings);
  HWND window = form.Handle();
  // Set before any press: a WM_SYSCOMMAND with SC_CLOSE or SC_MINIMIZE that took its normal effect
  // would close or change the window while the test is still checking it.
  form.Swallow = {WM_SYSCOMMAND};
  TVexaCaption& caption = form.Own<TVexaCaption>();
  ASSERT_TRUE(ShowActive(form));
  if (c.state != ui::wsNormal) {
    form.SetWindowState(c.state);
    ASSERT_TRUE(PumpUntil([&] { return form.WindowState() == c.state; }));
    // The change of state alters the window's size, so the buttons are placed again before their
    // positions are used for the press.
    caption.UpdateLayout();
  }
  // The order must follow the numeric values of caption::bkClose, bkMinimize and bkMaximize, since
  // kind indexes this array; reordering it would press the wrong button.
  TVexaCaptionSystemButton* buttons[] = {caption.CloseButton(), caption.MinimizeButton(), caption.MaximizeButton(),
                                         caption.HelpButton()};
  TVexaCaptionSystemButton& button = *buttons[c.kind];
  ASSERT_TRUE(button.Visible());

  POINT press = ToScreen(window, PointNear(button, kInside));
  // The real cursor is moved before the message is sent, so that the position the button reads and
  // the one packed in the message agree. The same holds for every step below.
  ASSERT_TRUE(MoveCursor(press));
  // Drops what showing and resizing the form recorded, so the counts at the end cover only the
  // press and its steps.
  form.Log.clear();
  SendMessageA(window, WM_NCLBUTTONDOWN, HTCAPTION, Pack(press));
  EXPECT_EQ(button.Pushed(), c.pushed_after_press);
  POINT last = press;
  for (const Step& step : c.steps) {
    last = ToScreen(window, PointNear(button, step.at));
    ASSERT_TRUE(MoveCursor(last));
    // Client mouse messages carry client coordinates, unlike the non-client press, which carries
    // screen coordinates. The title bar lies above the client area, so y is normally negative
    // here.
    POINT client = last;
    ScreenToClient(window, &client);
    if (step.what == Step::Move)
      SendMessageA(window, WM_MOUSEMOVE, MK_LBUTTON, Pack(client));
    else
      SendMessageA(window, WM_LBUTTONUP, 0, Pack(client));
    EXPECT_EQ(button.Pushed(), step.pushed_after) << "after the step to " << step.at.dx << ", " << step.at.dy;
  }

  std::vector<Seen> commands = form.All(WM_SYSCOMMAND);
  // Fatal on a mismatch, because commands[0] is read next and would not exist in an empty list.
  ASSERT_EQ(commands.size(), c.command != 0 ? 1u : 0u);
  if (c.command != 0) {
    EXPECT_EQ(commands[0].wparam, c.command);
    // The position is in screen coordinates and is that of the release, not of the press; the two
    // differ in cases such as CloseTwoPixelsRight.
    EXPECT_EQ(commands[0].lparam, Pack(last)) << "the command carries the pointer";
  }
  EXPECT_FALSE(button.Tracking());
  EXPECT_EQ(GetCapture(), nullptr);
  // The press over a button is consumed by the caption, also when the button is disabled, so the
  // form must not see it as an ordinary title bar press.
  EXPECT_EQ(form.Count(WM_NCLBUTTONDOWN), 0);
}

// The help icon is left out; with these three flags both minimise and maximise are shown and
// enabled.
constexpr unsigned kAllIcons = ui::biSystemMenu | ui::biMinimize | ui::biMaximize;

// The edge cases come in pairs, one pixel either side of the limit. For a close button at left
// 100, top 6, 16 wide and 14 high, a release at x = 117 sends SC_CLOSE and one at 118 does not; y
// = 4 and y = 21 still count, while y = 3 does not. Minimise has no such margin on the right:
// offset -1 sends the command and offset 0 sends none. A change to the hit margins must move both
// cases of a pair.
INSTANTIATE_TEST_SUITE_P(Sequences, CaptionPressTest,
                         ::testing::Values(PressCase{"ReleaseInside",
                                                     ui::biSystemMenu,
                                                     ui::wsNormal,
                                                     caption::bkClose,
                                                     true,
                                                     {{Step::Release, kInside, false}},
                                                     SC_CLOSE},
                                           PressCase{"ReleaseOutside",
                                                     ui::biSystemMenu,
                                                     ui::wsNormal,
                                                     caption::bkClose,
                                                     true,
                                                     {{Step::Move, kBelow, false}, {Step::Release, kBelow, false}},
                                                     0},
                                           PressCase{"OutAndBackIn",
                                                     ui::biSystemMenu,
                                                     ui::wsNormal,
                                                     caption::bkClose,
                                                     true,
                                                     {{Step::Move, {false, 6, false, 6}, true},
                                                      {Step::Move, kBelow, false},
                                                      {Step::Move, kInside, true},
                                                      {Step::Release, kInside, false}},
                                                     SC_CLOSE},
                                           // The close button reaches two pixels further right than the others.
                                           PressCase{"CloseTwoPixelsRight",
                                                     ui::biSystemMenu,
                                                     ui::wsNormal,
                                                     caption::bkClose,
                                                     true,
                                                     {{Step::Release, {true, 1, false, 5}, false}},
                                                     SC_CLOSE},
                                           PressCase{"CloseThreePixelsRight",
                                                     ui::biSystemMenu,
                                                     ui::wsNormal,
                                                     caption::bkClose,
                                                     true,
                                                     {{Step::Release, {true, 2, false, 5}, false}},
                                                     0},
                                           PressCase{"TwoPixelsAbove",
                                                     ui::biSystemMenu,
                                                     ui::wsNormal,
                                                     caption::bkClose,
                                                     true,
                                                     {{Step::Release, {false, 5, false, -2}, false}},
                                                     SC_CLOSE},
                                           PressCase{"ThreePixelsAbove",
                                                     ui::biSystemMenu,
                                                     ui::wsNormal,
                                                     caption::bkClose,
                                                     true,
                                                     {{Step::Release, {false, 5, false, -3}, false}},
                                                     0},
                                           PressCase{"TwoPixelsBelow",
                                                     ui::biSystemMenu,
                                                     ui::wsNormal,
                                                     caption::bkClose,
                                                     true,
                                                     {{Step::Release, {false, 5, true, 1}, false}},
                                                     SC_CLOSE},
                                           PressCase{"MinimiseLastColumn",
                                                     kAllIcons,
                                                     ui::wsNormal,
                                                     caption::bkMinimize,
                                                     true,
                                                     {{Step::Release, {true, -1, false, 5}, false}},
                                                     SC_MINIMIZE},
                                           PressCase{"MinimiseRightEdge",
                                                     kAllIcons,
                                                     ui::wsNormal,
                                                     caption::bkMinimize,
                                                     true,
                                                     {{Step::Release, {true, 0, false, 5}, false}},
                                                     0},
                                           PressCase{"Maximise",
                                                     kAllIcons,
                                                     ui::wsNormal,
                                                     caption::bkMaximize,
                                                     true,
                                                     {{Step::Release, kInside, false}},
                                                     SC_MAXIMIZE},
                                           // The command follows the window's state.
                                           PressCase{"MaximiseOnMaximised",
                                                     kAllIcons,
                                                     ui::wsMaximized,
                                                     caption::bkMaximize,
                                                     true,
                                                     {{Step::Release, kInside, false}},
                                                     SC_RESTORE},
                                           PressCase{"MaximiseOnMinimised",
                                                     kAllIcons,
                                                     ui::wsMinimized,
                                                     caption::bkMaximize,
                                                     true,
                                                     {{Step::Release, kInside, false}},
                                                     SC_MAXIMIZE},
                                           PressCase{"MinimiseOnMinimised",
                                                     kAllIcons,
                                                     ui::wsMinimized,
                                                     caption::bkMinimize,
                                                     true,
                                                     {{Step::Release, kInside, false}},
                                                     SC_RESTORE},
                                           // Maximise shown but disabled: the form lacks biMaximize.
                                           PressCase{"DisabledMaximise",
                                                     ui::biSystemMenu | ui::biMinimize,
                                                     ui::wsNormal,
                                                     caption::bkMaximize,
                                                     false,
                                                     {{Step::Move, {false, 6, false, 6}, false},
                                                      {Step::Release, kInside, false}},
                                                     0}),
                         [](const ::testing::TestParamInfo<PressCase>& info) { return info.param.name; });

// Every non-client mouse message over a button reaches the button as the
// matching client message, with the point relative to the button, and
// never the window's previous procedure.
class CaptionForwardTest : public CaptionTest, public ::testing::WithParamInterface<UINT> {};

// Puts a recording handler in front of the close button's WindowProc, sends one non-client message
// to the window, and checks the single message that comes out at the button.
TEST_P(CaptionForwardTest, ReachesTheButtonAsAClientMessage) {
  UINT nc = GetParam();
  RecordingForm& form = MakeForm();
  HWND window = form.Handle();
  form.Swallow = {WM_SYSCOMMAND};
  TVexaCaption& caption = form.Own<TVexaCaption>();
  ASSERT_TRUE(ShowActive(form));
  TVexaCaptionSystemButton& close = *caption.CloseButton();
  std::vector<ui::TMessage> received;
  // Puts the button's handler back on every way out, including a failed ASSERT. The replacement
  // handler refers to locals of this test, so it must not outlive them; listen is declared after
  // received and is therefore destroyed first.
  struct Listen {
    TVexaCaptionSystemButton& button;
    // Holds a copy of the handler taken before the replacement, used both to pass messages on and
    // to restore it.
    ui::TWndMethod original;
    ~Listen() { button.WindowProc = original; }
  } listen{close, close.WindowProc};
  close.WindowProc = [&](ui::TMessage& message) {
    // The copy is taken before the original handler runs, so the checks see the message as it
    // arrived even if the handler changes it.
    received.push_back(message);
    listen.original(message);
  };
  form.Log.clear();

  // The two offsets differ, so a mix-up of x and y would show in the expected point (3, 4).
  POINT at = ToScreen(window, {close.ButtonLeft() + 3, close.ButtonTop() + 4});
  SendMessageA(window, nc, HTCAPTION, Pack(at));
  ASSERT_EQ(received.size(), 1u);
  // Client and non-client mouse messages are numbered in the same order, so one fixed distance
  // maps them all: 0x0200 - 0x00A0 = 0x0160, and WM_NCLBUTTONDOWN, 0x00A1, becomes 0x0201,
  // WM_LBUTTONDOWN.
  EXPECT_EQ(received[0].Msg, nc + (WM_MOUSEMOVE - WM_NCMOUSEMOVE));
  // The HTCAPTION hit code sent with the non-client message is not passed on; in a client message,
  // wParam would be read as key and button flags.
  EXPECT_EQ(received[0].WParam, 0u);
  EXPECT_EQ(received[0].LParam, static_cast<LPARAM>(caption::PackPoint(3, 4)));
  EXPECT_EQ(form.Count(nc), 0);
}

// The move plus press, release and double-click for the left, right and middle buttons.
// MessageName supplies the test suffix, so it must give a distinct, valid name for each message
// added here.
INSTANTIATE_TEST_SUITE_P(Messages, CaptionForwardTest,
                         ::testing::Values(WM_NCMOUSEMOVE, WM_NCLBUTTONDOWN, WM_NCLBUTTONUP, WM_NCLBUTTONDBLCLK,
                                           WM_NCRBUTTONDOWN, WM_NCRBUTTONUP, WM_NCRBUTTONDBLCLK, WM_NCMBUTTONDOWN,
                                           WM_NCMBUTTONUP, WM_NCMBUTTONDBLCLK),
                         [](const ::testing::TestParamInfo<UINT>& info) { return MessageName(info.param); });

}  // namespace
}  // namespace caption_test
