// The painted title bar read back from the screen, pixel by pixel: the
// gradient's bands where the system's metrics put them, active and
// inactive, the icon, the text, the close button at its rectangle, and no
// title-bar buttons of the system's own.
#include <climits>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "caption_test_support.h"
#include "screenshot.h"

namespace caption_test {
namespace {

using screenshot::Screenshot;

std::string Rgb(COLORREF c) {
  return "(" + std::to_string(GetRValue(c)) + ", " + std::to_string(GetGValue(c)) + ", " +
         std::to_string(GetBValue(c)) + ")";
}

// The colour of the band that covers column x.
COLORREF BandColourAt(const caption::Gradient& gradient, int x) {
  std::int32_t index = caption::GradientBandAt(gradient, x);
  return index < 0 ? CLR_INVALID : caption::GradientBand(gradient, index).rgb;
}

struct PaintCase {
  const char* name;
  bool active;
  ui::TColor begin, end;
  std::int32_t num_colors;
};
void PrintTo(const PaintCase& c, std::ostream* out) { *out << c.name; }

class CaptionPaintTest : public CaptionTest, public ::testing::WithParamInterface<PaintCase> {
 protected:
  // The setup window's settings, on the screen, active; or inactive when
  // another window has taken the activation.
  void Open(const PaintCase& c) {
    form_ = &MakeForm();
    window_ = form_->Handle();
    caption_ = &form_->Own<TVexaCaption>();
    if (c.active) {
      caption_->SetActiveBeginColor(c.begin);
      caption_->SetActiveEndColor(c.end);
    } else {
      caption_->SetInactiveBeginColor(c.begin);
      caption_->SetInactiveEndColor(c.end);
    }
    caption_->SetNumColors(c.num_colors);
    ASSERT_TRUE(ShowActive(*form_));
    if (!c.active) {
      ui::TFormSettings settings = SetupLikeSettings();
      settings.Left = 600;
      settings.Top = 450;
      ASSERT_TRUE(ShowActive(MakeForm(settings)));
    }
    layout_ = ExpectedLayout(window_, caption::bsSizeable, caption::biSystemMenu);
    gradient_ = {layout_.caption, ui::ColorToRGB(c.begin), ui::ColorToRGB(c.end), c.num_colors};
    // Wait until the screen shows the caption in the state asked for.
    COLORREF first = caption::GradientBand(gradient_, 0).rgb;
    ASSERT_TRUE(PumpUntil([&] { return Screenshot(window_).At(layout_.caption.Left, layout_.caption.Top) == first; }))
        << "the caption never showed " << Rgb(first);
  }

  RecordingForm* form_ = nullptr;
  HWND window_ = nullptr;
  TVexaCaption* caption_ = nullptr;
  caption::Layout layout_;
  caption::Gradient gradient_;
};

TEST_P(CaptionPaintTest, GradientFillsTheCaptionBandByBand) {
  const PaintCase& c = GetParam();
  Open(c);
  ASSERT_FALSE(HasFatalFailure());
  Screenshot shot(window_);
  const caption::Rect& bar = layout_.caption;
  EXPECT_EQ(caption_->CaptionRect(), bar);
  // The top row lies above the icon, the texts and the buttons.
  int failures = 0;
  for (int x = bar.Left; x < bar.Right && failures < 5; ++x) {
    COLORREF expected = BandColourAt(gradient_, x), seen = shot.At(x, bar.Top);
    if (seen != expected) {
      ++failures;
      ADD_FAILURE() << "column " << x << ": " << Rgb(seen) << ", expected " << Rgb(expected);
    }
  }
  EXPECT_EQ(shot.At(bar.Left, bar.Top), ui::ColorToRGB(c.begin));
  EXPECT_EQ(shot.At(bar.Right - 1, bar.Top), caption::GradientBand(gradient_, c.num_colors - 1).rgb);
  EXPECT_EQ(shot.At(bar.Left, bar.Bottom - 1), ui::ColorToRGB(c.begin)) << "the caption's last row";
  // Just outside the caption rectangle the frame shows, not the gradient.
  EXPECT_NE(shot.At(bar.Left - 1, bar.Top + 1), BandColourAt(gradient_, bar.Left));
  EXPECT_NE(shot.At(bar.Right, bar.Top + 1), BandColourAt(gradient_, bar.Right - 1));
  EXPECT_NE(shot.At(bar.Left + 40, bar.Top - 1), BandColourAt(gradient_, bar.Left + 40));
  EXPECT_NE(shot.At(bar.Left + 40, bar.Bottom), BandColourAt(gradient_, bar.Left + 40));
}

INSTANTIATE_TEST_SUITE_P(Colours, CaptionPaintTest,
                         ::testing::Values(PaintCase{"SetupWindowActive", true, ui::clNavy, ui::clBlue, 64},
                                           PaintCase{"SetupWindowInactive", false, ui::clGray, ui::clSilver, 64},
                                           PaintCase{"OneBand", true, ui::clNavy, ui::clBlue, 1},
                                           // Steps downward, rounded away from zero.
                                           PaintCase{"BrighterBegin", true, RGB(250, 200, 10), RGB(3, 40, 200), 7},
                                           // More bands than columns: some are empty, none is missing.
                                           PaintCase{"MoreBandsThanPixels", true, RGB(0, 0, 0), RGB(255, 255, 255),
                                                     1000},
                                           // Painted one band at a time: no list of them is ever made.
                                           PaintCase{"AsManyBandsAsAnIntHolds", true, RGB(0, 0, 0),
                                                     RGB(255, 255, 255), INT32_MAX}),
                         [](const ::testing::TestParamInfo<PaintCase>& info) { return info.param.name; });

// The setup window's own colours at the band edges the metrics give.
TEST_F(CaptionTest, SetupWindowBandEdges) {
  RecordingForm& form = MakeForm();
  HWND window = form.Handle();
  form.Own<TVexaCaption>();
  ASSERT_TRUE(ShowActive(form));
  caption::Layout layout = ExpectedLayout(window, caption::bsSizeable, caption::biSystemMenu);
  std::vector<caption::Band> active = caption::GradientBands(layout.caption, RGB(0, 0, 128), RGB(0, 0, 255), 64);
  std::vector<caption::Band> inactive =
      caption::GradientBands(layout.caption, RGB(128, 128, 128), RGB(192, 192, 192), 64);
  ASSERT_EQ(active[1].rgb, RGB(0, 0, 130));
  int top = layout.caption.Top;
  ASSERT_TRUE(PumpUntil([&] { return Screenshot(window).At(active[1].x0, top) == RGB(0, 0, 130); }));
  Screenshot shot(window);
  EXPECT_EQ(shot.At(active[0].x0, top), RGB(0, 0, 128));
  EXPECT_EQ(shot.At(active[1].x0 - 1, top), RGB(0, 0, 128));
  EXPECT_EQ(shot.At(active[1].x0, top), RGB(0, 0, 130));
  EXPECT_EQ(shot.At(active[63].x0, top), RGB(0, 0, 255));
  EXPECT_EQ(shot.At(active[63].x0 - 1, top), active[62].rgb);
  EXPECT_EQ(shot.At(layout.caption.Right - 1, top), RGB(0, 0, 255));

  ui::TFormSettings settings = SetupLikeSettings();
  settings.Left = 600;
  settings.Top = 450;
  ASSERT_TRUE(ShowActive(MakeForm(settings)));
  ASSERT_TRUE(PumpUntil([&] { return Screenshot(window).At(inactive[1].x0, top) == inactive[1].rgb; }));
  Screenshot dim(window);
  EXPECT_EQ(dim.At(inactive[0].x0, top), RGB(128, 128, 128));
  EXPECT_EQ(dim.At(inactive[1].x0 - 1, top), RGB(128, 128, 128));
  EXPECT_EQ(dim.At(layout.caption.Right - 1, top), RGB(192, 192, 192));
}

// What lies on the gradient: the icon in its area, the caption text in the
// font colour, the close button drawn at its own rectangle with the gap
// right of it showing the gradient, and no system buttons underneath.
TEST_F(CaptionTest, IconTextAndCloseButton) {
  RecordingForm& form = MakeForm();
  HWND window = form.Handle();
  TVexaCaption& caption = form.Own<TVexaCaption>();
  ASSERT_TRUE(ShowActive(form));
  caption::Layout layout = ExpectedLayout(window, caption::bsSizeable, caption::biSystemMenu);
  caption::Gradient gradient{layout.caption, RGB(0, 0, 128), RGB(0, 0, 255), 64};
  caption::Band second = caption::GradientBand(gradient, 1);
  int top = layout.caption.Top;
  ASSERT_TRUE(PumpUntil([&] { return Screenshot(window).At(second.x0, top) == second.rgb; }));
  Screenshot shot(window);

  auto count = [&](const caption::Rect& area, const std::function<bool(int x, COLORREF)>& wanted) {
    int n = 0;
    for (int y = area.Top; y < area.Bottom; ++y)
      for (int x = area.Left; x < area.Right; ++x) n += wanted(x, shot.At(x, y)) ? 1 : 0;
    return n;
  };
  auto off_gradient = [&](int x, COLORREF c) { return c != BandColourAt(gradient, x); };
  EXPECT_GT(count(layout.icon, off_gradient), 20) << "no icon";
  EXPECT_GT(count(layout.text, [](int, COLORREF c) { return c == RGB(255, 255, 255); }), 20) << "no white text";

  const TVexaCaptionSystemButton& close = *caption.CloseButton();
  caption::Rect button{close.ButtonLeft(), close.ButtonTop(), close.ButtonLeft() + close.ButtonWidth(),
                       close.ButtonTop() + close.ButtonHeight()};
  EXPECT_EQ(count(button, off_gradient), close.ButtonWidth() * close.ButtonHeight())
      << "gradient shows through the close button";
  EXPECT_GT(count(button, [](int, COLORREF c) { return c == GetSysColor(COLOR_BTNFACE); }), 10);
  caption::Rect face{button.Left + 2, button.Top + 2, button.Right - 2, button.Bottom - 2};
  EXPECT_GT(count(face, [](int, COLORREF c) { return c != GetSysColor(COLOR_BTNFACE); }), 3) << "no glyph";
  int middle = (button.Top + button.Bottom) / 2;
  EXPECT_EQ(shot.At(button.Right, middle), BandColourAt(gradient, button.Right)) << "the gap right of the button";
  EXPECT_EQ(shot.At(button.Left - 1, middle), BandColourAt(gradient, button.Left - 1)) << "left of the button";

  // The system's hit test finds no buttons or menu icon of its own.
  EXPECT_EQ(GetWindowLongPtrA(window, GWL_STYLE) & WS_SYSMENU, 0);
  for (caption::Point p : {Middle(layout.icon), Middle(button), Middle(layout.text)})
    EXPECT_EQ(SendMessageA(window, WM_NCHITTEST, 0, Pack(ToScreen(window, p))), HTCAPTION);
}

}  // namespace
}  // namespace caption_test
