// The caption component in the owner window's message path: the caption
// texts it keeps, what it does to the window's style and procedures from
// creation to destruction, the owner check, deactivation, the MDI child's
// style toggles and the setters' redraws. What reaches the form behind the
// caption is recorded and compared with tables.
#include <cstring>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "caption_test_support.h"
#include "platform/error.h"

namespace caption_test {
namespace {

// ------------------------------------------------------------ caption texts

using CaptionTextTest = CaptionTest;

TEST_F(CaptionTextTest, SetCaptionKeepsTheWindowTextAndRedrawsTheFrame) {
  RecordingForm& form = MakeForm();
  HWND window = form.Handle();
  TVexaCaption& caption = form.Own<TVexaCaption>();
  ASSERT_TRUE(ShowActive(form));
  PumpUntil([] { return true; });  // what showing the window queued goes first
  form.Log.clear();

  form.SetCaption("Tiny Notes setup");
  std::vector<Seen> during = form.Log;
  ASSERT_TRUE(PumpUntil([&] { return form.Count(WM_NCPAINT) > 0; })) << "the frame was never repainted";

  EXPECT_EQ(caption.CaptionText(), "Tiny Notes setup");
  EXPECT_EQ(form.Caption(), "Tiny Notes setup");
  char text[64] = {};
  GetWindowTextA(window, text, sizeof text);
  EXPECT_STREQ(text, "Tiny Notes setup") << "the window procedure answers from the caption's copy";
  EXPECT_EQ(OwnText(window), "Original caption") << "the system's copy of the text must not change";
  // Nothing of the text reaches the form; the frame is recomputed at once.
  EXPECT_TRUE(MatchesSequence(during, {{WM_WINDOWPOSCHANGING},
                                       {WM_NCCALCSIZE, kWParam, TRUE},
                                       {WM_NCPAINT, kOptional},
                                       {WM_ERASEBKGND, kOptional},
                                       {WM_WINDOWPOSCHANGED}}));
  EXPECT_EQ(form.Count(WM_SETTEXT), 0);
}

// WM_GETTEXT with a buffer of WParam characters, through the window
// procedure and through the form: at most WParam - 1 characters and a zero.
struct GetTextCase {
  WPARAM size;
  const char* copied;  // null: nothing written at all
  LRESULT result;
};
void PrintTo(const GetTextCase& c, std::ostream* out) { *out << "buffer of " << c.size; }

class CaptionGetTextTest : public CaptionTest, public ::testing::WithParamInterface<GetTextCase> {};

TEST_P(CaptionGetTextTest, CutsAndCounts) {
  const GetTextCase& c = GetParam();
  RecordingForm& form = MakeForm();
  HWND window = form.Handle();
  form.Own<TVexaCaption>();
  form.SetCaption("Hello caption");
  form.Log.clear();

  auto check = [&](const char* route, const std::function<LRESULT(char*)>& ask) {
    char buffer[32];
    std::memset(buffer, '#', sizeof buffer);
    LRESULT result = ask(buffer);
    EXPECT_EQ(result, c.result) << route;
    if (c.copied == nullptr) {
      EXPECT_EQ(buffer[0], '#') << route << ": nothing may be written";
    } else {
      EXPECT_EQ(std::string(buffer, strnlen(buffer, sizeof buffer)), c.copied) << route;
    }
    EXPECT_EQ(buffer[c.size], '#') << route << ": written past the buffer";
  };
  check("window procedure",
        [&](char* buffer) { return SendMessageA(window, WM_GETTEXT, c.size, reinterpret_cast<LPARAM>(buffer)); });
  check("form", [&](char* buffer) { return form.Perform(WM_GETTEXT, c.size, reinterpret_cast<LPARAM>(buffer)); });
  EXPECT_EQ(SendMessageA(window, WM_GETTEXTLENGTH, 0, 0), 13);
  EXPECT_EQ(form.Perform(WM_GETTEXTLENGTH, 0, 0), 13);
  EXPECT_EQ(form.Count(WM_GETTEXT) + form.Count(WM_GETTEXTLENGTH), 0);
}

INSTANTIATE_TEST_SUITE_P(Sizes, CaptionGetTextTest,
                         ::testing::Values(GetTextCase{14, "Hello caption", 13}, GetTextCase{20, "Hello caption", 13},
                                           GetTextCase{13, "Hello captio", 12}, GetTextCase{5, "Hell", 4},
                                           GetTextCase{1, "", 0}, GetTextCase{0, nullptr, 0}));

TEST_F(CaptionTextTest, MdiFrameTextStaysWithTheSystemAndRedrawsTheFrame) {
  ui::TFormSettings settings = SetupLikeSettings();
  settings.FormStyle = ui::fsMDIForm;
  settings.BorderIcons = ui::biSystemMenu | ui::biMinimize | ui::biMaximize;
  RecordingForm& form = MakeForm(settings);
  HWND window = form.Handle();
  form.Own<TVexaCaption>();
  form.Log.clear();

  form.SetCaption("Frame text");
  EXPECT_TRUE(MatchesSequence(form.Log, {{WM_SETTEXT},
                                         {WM_NCPAINT, kOptional},
                                         {WM_WINDOWPOSCHANGING},
                                         {WM_NCCALCSIZE, kWParam, TRUE},
                                         {WM_WINDOWPOSCHANGED}}));
  EXPECT_EQ(OwnText(window), "Frame text");
  form.Log.clear();
  EXPECT_EQ(form.Caption(), "Frame text");
  EXPECT_EQ(form.Count(WM_GETTEXT), 1) << "the frame's text is read from the form itself";
}

// ---------------------------------------------------- creation, destruction

// Outside design mode the window loses WS_SYSMENU while the caption lives;
// in design mode it keeps it. Either way the style, the window procedure
// and the form's own text handling come back when the caption goes.
class CaptionLifeTest : public CaptionTest, public ::testing::WithParamInterface<bool> {};

TEST_P(CaptionLifeTest, TakesOverAndGivesBack) {
  bool designing = GetParam();
  ui::TFormSettings settings = SetupLikeSettings();
  settings.BorderStyle = ui::bsSingle;
  RecordingForm& form = MakeForm(settings);
  HWND window = form.Handle();
  form.Show();  // the caption shows the window when it goes
  form.SetDesigning(designing);
  LONG_PTR saved = GetWindowLongPtrA(window, GWL_STYLE);
  LONG_PTR procedure = GetWindowLongPtrA(window, GWLP_WNDPROC);
  ASSERT_NE(saved & WS_SYSMENU, 0);

  TVexaCaption& caption = form.Own<TVexaCaption>();
  EXPECT_EQ(GetWindowLongPtrA(window, GWL_STYLE), designing ? saved : saved & ~static_cast<LONG_PTR>(WS_SYSMENU));
  EXPECT_NE(GetWindowLongPtrA(window, GWLP_WNDPROC), procedure);
  // In design mode every form is laid out as a sizeable one.
  caption::Layout expected = ExpectedLayout(window, caption::bsSingle, caption::biSystemMenu, designing);
  EXPECT_EQ(caption.CaptionRect(), expected.caption);
  EXPECT_EQ(caption.CaptionText(), "Original caption");

  form.DestroyComponent(&caption);
  EXPECT_EQ(GetWindowLongPtrA(window, GWL_STYLE), saved);
  EXPECT_EQ(GetWindowLongPtrA(window, GWLP_WNDPROC), procedure);
  form.SetCaption("After the caption");
  EXPECT_EQ(OwnText(window), "After the caption") << "the form's WindowProc was not put back";
}

INSTANTIATE_TEST_SUITE_P(DesignMode, CaptionLifeTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Designing" : "Running";
                         });

TEST_F(CaptionTest, DestroyingTheWindowTakesTheButtonsAway) {
  RecordingForm& form = MakeForm();
  HWND window = form.Handle();
  TVexaCaption& caption = form.Own<TVexaCaption>();
  ASSERT_EQ(form.Controls().size(), 4u);
  bool gone_before = false;
  form.OnMessage = [&](const ui::TMessage& message) {
    if (message.Msg == WM_DESTROY) gone_before = caption.CloseButton() == nullptr && form.Controls().empty();
  };
  DestroyWindow(window);
  EXPECT_EQ(caption.CloseButton(), nullptr);
  EXPECT_EQ(caption.MinimizeButton(), nullptr);
  EXPECT_EQ(caption.MaximizeButton(), nullptr);
  EXPECT_EQ(caption.HelpButton(), nullptr);
  EXPECT_TRUE(form.Controls().empty());
  EXPECT_EQ(form.Count(WM_DESTROY), 1);
  EXPECT_TRUE(gone_before) << "WM_DESTROY is passed on after the buttons went";
}

// A caption on anything but a form refuses, and leaves the owner as it was.
struct OwnerCase {
  const char* name;
  std::function<setup::TComponent&(RecordingForm& form)> owner;
};
void PrintTo(const OwnerCase& c, std::ostream* out) { *out << c.name; }

class CaptionOwnerTest : public CaptionTest, public ::testing::WithParamInterface<OwnerCase> {};

TEST_P(CaptionOwnerTest, NonFormOwnerThrowsAndAttachesNothing) {
  RecordingForm& form = MakeForm();
  HWND window = form.Handle();
  setup::TComponent& owner = GetParam().owner(form);
  auto* control = dynamic_cast<ui::TWinControl*>(&owner);
  HWND owner_window = control != nullptr ? control->Handle() : nullptr;
  LONG_PTR owner_procedure = owner_window != nullptr ? GetWindowLongPtrA(owner_window, GWLP_WNDPROC) : 0;
  LONG_PTR form_style = GetWindowLongPtrA(window, GWL_STYLE);
  LONG_PTR form_procedure = GetWindowLongPtrA(window, GWLP_WNDPROC);
  int components = owner.ComponentCount();

  try {
    owner.Own<TVexaCaption>();
    ADD_FAILURE() << "no exception";
  } catch (const std::exception& error) {
    EXPECT_STREQ(error.what(), "The VexaCaption's owner must be a Form!");
  }
  EXPECT_EQ(owner.ComponentCount(), components);
  if (owner_window != nullptr) {
    EXPECT_EQ(GetWindowLongPtrA(owner_window, GWLP_WNDPROC), owner_procedure);
  }
  if (control != nullptr) {
    EXPECT_TRUE(control->Controls().empty());
  }
  EXPECT_EQ(GetWindowLongPtrA(window, GWL_STYLE), form_style);
  EXPECT_EQ(GetWindowLongPtrA(window, GWLP_WNDPROC), form_procedure);
  EXPECT_TRUE(form.Controls().size() == (control != nullptr ? 1u : 0u));
}

INSTANTIATE_TEST_SUITE_P(
    Owners, CaptionOwnerTest,
    ::testing::Values(OwnerCase{"GroupBoxOnTheForm",
                                [](RecordingForm& form) -> setup::TComponent& {
                                  auto& box = form.Own<ui::TGroupBox>();
                                  box.SetParent(&form);
                                  box.SetBounds(4, 4, 100, 50);
                                  return box;
                                }},
                      OwnerCase{
                          "PlainComponent",
                          [](RecordingForm& form) -> setup::TComponent& { return form.Own<setup::TComponent>(); }},
                      OwnerCase{"Application", [](RecordingForm&) -> setup::TComponent& { return *ui::Application; }}),
    [](const ::testing::TestParamInfo<OwnerCase>& info) { return info.param.name; });

// A failure in the constructor after the caption hooked the window: the
// form answers the caption text's first read (the caption's own copy) or
// its second (painting, after the style lost WS_SYSMENU) with an exception.
struct FailedCreationCase {
  const char* name;
  int failing_read;
};
void PrintTo(const FailedCreationCase& c, std::ostream* out) { *out << c.name; }

class CaptionFailedCreationTest : public CaptionTest, public ::testing::WithParamInterface<FailedCreationCase> {};

// Nothing of the failed caption stays on the window: its procedure, style,
// buttons and text handling are the form's own again, and messages reach
// the form.
TEST_P(CaptionFailedCreationTest, LeavesTheWindowAsItFoundIt) {
  const FailedCreationCase& c = GetParam();
  RecordingForm& form = MakeForm();
  HWND window = form.Handle();
  LONG_PTR procedure = GetWindowLongPtrA(window, GWLP_WNDPROC);
  LONG_PTR style = GetWindowLongPtrA(window, GWL_STYLE);
  int reads = 0;
  form.OnMessage = [&](const ui::TMessage& message) {
    if (message.Msg == WM_GETTEXTLENGTH && ++reads == c.failing_read) throw host::Error("no caption text");
  };
  EXPECT_THROW(form.Own<TVexaCaption>(), host::Error);
  form.OnMessage = nullptr;
  ASSERT_EQ(reads, c.failing_read);

  EXPECT_EQ(GetWindowLongPtrA(window, GWLP_WNDPROC), procedure);
  EXPECT_EQ(GetWindowLongPtrA(window, GWL_STYLE), style);
  EXPECT_EQ(form.ComponentCount(), 0);
  EXPECT_TRUE(form.Controls().empty());
  form.Log.clear();
  SendMessageA(window, WM_NCACTIVATE, FALSE, 0);
  EXPECT_EQ(form.Count(WM_NCACTIVATE), 1);
  form.SetCaption("After the failure");
  EXPECT_EQ(OwnText(window), "After the failure");
}

INSTANTIATE_TEST_SUITE_P(Steps, CaptionFailedCreationTest,
                         ::testing::Values(FailedCreationCase{"ReadingTheCaptionText", 1},
                                           FailedCreationCase{"PaintingAfterTheStyleChanged", 2}),
                         [](const ::testing::TestParamInfo<FailedCreationCase>& info) { return info.param.name; });

// ------------------------------------------------- captions sharing a window

// A window procedure and a form WindowProc of another kind than a caption's,
// put over what the window and the form have: each counts what passes it
// and hands everything on. Remove puts back what it replaced.
class ForeignHook {
 public:
  explicit ForeignHook(RecordingForm& form) : form_(form), window_(form.Handle()) {
    SetPropA(window_, kProperty, this);
    previous_ = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ForeignHook::Procedure)));
    previous_method_ = form.WindowProc;
    form.WindowProc = [this](ui::TMessage& message) {
      ++seen_by_method;
      previous_method_(message);
    };
  }
  ~ForeignHook() { Remove(); }
  ForeignHook(const ForeignHook&) = delete;
  ForeignHook& operator=(const ForeignHook&) = delete;

  void Remove() {
    if (previous_ == nullptr) return;
    SetWindowLongPtrA(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous_));
    RemovePropA(window_, kProperty);
    previous_ = nullptr;
    form_.WindowProc = previous_method_;
  }

  int seen = 0;            // messages through the window procedure
  int seen_by_method = 0;  // messages delivered to the form object

 private:
  static constexpr const char* kProperty = "CaptionTestForeignHook";
  static LRESULT CALLBACK Procedure(HWND window, UINT msg, WPARAM wparam, LPARAM lparam) {
    auto* hook = static_cast<ForeignHook*>(GetPropA(window, kProperty));
    ++hook->seen;
    return CallWindowProcA(hook->previous_, window, msg, wparam, lparam);
  }

  RecordingForm& form_;
  HWND window_;
  WNDPROC previous_ = nullptr;
  ui::TWndMethod previous_method_;
};

// Two captions on one window, the second hooked over the first, maybe with
// a procedure of another kind hooked between them; then the captions go one
// after the other.
struct SharedWindowCase {
  const char* name;
  bool foreign_between;
  bool first_goes_first;
};
void PrintTo(const SharedWindowCase& c, std::ostream* out) { *out << c.name; }

class CaptionSharedWindowTest : public CaptionTest, public ::testing::WithParamInterface<SharedWindowCase> {};

// At every step a message reaches the form once through every hook still
// there; while a caption is left, deactivation stops at the top one and the
// form's caption text is that caption's; with none left, both reach the
// form. Without the hook between, the window ends with its own procedure.
TEST_P(CaptionSharedWindowTest, EachHandsOnToWhatItReplaced) {
  const SharedWindowCase& c = GetParam();
  const UINT probe = WM_APP + 7;
  RecordingForm& form = MakeForm();
  HWND window = form.Handle();
  LONG_PTR procedure = GetWindowLongPtrA(window, GWLP_WNDPROC);
  TVexaCaption* first = &form.Own<TVexaCaption>();
  std::unique_ptr<ForeignHook> between;
  if (c.foreign_between) between = std::make_unique<ForeignHook>(form);
  TVexaCaption* second = &form.Own<TVexaCaption>();
  ASSERT_TRUE(ShowActive(form));

  bool between_hooked = c.foreign_between;
  auto check = [&](const std::string& stage, TVexaCaption* top) {
    SCOPED_TRACE(stage);
    int between_before = between ? between->seen : 0;
    form.Log.clear();
    SendMessageA(window, probe, 1, 2);
    EXPECT_EQ(form.Count(probe), 1);
    if (between) {
      EXPECT_EQ(between->seen - between_before, between_hooked ? 1 : 0);
    }
    EXPECT_EQ(SendMessageA(window, WM_NCACTIVATE, FALSE, 0), 1);
    EXPECT_EQ(form.Count(WM_NCACTIVATE), top != nullptr ? 0 : 1);
    form.SetCaption("Caption at " + stage);
    if (top != nullptr) {
      EXPECT_EQ(top->CaptionText(), "Caption at " + stage);
      EXPECT_NE(OwnText(window), "Caption at " + stage);
    } else {
      EXPECT_EQ(OwnText(window), "Caption at " + stage);
    }
  };

  check("both hooked", second);
  TVexaCaption* goes_first = c.first_goes_first ? first : second;
  TVexaCaption* stays = c.first_goes_first ? second : first;
  form.DestroyComponent(goes_first);
  check("one gone", stays);
  form.DestroyComponent(stays);
  check("both gone", nullptr);
  if (between) {
    between->Remove();
    between_hooked = false;
    check("the hook between gone too", nullptr);
  } else {
    EXPECT_EQ(GetWindowLongPtrA(window, GWLP_WNDPROC), procedure);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Orders, CaptionSharedWindowTest,
    ::testing::Values(SharedWindowCase{"LastHookedGoesFirst", false, false},
                      SharedWindowCase{"FirstHookedGoesFirst", false, true},
                      SharedWindowCase{"LastGoesFirstOverAnotherHook", true, false},
                      SharedWindowCase{"FirstGoesFirstUnderAnotherHook", true, true}),
    [](const ::testing::TestParamInfo<SharedWindowCase>& info) { return info.param.name; });

// How a caption goes: destroyed while its window lives, with the window's
// form (the window first), or while a procedure of another kind is hooked
// over it and stays until the window goes.
enum class Going { CaptionAlone, WithTheForm, UnderAnotherHook };

class CaptionProcedureReturnTest : public CaptionTest, public ::testing::WithParamInterface<Going> {};

// Each caption hooks a window procedure of its own; every way a caption goes
// gives it back, so that captions can come and go without end.
TEST_P(CaptionProcedureReturnTest, CaptionsComeAndGoWithoutEnd) {
  MakeForm();  // the main form stays; the others come and go
  for (int round = 0; round < 100; ++round) {
    SCOPED_TRACE(round);
    RecordingForm& form = MakeForm();
    TVexaCaption* caption = nullptr;
    ASSERT_NO_THROW(caption = &form.Own<TVexaCaption>());
    std::unique_ptr<ForeignHook> over;
    if (GetParam() == Going::UnderAnotherHook) {
      over = std::make_unique<ForeignHook>(form);
      form.DestroyComponent(caption);
      form.Log.clear();
      SendMessageA(form.Handle(), WM_NCACTIVATE, FALSE, 0);
      ASSERT_EQ(form.Count(WM_NCACTIVATE), 1) << "the caption that went still answers";
    } else if (GetParam() == Going::CaptionAlone) {
      form.DestroyComponent(caption);
    }
    over.reset();
    app_->DestroyComponent(&form);
  }
}

INSTANTIATE_TEST_SUITE_P(Ways, CaptionProcedureReturnTest,
                         ::testing::Values(Going::CaptionAlone, Going::WithTheForm, Going::UnderAnotherHook),
                         [](const ::testing::TestParamInfo<Going>& info) {
                           return info.param == Going::CaptionAlone  ? "CaptionAlone"
                                  : info.param == Going::WithTheForm ? "WithTheForm"
                                                                     : "UnderAnotherHook";
                         });

// ------------------------------------------------------------- activation

// Deactivation is answered by the caption alone and painted inactive;
// activation reaches the form first. Both return 1.
struct NcActivateCase {
  WPARAM wparam;
  bool reaches_form;
  COLORREF left_pixel;
};
void PrintTo(const NcActivateCase& c, std::ostream* out) { *out << "wParam " << c.wparam; }

class CaptionNcActivateTest : public CaptionTest, public ::testing::WithParamInterface<NcActivateCase> {};

TEST_P(CaptionNcActivateTest, ReturnsOneAndPaints) {
  const NcActivateCase& c = GetParam();
  RecordingForm& form = MakeForm();
  HWND window = form.Handle();
  TVexaCaption& caption = form.Own<TVexaCaption>();
  ASSERT_TRUE(ShowActive(form));
  form.Log.clear();

  EXPECT_EQ(SendMessageA(window, WM_NCACTIVATE, c.wparam, 0), 1);
  EXPECT_EQ(form.Count(WM_NCACTIVATE), c.reaches_form ? 1 : 0);
  caption::Point corner{caption.CaptionRect().Left, caption.CaptionRect().Top};
  EXPECT_EQ(PixelAt(window, corner), c.left_pixel);
}

INSTANTIATE_TEST_SUITE_P(States, CaptionNcActivateTest,
                         ::testing::Values(NcActivateCase{FALSE, false, RGB(128, 128, 128)},
                                           NcActivateCase{TRUE, true, RGB(0, 0, 128)}));

// ------------------------------------------------------- frame painting

// WM_NCPAINT reaches the form with an update region that leaves out the
// caption rectangle, so that the system paints the frame around the
// caption and never over it; a whole-window update (1) becomes the window
// less the caption, a given region that region less the caption.
struct NcPaintCase {
  const char* name;
  bool whole_window;
};
void PrintTo(const NcPaintCase& c, std::ostream* out) { *out << c.name; }

class CaptionNcPaintTest : public CaptionTest, public ::testing::WithParamInterface<NcPaintCase> {};

TEST_P(CaptionNcPaintTest, FrameRegionLeavesTheCaptionOut) {
  const NcPaintCase& c = GetParam();
  RecordingForm& form = MakeForm();
  HWND window = form.Handle();
  TVexaCaption& caption = form.Own<TVexaCaption>();
  ASSERT_TRUE(ShowActive(form));
  RECT outer = WindowRect(window);
  POINT in_caption = ToScreen(window, Middle(caption.CaptionRect()));
  POINT top_corner{outer.left + 1, outer.top + 1};
  POINT bottom_edge{outer.left + 1, outer.bottom - 2};
  bool seen = false, caption_in = true, corner_in = false, bottom_in = false;
  form.OnMessage = [&](const ui::TMessage& message) {
    if (message.Msg != WM_NCPAINT || seen) return;
    seen = true;
    auto region = reinterpret_cast<HRGN>(message.WParam);
    caption_in = PtInRegion(region, in_caption.x, in_caption.y) != 0;
    corner_in = PtInRegion(region, top_corner.x, top_corner.y) != 0;
    bottom_in = PtInRegion(region, bottom_edge.x, bottom_edge.y) != 0;
  };
  // The given region: the window's top strip, caption included.
  ui::RegionHandle strip(CreateRectRgn(outer.left, outer.top, outer.right, in_caption.y + 20));
  SendMessageA(window, WM_NCPAINT, c.whole_window ? 1 : reinterpret_cast<WPARAM>(strip.Get()), 0);
  ASSERT_TRUE(seen);
  EXPECT_FALSE(caption_in);
  EXPECT_TRUE(corner_in);
  EXPECT_EQ(bottom_in, c.whole_window);
}

INSTANTIATE_TEST_SUITE_P(Regions, CaptionNcPaintTest,
                         ::testing::Values(NcPaintCase{"WholeWindow", true}, NcPaintCase{"TopStrip", false}),
                         [](const ::testing::TestParamInfo<NcPaintCase>& info) { return info.param.name; });

// ------------------------------------------------- MDI child style toggles

enum class Start { Normal, Maximised, Minimised };

// A system command sent to a hooked window: whether the window carries
// WS_SYSMENU while the command runs and after it, and the state it ends in.
struct SysCommandCase {
  const char* name;
  bool mdi_child;
  Start start;
  WPARAM command;
  bool sysmenu_during, sysmenu_after;
  ui::TWindowState end;
};
void PrintTo(const SysCommandCase& c, std::ostream* out) { *out << c.name; }

class CaptionSysCommandTest : public CaptionTest, public ::testing::WithParamInterface<SysCommandCase> {};

TEST_P(CaptionSysCommandTest, TogglesTheSystemMenuStyle) {
  const SysCommandCase& c = GetParam();
  ui::TFormSettings frame_settings = SetupLikeSettings();
  frame_settings.Width = 500;
  frame_settings.Height = 400;
  frame_settings.BorderIcons = ui::biSystemMenu | ui::biMinimize | ui::biMaximize;
  if (c.mdi_child) frame_settings.FormStyle = ui::fsMDIForm;
  RecordingForm& frame = MakeForm(frame_settings);
  RecordingForm* target = &frame;
  if (c.mdi_child) {
    ASSERT_TRUE(ShowActive(frame));
    ui::TFormSettings child_settings = SetupLikeSettings();
    child_settings.FormStyle = ui::fsMDIChild;
    child_settings.BorderIcons = ui::biSystemMenu | ui::biMinimize | ui::biMaximize;
    child_settings.Left = 10;
    child_settings.Top = 10;
    child_settings.Width = 250;
    child_settings.Height = 150;
    target = &MakeForm(child_settings);
  }
  HWND window = target->Handle();
  target->Show();
  LONG_PTR saved = GetWindowLongPtrA(window, GWL_STYLE);
  target->Own<TVexaCaption>();
  // A bit of the style that only the saved style carries: restoring it
  // means the whole saved style, not just WS_SYSMENU.
  SetWindowLongPtrA(window, GWL_STYLE, GetWindowLongPtrA(window, GWL_STYLE) & ~static_cast<LONG_PTR>(WS_CLIPSIBLINGS));
  if (c.start != Start::Normal) SendMessageA(window, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
  if (c.start == Start::Minimised) {
    SendMessageA(window, WM_SYSCOMMAND, SC_RESTORE, 0);
    SendMessageA(window, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  }
  ASSERT_EQ(target->WindowState(), c.start == Start::Normal      ? ui::wsNormal
                                   : c.start == Start::Maximised ? ui::wsMaximized
                                                                 : ui::wsMinimized);
  WINDOWPLACEMENT before{};
  before.length = sizeof before;
  GetWindowPlacement(window, &before);
  target->Log.clear();

  SendMessageA(window, WM_SYSCOMMAND, c.command, 0);
  std::vector<Seen> commands = target->All(WM_SYSCOMMAND);
  ASSERT_EQ(commands.size(), 1u);
  LONG_PTR during = commands[0].style, after = GetWindowLongPtrA(window, GWL_STYLE);
  const LONG_PTR state_bits = WS_MINIMIZE | WS_MAXIMIZE;
  EXPECT_EQ((during & WS_SYSMENU) != 0, c.sysmenu_during);
  if (c.sysmenu_during) {
    EXPECT_EQ(during & ~state_bits, saved & ~state_bits) << "not the whole saved style";
  }
  EXPECT_EQ((after & WS_SYSMENU) != 0, c.sysmenu_after);
  EXPECT_EQ(target->WindowState(), c.end);
  WINDOWPLACEMENT now{};
  now.length = sizeof now;
  GetWindowPlacement(window, &now);
  EXPECT_TRUE(EqualRect(&now.rcNormalPosition, &before.rcNormalPosition)) << "the normal position moved";
}

INSTANTIATE_TEST_SUITE_P(
    Commands, CaptionSysCommandTest,
    ::testing::Values(
        SysCommandCase{"MaximiseChild", true, Start::Normal, SC_MAXIMIZE, true, true, ui::wsMaximized},
        SysCommandCase{"MinimiseMaximisedChild", true, Start::Maximised, SC_MINIMIZE, true, false, ui::wsMinimized},
        SysCommandCase{"RestoreMaximisedChild", true, Start::Maximised, SC_RESTORE, true, false, ui::wsNormal},
        SysCommandCase{"RestoreMinimisedChild", true, Start::Minimised, SC_RESTORE, true, false, ui::wsNormal},
        SysCommandCase{"MinimiseNormalChild", true, Start::Normal, SC_MINIMIZE, false, false, ui::wsMinimized},
        // The system masks the low four bits off; the caption does not.
        SysCommandCase{"NearMaximiseOnNormalChild", true, Start::Normal, SC_MAXIMIZE + 1, false, false,
                       ui::wsMaximized},
        SysCommandCase{"NearMinimiseOnMaximisedChild", true, Start::Maximised, SC_MINIMIZE + 1, true, true,
                       ui::wsMinimized},
        SysCommandCase{"NearRestoreOnMaximisedChild", true, Start::Maximised, SC_RESTORE + 1, true, true, ui::wsNormal},
        SysCommandCase{"NearRestoreOnMinimisedChild", true, Start::Minimised, SC_RESTORE + 1, false, false,
                       ui::wsNormal},
        SysCommandCase{"MaximiseOrdinaryForm", false, Start::Normal, SC_MAXIMIZE, false, false, ui::wsMaximized}),
    [](const ::testing::TestParamInfo<SysCommandCase>& info) { return info.param.name; });

// ------------------------------------------------------------------ Loaded

// Once an MDI child's form is read, its frame is asked to repaint when a
// frame and a maximised child make two, and the child always; both
// requests are queued. Other forms ask for nothing.
struct LoadedCase {
  const char* name;
  bool mdi_child;
  bool other_child_maximised;
  bool frame_repaint;
};
void PrintTo(const LoadedCase& c, std::ostream* out) { *out << c.name; }

class CaptionLoadedTest : public CaptionTest, public ::testing::WithParamInterface<LoadedCase> {};

TEST_P(CaptionLoadedTest, QueuesFrameRepaints) {
  const LoadedCase& c = GetParam();
  ui::TFormSettings frame_settings = SetupLikeSettings();
  frame_settings.Width = 500;
  frame_settings.Height = 400;
  if (c.mdi_child) frame_settings.FormStyle = ui::fsMDIForm;
  RecordingForm& frame = MakeForm(frame_settings);
  ASSERT_TRUE(ShowActive(frame));
  RecordingForm* target = &frame;
  if (c.mdi_child) {
    ui::TFormSettings child_settings = SetupLikeSettings();
    child_settings.FormStyle = ui::fsMDIChild;
    child_settings.BorderIcons = ui::biSystemMenu | ui::biMinimize | ui::biMaximize;
    child_settings.Left = 10;
    child_settings.Top = 10;
    child_settings.Width = 250;
    child_settings.Height = 150;
    target = &MakeForm(child_settings);
    target->Handle();
    if (c.other_child_maximised) {
      RecordingForm& other = MakeForm(child_settings);
      other.Show();
      other.SetWindowState(ui::wsMaximized);
      ASSERT_TRUE(PumpUntil([&] { return other.WindowState() == ui::wsMaximized; }));
    }
  }
  TVexaCaption& caption = target->Own<TVexaCaption>();
  DropQueuedMessages();

  caption.Loaded();
  std::set<HWND> asked;
  MSG msg;
  while (PeekMessageA(&msg, nullptr, WM_NCPAINT, WM_NCPAINT, PM_REMOVE)) asked.insert(msg.hwnd);
  EXPECT_EQ(asked.count(frame.Handle()), c.frame_repaint ? 1u : 0u);
  EXPECT_EQ(asked.count(target->Handle()), c.mdi_child ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Forms, CaptionLoadedTest,
                         ::testing::Values(LoadedCase{"OrdinaryForm", false, false, false},
                                           LoadedCase{"OnlyChild", true, false, false},
                                           LoadedCase{"BesideAMaximisedChild", true, true, true}),
                         [](const ::testing::TestParamInfo<LoadedCase>& info) { return info.param.name; });

// ----------------------------------------------------------------- setters

// A setter redraws the frame (one WM_NCCALCSIZE through SWP_FRAMECHANGED)
// when it changes the value and does nothing otherwise; fonts always redraw.
struct SetterCase {
  const char* name;
  std::function<void(TVexaCaption&)> same, different;
  std::function<bool(TVexaCaption&)> stored;  // the different value is there
  int redraws_for_same;
};
void PrintTo(const SetterCase& c, std::ostream* out) { *out << c.name; }

class CaptionSetterTest : public CaptionTest, public ::testing::WithParamInterface<SetterCase> {};

TEST_P(CaptionSetterTest, RedrawsOnlyOnChange) {
  const SetterCase& c = GetParam();
  RecordingForm& form = MakeForm();
  TVexaCaption& caption = form.Own<TVexaCaption>();
  caption.SetApplicationName("Setup");
  form.Log.clear();
  c.same(caption);
  EXPECT_EQ(form.Count(WM_NCCALCSIZE), c.redraws_for_same) << "set to the value it has";
  form.Log.clear();
  c.different(caption);
  EXPECT_EQ(form.Count(WM_NCCALCSIZE), 1) << "set to a new value";
  EXPECT_TRUE(c.stored(caption));
}

ui::TFont& ScratchFont() {
  static ui::TFont font;
  font.SetName("Arial");
  font.SetHeight(-15);
  return font;
}

INSTANTIATE_TEST_SUITE_P(
    Properties, CaptionSetterTest,
    ::testing::Values(
        SetterCase{"ActiveBeginColor", [](TVexaCaption& c) { c.SetActiveBeginColor(ui::clNavy); },
                   [](TVexaCaption& c) { c.SetActiveBeginColor(ui::clWhite); },
                   [](TVexaCaption& c) { return c.ActiveBeginColor() == ui::clWhite; }, 0},
        SetterCase{"ActiveEndColor", [](TVexaCaption& c) { c.SetActiveEndColor(ui::clBlue); },
                   [](TVexaCaption& c) { c.SetActiveEndColor(ui::clBtnFace); },
                   [](TVexaCaption& c) { return c.ActiveEndColor() == ui::clBtnFace; }, 0},
        SetterCase{"ActiveFontColor", [](TVexaCaption& c) { c.SetActiveFontColor(ui::clWhite); },
                   [](TVexaCaption& c) { c.SetActiveFontColor(ui::clBlack); },
                   [](TVexaCaption& c) { return c.ActiveFontColor() == ui::clBlack; }, 0},
        SetterCase{"InactiveBeginColor", [](TVexaCaption& c) { c.SetInactiveBeginColor(ui::clGray); },
                   [](TVexaCaption& c) { c.SetInactiveBeginColor(ui::clSilver); },
                   [](TVexaCaption& c) { return c.InactiveBeginColor() == ui::clSilver; }, 0},
        SetterCase{"InactiveEndColor", [](TVexaCaption& c) { c.SetInactiveEndColor(ui::clSilver); },
                   [](TVexaCaption& c) { c.SetInactiveEndColor(ui::clGray); },
                   [](TVexaCaption& c) { return c.InactiveEndColor() == ui::clGray; }, 0},
        SetterCase{"InactiveFontColor", [](TVexaCaption& c) { c.SetInactiveFontColor(ui::clSilver); },
                   [](TVexaCaption& c) { c.SetInactiveFontColor(ui::clWhite); },
                   [](TVexaCaption& c) { return c.InactiveFontColor() == ui::clWhite; }, 0},
        SetterCase{"NumColors", [](TVexaCaption& c) { c.SetNumColors(64); }, [](TVexaCaption& c) { c.SetNumColors(0); },
                   [](TVexaCaption& c) { return c.NumColors() == 0; }, 0},
        SetterCase{"AutoSize", [](TVexaCaption& c) { c.SetAutoSize(false); },
                   [](TVexaCaption& c) { c.SetAutoSize(true); }, [](TVexaCaption& c) { return c.AutoSize(); }, 0},
        // Names compare case-sensitively.
        SetterCase{"ApplicationName", [](TVexaCaption& c) { c.SetApplicationName("Setup"); },
                   [](TVexaCaption& c) { c.SetApplicationName("setup"); },
                   [](TVexaCaption& c) { return c.ApplicationName() == "setup"; }, 0},
        SetterCase{"CaptionFont", [](TVexaCaption& c) { c.SetCaptionFont(c.CaptionFont()); },
                   [](TVexaCaption& c) { c.SetCaptionFont(ScratchFont()); },
                   [](TVexaCaption& c) { return c.CaptionFont().Name() == "Arial" && c.CaptionFont().Height() == -15; },
                   1},
        SetterCase{"ApplicationNameFont", [](TVexaCaption& c) { c.SetApplicationNameFont(c.ApplicationNameFont()); },
                   [](TVexaCaption& c) { c.SetApplicationNameFont(ScratchFont()); },
                   [](TVexaCaption& c) {
                     return c.ApplicationNameFont().Name() == "Arial" && c.ApplicationNameFont().Style() == 0;
                   },
                   1}),
    [](const ::testing::TestParamInfo<SetterCase>& info) { return info.param.name; });

}  // namespace
}  // namespace caption_test
