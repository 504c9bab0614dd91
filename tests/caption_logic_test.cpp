// The caption bar's decisions: layout, gradient bands, system menu, hits.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "caption/caption_logic.h"

using namespace caption;

namespace {

// SM_CYCAPTION 19, dialog frame 3, SM_CXSIZE/SM_CYSIZE 18, sizing frame 4,
// small caption 15, small button 12.
constexpr Metrics kMetrics{19, 3, 3, 18, 18, 4, 4, 15, 12};

// Runs ComputeLayout with kMetrics, so the numbers expected below follow from those metrics. The
// default width of 313 less a sizing frame of 4 on each side gives a caption from 4 to 309.
Layout LayoutOf(std::uint8_t style, std::uint8_t icons, bool iconic = false, bool designing = false,
                std::int32_t width = 313) {
  return ComputeLayout({kMetrics, width, iconic, style, designing, icons});
}

// Requires the button to be both shown and placed, so it does not fit buttons whose visibility is
// Hide or Keep; those tests compare visibility directly.
void ExpectButton(const ButtonPlacement& b, std::int32_t left, std::int32_t top, std::int32_t width,
                  std::int32_t height) {
  EXPECT_EQ(b.visibility, ButtonPlacement::Show);
  EXPECT_TRUE(b.placed);
  EXPECT_EQ(b.left, left);
  EXPECT_EQ(b.top, top);
  EXPECT_EQ(b.width, width);
  EXPECT_EQ(b.height, height);
}

}  // namespace

// The arithmetic: the caption is 19 - 1 = 18 high, so it runs from 4 to 22, and the icon takes
// SM_CXSIZE 18 at its left. The one button is 18 - 2 = 16 wide and 18 - 4 = 14 high, and ends 2
// pixels short of the right edge: 309 - 2 - 16 = 291. Text keeps 2 pixels from the icon (22 + 2 =
// 24) and from the buttons (291 - 2 = 289).
TEST(CaptionLayout, SetupWindowWorkedExample) {
  Layout l = LayoutOf(bsSizeable, biSystemMenu);
  EXPECT_EQ(l.caption, (Rect{4, 4, 309, 22}));
  EXPECT_EQ(l.icon, (Rect{4, 4, 22, 22}));
  EXPECT_EQ(l.buttons, (Rect{291, 6, 309, 20}));
  EXPECT_EQ(l.text, (Rect{24, 6, 289, 20}));
  EXPECT_EQ(l.borderIcons, biSystemMenu);
  ExpectButton(l.close, 291, 6, 16, 14);
  EXPECT_EQ(l.maximize.visibility, ButtonPlacement::Hide);
  EXPECT_EQ(l.minimize.visibility, ButtonPlacement::Hide);
  EXPECT_EQ(l.help.visibility, ButtonPlacement::Hide);
}

TEST(CaptionLayout, MinimiseAndMaximiseComeAsAPair) {
  Layout l = LayoutOf(bsSizeable, biSystemMenu | biMinimize);
  // Asking for one of the pair brings in both bits, so borderIcons can hold more than the caller
  // passed.
  EXPECT_EQ(l.borderIcons, biSystemMenu | biMinimize | biMaximize);
  EXPECT_EQ(l.buttons.Left, 309 - 3 * 16 - 2);
  ExpectButton(l.close, 291, 6, 16, 14);
  ExpectButton(l.maximize, 289 - 16, 6, 16, 14);  // 2 pixels left of close
  ExpectButton(l.minimize, 273 - 16, 6, 16, 14);  // no gap
  // The button that was not asked for is shown disabled rather than hidden, so visibility alone
  // does not tell whether maximising is allowed.
  EXPECT_TRUE(l.maximize.disable);
  EXPECT_FALSE(l.minimize.disable);
}

// Three rules at once: bsSingle drops the help button even when biHelp is set, a dialog shows it
// to the left of close, and a dialog drops minimise and maximise even when both are asked for.
TEST(CaptionLayout, HelpOnlyOnDialogs) {
  Layout single = LayoutOf(bsSingle, biSystemMenu | biHelp);
  EXPECT_EQ(single.help.visibility, ButtonPlacement::Hide);
  EXPECT_EQ(single.frameCX, 3);  // fixed frame

  Layout dialog = LayoutOf(bsDialog, biSystemMenu | biHelp);
  EXPECT_EQ(dialog.icon.Right, dialog.icon.Left);  // no icon on dialogs
  EXPECT_EQ(dialog.text.Left, dialog.caption.Left + 2);
  // With the fixed frame of 3 the caption ends at 310, so close starts at 310 - 18 = 292 and help
  // at 292 - 2 - 16 = 274. The top is 3 + 2 = 5.
  ExpectButton(dialog.close, dialog.caption.Right - 18, 5, 16, 14);
  ExpectButton(dialog.help, dialog.close.left - 2 - 16, 5, 16, 14);

  Layout no_min_max = LayoutOf(bsDialog, biSystemMenu | biMinimize | biMaximize);
  EXPECT_EQ(no_min_max.minimize.visibility, ButtonPlacement::Hide);
  EXPECT_EQ(no_min_max.maximize.visibility, ButtonPlacement::Hide);
}

// Tool windows take the small metrics: the caption is 15 - 1 = 14 high, and the close button is 12
// - 2 = 10 wide and 14 - 4 = 10 high. With the sizing frame the caption ends at 309, so
// buttons.Left is 295 and close covers 297 to 307, leaving 2 pixels on its right.
TEST(CaptionLayout, ToolWindowsShowOnlyASmallClose) {
  for (std::uint8_t style : {bsToolWindow, bsSizeToolWin}) {
    Layout l = LayoutOf(style, biSystemMenu | biMinimize | biMaximize | biHelp);
    EXPECT_EQ(l.captionHeight, 14);
    EXPECT_EQ(l.borderIcons, biSystemMenu);
    EXPECT_EQ(l.icon.Right, l.icon.Left);
    EXPECT_EQ(l.buttons.Left, l.caption.Right - 12 - 2);
    ExpectButton(l.close, l.buttons.Left + 2, l.caption.Top + 2, 10, 10);
    // Keep is distinct from Hide: the layout gives no order about this button, so code applying it
    // must handle three visibility values, not two.
    EXPECT_EQ(l.maximize.visibility, ButtonPlacement::Keep);  // left as they were
  }
}

// A minimised window uses the dialog frame whatever its style, which turns 4 into 3 for bsSizeable
// and 0 into 3 for bsNone. In design mode bsNone gets the same frame and caption height as a
// sizeable window.
TEST(CaptionLayout, FramesByStateAndStyle) {
  struct Case {
    std::uint8_t style;
    bool iconic, designing;
    std::int32_t frame, height;
  } cases[] = {
      {bsSizeable, false, false, 4, 18}, {bsSizeable, true, false, 3, 18}, {bsSingle, false, false, 3, 18},
      {bsNone, false, false, 0, 0},      {bsNone, true, false, 3, 0},      {bsNone, false, true, 4, 18},
  };
  for (const Case& c : cases) {
    Layout l = LayoutOf(c.style, biSystemMenu, c.iconic, c.designing);
    EXPECT_EQ(l.frameCX, c.frame) << int(c.style);
    EXPECT_EQ(l.frameCY, c.frame) << int(c.style);
    EXPECT_EQ(l.captionHeight, c.height) << int(c.style);
    // With height 0 the rectangle is empty, top equal to bottom, yet it still spans the width
    // inside the frame.
    EXPECT_EQ(l.caption, (Rect{c.frame, c.frame, 313 - c.frame, c.frame + c.height}));
  }
}

// Frames whose X and Y sizes differ: dialog frame SM_CXDLGFRAME 3 and
// SM_CYDLGFRAME 5, sizing frame SM_CXFRAME 4 and SM_CYFRAME 7. The Y size
// insets the caption left and right, the X size from the top. Width 313.
TEST(CaptionLayout, FramesOfDifferentWidthAndHeight) {
  // With equal X and Y sizes, as in kMetrics, swapping the two would go unnoticed. Here the
  // sizeable caption must run from 7 to 313 - 7 = 306 across and start at 4 from the top.
  constexpr Metrics kUneven{19, 3, 5, 18, 18, 4, 7, 15, 12};
  struct Case {
    const char* name;
    std::uint8_t style;
    bool iconic;
    std::int32_t frameCX, frameCY;
    Rect caption, icon, buttons, text;
    std::int32_t closeLeft, closeTop, closeWidth, closeHeight;
  } cases[] = {
      // Caption 18 high; icon SM_CXSIZE 18 wide; one button of 16 and 2 pixels each side.
      {"Sizeable", bsSizeable, false, 4, 7, {7, 4, 306, 22}, {7, 4, 25, 22}, {288, 6, 306, 20}, {27, 6, 286, 20},
       288, 6, 16, 14},
      {"Single", bsSingle, false, 3, 5, {5, 3, 308, 21}, {5, 3, 23, 21}, {290, 5, 308, 19}, {25, 5, 288, 19},
       290, 5, 16, 14},
      // Iconic, a sizeable window has the dialog frame.
      {"SizeableIconic", bsSizeable, true, 3, 5, {5, 3, 308, 21}, {5, 3, 23, 21}, {290, 5, 308, 19},
       {25, 5, 288, 19}, 290, 5, 16, 14},
      // Small caption 14 high, no icon, one small button of 12 less 4.
      {"SizeToolWin", bsSizeToolWin, false, 4, 7, {7, 4, 306, 18}, {7, 4, 7, 18}, {292, 6, 306, 16},
       {9, 6, 290, 16}, 294, 6, 10, 10},
      {"ToolWindow", bsToolWindow, false, 3, 5, {5, 3, 308, 17}, {5, 3, 5, 17}, {294, 5, 308, 15},
       {7, 5, 292, 15}, 296, 5, 10, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Calls ComputeLayout directly because LayoutOf is tied to kMetrics.
    Layout l = ComputeLayout({kUneven, 313, c.iconic, c.style, false, biSystemMenu});
    EXPECT_EQ(l.frameCX, c.frameCX);
    EXPECT_EQ(l.frameCY, c.frameCY);
    EXPECT_EQ(l.caption, c.caption);
    EXPECT_EQ(l.icon, c.icon);
    EXPECT_EQ(l.buttons, c.buttons);
    EXPECT_EQ(l.text, c.text);
    ExpectButton(l.close, c.closeLeft, c.closeTop, c.closeWidth, c.closeHeight);
  }
}

// Without biSystemMenu the other icon bits are dropped too, and the text gets the whole caption
// less 2 pixels at each end.
TEST(CaptionLayout, NoSystemMenuMeansNoIconAndNoButtons) {
  for (std::uint8_t style : {bsNone, bsSizeable}) {
    Layout l = LayoutOf(style, biMinimize | biMaximize);
    EXPECT_EQ(l.borderIcons, 0);
    EXPECT_EQ(l.text.Left, l.caption.Left + 2);
    EXPECT_EQ(l.text.Right, l.caption.Right - 2);
    for (const ButtonPlacement* b : {&l.close, &l.maximize, &l.minimize, &l.help})
      EXPECT_EQ(b->visibility, ButtonPlacement::Hide);
  }
}

// The result is a * b / c, so 2 * 305 / 64 = 9.53 gives 10, and 7 / -2 = -3.5 gives -4. A zero
// divisor gives -1, and so does a result that does not fit: 0x40000000 * 4 / 2 is 2147483648, one
// more than INT32_MAX. The product itself therefore needs more than 32 bits.
TEST(MulDiv, RoundsHalvesAwayFromZero) {
  struct Case {
    std::int32_t a, b, c, expected;
  } cases[] = {
      {1, 5, 2, 3},   {-1, 5, 2, -3}, {1, 3, 2, 2},           {1, -3, 2, -2},          {2, 305, 64, 10},
      {1, 305, 64, 5}, {5, 7, 0, -1}, {0x40000000, 4, 2, -1}, {1, 127, 63, 2},         {7, 1, -2, -4},
  };
  for (const Case& c : cases) EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.expected) << c.a << "*" << c.b << "/" << c.c;
}

// Edges come from the band index times the width over the count, 305 / 64 = 4.77 rounded to 5 for
// the first. Colours divide by the count less one, so that the last band lands exactly on the end
// colour.
TEST(Gradient, SixtyFourBandsOverTheSetupCaption) {
  Rect captionRect{4, 4, 309, 22};
  std::vector<Band> active = GradientBands(captionRect, 0x800000, 0xFF0000, 64);
  ASSERT_EQ(active.size(), 64u);
  EXPECT_EQ(active[0].x0, 4);
  EXPECT_EQ(active[0].x1, 4 + 5);  // caption pixels 0 to 4
  EXPECT_EQ(active[1].x0, 4 + 5);
  EXPECT_EQ(active[0].rgb, 0x800000u);
  // Blue is the high byte of the colour. It rises from 128 to 255, so band 1 has 128 + MulDiv(1,
  // 127, 63) = 130.
  EXPECT_EQ(active[1].rgb >> 16, 130u);
  EXPECT_EQ(active[63].rgb, 0xFF0000u);
  EXPECT_EQ(active[63].x1, 309);
  // Neighbours share an edge, so there is neither a gap nor an overlap, however the widths round.
  for (std::size_t i = 1; i < active.size(); ++i) EXPECT_EQ(active[i].x0, active[i - 1].x1);

  std::vector<Band> inactive = GradientBands(captionRect, 0x808080, 0xC0C0C0, 64);
  EXPECT_EQ(inactive[0].rgb, 0x808080u);
  EXPECT_EQ(inactive[63].rgb, 0xC0C0C0u);
}

TEST(Gradient, BandCounts) {
  Rect r{10, 0, 14, 5};
  EXPECT_TRUE(GradientBands(r, 0x0000FF, 0xFF0000, 0).empty());
  EXPECT_TRUE(GradientBands(r, 0x0000FF, 0xFF0000, -3).empty());

  // A single band would make the colour divisor, the count less one, zero. It must come out in the
  // begin colour and cover the full width.
  std::vector<Band> one = GradientBands(r, 0x0000FF, 0xFF0000, 1);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].x0, 10);
  EXPECT_EQ(one[0].x1, 14);
  EXPECT_EQ(one[0].rgb, 0x0000FFu);

  // More bands than pixels: some are empty, the caption is still covered.
  std::vector<Band> many = GradientBands(r, 0x000000, 0x0000FF, 10);
  EXPECT_EQ(many.front().x0, 10);
  EXPECT_EQ(many.back().x1, 14);
  int empty = 0;
  // The edges are MulDiv(i, 4, 10) = 0, 0, 1, 1, 2, 2, 2, 3, 3, 4, 4, which leaves four bands one
  // pixel wide and six empty.
  for (std::size_t i = 0; i < many.size(); ++i) {
    if (many[i].x0 == many[i].x1) ++empty;
    if (i > 0) {
      EXPECT_EQ(many[i].x0, many[i - 1].x1);
    }
  }
  EXPECT_GT(empty, 0);
}

// Truncating -1.5 towards zero would give 9 for the middle band, so this pins the rounding for
// negative differences.
TEST(Gradient, FallingColourRoundsHalvesAwayFromZero) {
  // Red from 10 down to 7 in 3 bands: steps of -1.5 and -3.
  std::vector<Band> bands = GradientBands({0, 0, 30, 1}, 10, 7, 3);
  EXPECT_EQ(bands[0].rgb, 10u);
  EXPECT_EQ(bands[1].rgb, 8u);  // 10 + MulDiv(1, -3, 2) = 10 - 2
  EXPECT_EQ(bands[2].rgb, 7u);
}

// The band over each column, and the bands a painter is handed one by one:
// for any count they tile the caption column by column, left to right, each
// the band GradientBandAt finds there; for counts small enough to list,
// they are exactly the non-empty bands of the whole list, in order.
TEST(Gradient, VisibleBandsTileTheCaption) {
  struct Case {
    std::int32_t width, numColors;
  } cases[] = {{305, 64}, {305, 1},    {4, 10},        {30, 3},         {7, 7},
               {1, 1},    {2000, 1999}, {305, 1000}, {3, INT32_MAX}, {305, INT32_MAX}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.numColors) + " bands over " + std::to_string(c.width) + " pixels");
    Gradient g{{4, 4, 4 + c.width, 22}, 0x000000, 0xFFFFFF, c.numColors};
    // The caption is half open: column 3 lies just before it and column 4 + width is the first one
    // past it.
    EXPECT_EQ(GradientBandAt(g, 3), -1);
    EXPECT_EQ(GradientBandAt(g, 4 + c.width), -1);
    for (std::int32_t x = 4; x < 4 + c.width; ++x) {
      std::int32_t index = GradientBandAt(g, x);
      ASSERT_GE(index, 0);
      ASSERT_LT(index, c.numColors);
      Band band = GradientBand(g, index);
      ASSERT_LE(band.x0, x);
      ASSERT_GT(band.x1, x);
    }

    std::vector<Band> visible;
    ForEachVisibleBand(g, [&](const Band& band) { visible.push_back(band); });
    ASSERT_FALSE(visible.empty());
    EXPECT_EQ(visible.front().x0, 4);
    EXPECT_EQ(visible.back().x1, 4 + c.width);
    for (std::size_t i = 1; i < visible.size(); ++i) EXPECT_EQ(visible[i].x0, visible[i - 1].x1);
    // A band is then narrower than a pixel, so its rounded edges differ by at most one and each
    // visible band covers a single column.
    if (c.numColors > c.width) {
      EXPECT_EQ(visible.size(), static_cast<std::size_t>(c.width)) << "one band per column";
    }
    // Listing INT32_MAX bands would take far too much memory, so those cases rest on the checks
    // above.
    if (c.numColors > 100000) continue;
    std::vector<Band> non_empty;
    for (const Band& band : GradientBands(g.caption, g.beginRgb, g.endRgb, g.numColors))
      if (band.x0 != band.x1) non_empty.push_back(band);
    // An ASSERT, because the loop below indexes both lists with one counter.
    ASSERT_EQ(visible.size(), non_empty.size());
    for (std::size_t i = 0; i < visible.size(); ++i) {
      EXPECT_EQ(visible[i].x0, non_empty[i].x0) << i;
      EXPECT_EQ(visible[i].x1, non_empty[i].x1) << i;
      EXPECT_EQ(visible[i].rgb, non_empty[i].rgb) << i;
    }
  }
}

TEST(Gradient, HugeCountsEndOnTheEndColour) {
  // Over 305 columns band i starts at column (305 i + 1073741823) div
  // 2147483647. The last to start at or before column 304 is band
  // 2143963182 = 2147483647 - 3520465, whose blue is 255 x 2143963182 /
  // 2147483646 = 254.58, rounded to 255; bands 0 to 3520464 all start at
  // column 0.
  Gradient g{{4, 4, 309, 22}, 0x000000, 0xFF0000, INT32_MAX};
  // The bands after this one start past the last column and are empty, the one with the exact end
  // colour among them. The painted right edge reaches the end colour through rounding.
  EXPECT_EQ(GradientBandAt(g, 308), INT32_MAX - 3520465);
  EXPECT_EQ(GradientBand(g, GradientBandAt(g, 308)).rgb, 0xFF0000u);
  // Of all the bands starting at the first column, the answer is the last, since the ones before
  // it end where they start.
  EXPECT_EQ(GradientBandAt(g, 4), 3520464);
  EXPECT_EQ(GradientBand(g, GradientBandAt(g, 4)).rgb, 0x000000u);
}

// Empty, inverted or bandless input must paint nothing and find no band. The scan from 0 to 319
// covers columns on both sides of each caption as well as those within it.
TEST(Gradient, NothingToPaint) {
  struct Case {
    const char* name;
    Rect caption;
    std::int32_t numColors;
  } cases[] = {{"no bands", {4, 4, 309, 22}, 0},
               {"fewer than none", {4, 4, 309, 22}, -3},
               {"no width", {4, 4, 4, 22}, 64},
               {"turned inside out", {10, 4, 4, 22}, 64}};
  for (const Case& c : cases) {
    Gradient g{c.caption, 0x000000, 0xFFFFFF, c.numColors};
    int painted = 0;
    ForEachVisibleBand(g, [&](const Band&) { ++painted; });
    EXPECT_EQ(painted, 0) << c.name;
    for (std::int32_t x = 0; x < 320; ++x) EXPECT_EQ(GradientBandAt(g, x), -1) << c.name << " at " << x;
  }
}

namespace {

struct MenuState {
  std::map<std::uint32_t, bool> grayed;
  std::uint32_t defaultItem;
};

// Replays the steps in order, so if a command occurred twice the later step would decide its
// state.
MenuState Apply(const MenuPlan& plan) {
  MenuState state;
  for (const MenuStep& step : plan.steps) state.grayed[step.command] = step.grayed;
  state.defaultItem = plan.defaultItem;
  return state;
}

}  // namespace

// Restore is greyed in the normal state, move and size in the other two. Maximise and minimise are
// greyed when not allowed or when the window is already in that state. The default is restore for
// a maximised or minimised window, except that a maximised MDI child keeps close.
TEST(SystemMenu, StatesByWindowState) {
  struct Case {
    const char* name;
    bool maximized, minimized, mdiChild, maxAllowed, minAllowed;
    std::uint32_t defaultItem;
    bool restore, move, size, maximize, minimize;  // true: greyed
  } cases[] = {
      {"normal", false, false, false, true, true, SC_CLOSE_, true, false, false, false, false},
      {"maximised", true, false, false, true, true, SC_RESTORE_, false, true, true, true, false},
      {"maximised MDI child", true, false, true, true, true, SC_CLOSE_, false, true, true, true, false},
      {"minimised", false, true, false, true, true, SC_RESTORE_, false, true, true, false, true},
      {"minimised MDI child", false, true, true, true, true, SC_RESTORE_, false, true, true, false, true},
      {"normal, no maximise", false, false, false, false, true, SC_CLOSE_, true, false, false, true, false},
      {"normal, no minimise", false, false, false, true, false, SC_CLOSE_, true, false, false, false, true},
      {"minimised, no maximise", false, true, false, false, true, SC_RESTORE_, false, true, true, true, true},
  };
  for (const Case& c : cases) {
    MenuState s = Apply(SystemMenuPlan(c.maximized, c.minimized, c.mdiChild, c.maxAllowed, c.minAllowed));
    EXPECT_EQ(s.defaultItem, c.defaultItem) << c.name;
    // Indexing the map yields false for a command without a step, so such a command reads as not
    // greyed.
    EXPECT_EQ(s.grayed[SC_RESTORE_], c.restore) << c.name;
    EXPECT_EQ(s.grayed[SC_MOVE_], c.move) << c.name;
    EXPECT_EQ(s.grayed[SC_SIZE_], c.size) << c.name;
    EXPECT_EQ(s.grayed[SC_MAXIMIZE_], c.maximize) << c.name;
    EXPECT_EQ(s.grayed[SC_MINIMIZE_], c.minimize) << c.name;
    // Uses count because indexing would insert the entry whose absence is being checked.
    EXPECT_EQ(s.grayed.count(SC_CLOSE_), 0u) << c.name;  // never touched
  }
}

// The hit area is taller than the drawn button: from 2 pixels above to 2 below, here 4 to 22, the
// full caption height of the worked example. Close also gains 2 pixels on the right, reaching 309,
// the caption's edge. Right and bottom edges are excluded.
TEST(SystemButtons, HitRectangles) {
  Rect close = ButtonHitRect(bkClose, 291, 6, 16, 14);
  EXPECT_TRUE(PtInRect(close, {291 + 16 + 1, 4}));   // 2 pixels more on the right
  EXPECT_FALSE(PtInRect(close, {291 + 16 + 2, 10}));
  EXPECT_TRUE(PtInRect(close, {291, 6 + 14 + 1}));
  EXPECT_FALSE(PtInRect(close, {291, 6 + 14 + 2}));
  EXPECT_FALSE(PtInRect(close, {291, 3}));
  // The other kinds get the extra height but no extra width, so 100 to 115 hit and 116 does not.
  for (std::uint8_t kind : {bkMinimize, bkMaximize, bkHelp}) {
    Rect r = ButtonHitRect(kind, 100, 6, 16, 14);
    EXPECT_TRUE(PtInRect(r, {115, 4}));
    EXPECT_FALSE(PtInRect(r, {116, 10}));
    EXPECT_FALSE(PtInRect(r, {99, 10}));
  }
}

// X goes in the low half and Y in the high half. A negative X must be cut to 16 bits, or its sign
// bits would overwrite Y, and unpacking must extend the sign, or -1 would come back as 65535.
TEST(SystemButtons, PointsPackIntoSigned16BitHalves) {
  EXPECT_EQ(PackPoint(5, 7), 0x00070005u);
  EXPECT_EQ(PackPoint(-1, -2), 0xFFFEFFFFu);
  Point p = UnpackPoint(0xFFFEFFFFu);
  EXPECT_EQ(p.X, -1);
  EXPECT_EQ(p.Y, -2);
}
