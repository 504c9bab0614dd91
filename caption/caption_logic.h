// The caption bar's decisions as plain functions: where the title bar and
// its parts lie, which buttons show, the gradient's bands, the system
// menu's states and the buttons' hit rectangles. Portable: the window code
// gathers the inputs and applies the results.
#pragma once

#include <cstdint>
#include <vector>

namespace caption {

// Left, Top, Right, Bottom; Right and Bottom lie just outside.
struct Rect {
  std::int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool operator==(const Rect& o) const {
    return Left == o.Left && Top == o.Top && Right == o.Right && Bottom == o.Bottom;
  }
};

struct Point {
  std::int32_t X = 0, Y = 0;
};

// Left and top inclusive, right and bottom exclusive.
inline bool PtInRect(const Rect& r, Point p) { return p.X >= r.Left && p.X < r.Right && p.Y >= r.Top && p.Y < r.Bottom; }

// Values as the forms use them.
enum BorderStyle : std::uint8_t { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum BorderIcon : std::uint8_t { biSystemMenu = 1, biMinimize = 2, biMaximize = 4, biHelp = 8 };
enum ButtonKind : std::uint8_t { bkClose = 0, bkMinimize = 1, bkMaximize = 2, bkHelp = 3 };

// The system metrics the layout reads.
struct Metrics {
  std::int32_t CyCaption, CxDlgFrame, CyDlgFrame, CxSize, CySize, CxFrame, CyFrame, CySmCaption, CxSmSize;
};

struct LayoutInput {
  Metrics metrics;
  std::int32_t windowWidth;
  bool iconic;
  std::uint8_t borderStyle;       // the form's current border style
  bool designing;
  std::uint8_t formBorderIcons;   // the form's border icons when the caption was made
};

// What the layout does to one button.
struct ButtonPlacement {
  enum Visibility : std::uint8_t { Keep, Show, Hide } visibility = Keep;
  bool placed = false;  // the rectangle below is set
  std::int32_t left = 0, top = 0, width = 0, height = 0;
  bool disable = false;  // Enabled becomes false (never back to true here)
};

struct Layout {
  Rect caption, icon, buttons, text;
  std::uint8_t borderStyle = bsNone;
  std::uint8_t borderIcons = 0;
  std::int32_t frameCX = 0, frameCY = 0, captionHeight = 0;
  ButtonPlacement close, maximize, minimize, help;
};

Layout ComputeLayout(const LayoutInput& in);

// a * b / c with the product in 64 bits, rounded to nearest with halves
// away from zero; -1 when c is 0 or the result does not fit 32 bits.
std::int32_t MulDiv(std::int32_t a, std::int32_t b, std::int32_t c);

// A gradient that fills caption from begin (left) to end (right) colour in
// numColors bands; none when numColors is 0 or less. Colours are 0x00BBGGRR.
struct Gradient {
  Rect caption;
  std::uint32_t beginRgb = 0, endRgb = 0;
  std::int32_t numColors = 0;
};

// One band of the gradient: pixels x0 to x1 (exclusive) in colour rgb.
// When there are more bands than pixels, some are empty (x0 == x1).
struct Band {
  std::int32_t x0, x1;
  std::uint32_t rgb;
};

// Band index, 0 to numColors - 1.
Band GradientBand(const Gradient& gradient, std::int32_t index);

// The band that covers column x: the index of the one band with x0 <= x <
// x1, or -1 when none does (x outside the caption, numColors 0 or less).
std::int32_t GradientBandAt(const Gradient& gradient, std::int32_t x);

// Every band, 0 to numColors - 1, in memory proportional to numColors: for
// checks with small counts. Painting goes band by band (below).
std::vector<Band> GradientBands(const Rect& caption, std::uint32_t beginRgb, std::uint32_t endRgb,
                                std::int32_t numColors);

// Calls paint(band) for every band that covers a column, left to right: the
// bands 0 to numColors - 1 without the empty ones, so the same pixels, but
// in constant memory and with at most one call per column however many
// bands there are. A caption of no width gets none.
template <class Paint>
void ForEachVisibleBand(const Gradient& gradient, Paint&& paint) {
  for (std::int32_t x = gradient.caption.Left; x < gradient.caption.Right;) {
    std::int32_t index = GradientBandAt(gradient, x);
    if (index < 0) return;
    Band band = GradientBand(gradient, index);
    paint(band);
    x = band.x1 > x ? band.x1 : x + 1;
  }
}

// System-menu commands.
constexpr std::uint32_t SC_SIZE_ = 0xF000, SC_MOVE_ = 0xF010, SC_MINIMIZE_ = 0xF020, SC_MAXIMIZE_ = 0xF030,
                        SC_CLOSE_ = 0xF060, SC_RESTORE_ = 0xF120;

// How the system menu is prepared: the steps in order, then the default item.
struct MenuStep {
  std::uint32_t command;
  bool grayed;  // false: enabled
  bool operator==(const MenuStep& o) const { return command == o.command && grayed == o.grayed; }
};
struct MenuPlan {
  std::vector<MenuStep> steps;
  std::uint32_t defaultItem;
};

MenuPlan SystemMenuPlan(bool maximized, bool minimized, bool mdiChild, bool maximizeAllowed, bool minimizeAllowed);

// Where a press counts as on a button: 2 pixels more above and below, and
// for the close button 2 pixels more on the right.
Rect ButtonHitRect(std::uint8_t kind, std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height);

// 16-bit x (low) and y (high) in one 32-bit value, as mouse messages carry them.
inline std::uint32_t PackPoint(std::int32_t x, std::int32_t y) {
  return (static_cast<std::uint32_t>(x) & 0xFFFFu) | ((static_cast<std::uint32_t>(y) & 0xFFFFu) << 16);
}
inline Point UnpackPoint(std::uint32_t packed) {
  return {static_cast<std::int16_t>(packed & 0xFFFFu), static_cast<std::int16_t>(packed >> 16)};
}

}  // namespace caption
