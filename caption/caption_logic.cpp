/*
 * Works out a title bar's geometry and states from plain numbers, with no window calls.
 * ComputeLayout goes from frame and caption to icons, button area, text and single buttons,
 * because later steps read earlier results. The gradient functions share one rounding, MulDiv's,
 * so that GradientBand and its inverse GradientBandAt agree on each pixel column. Nothing is kept
 * between calls.
 */
#include "caption/caption_logic.h"

namespace caption {

Layout ComputeLayout(const LayoutInput& in) {
  const Metrics& m = in.metrics;
  Layout out;
  std::int32_t w = in.windowWidth;
  out.borderStyle = in.designing ? static_cast<std::uint8_t>(bsSizeable) : in.borderStyle;
  std::uint8_t style = out.borderStyle;

  if (in.iconic || style == bsSingle || style == bsDialog || style == bsToolWindow) {
    out.frameCX = m.CxDlgFrame;
    out.frameCY = m.CyDlgFrame;
  } else if (style == bsSizeable || style == bsSizeToolWin) {
    out.frameCX = m.CxFrame;
    out.frameCY = m.CyFrame;
  }

  // bsNone matches neither group and keeps height 0, and unless minimised also a frame of 0. With
  // CxFrame and CyFrame 4, CyCaption 19 and width 200, a sizeable window gets height 18 and the
  // caption {4, 4, 196, 22}.
  if (style == bsSingle || style == bsSizeable || style == bsDialog)
    out.captionHeight = m.CyCaption - 1;
  else if (style == bsToolWindow || style == bsSizeToolWin)
    out.captionHeight = m.CySmCaption - 1;

  // The SM_CY metric insets left and right, the SM_CX one the top.
  out.caption = {out.frameCY, out.frameCX, w - out.frameCY, out.frameCX + out.captionHeight};

  bool tool = style == bsToolWindow || style == bsSizeToolWin;
  std::uint8_t icons = 0;
  if (style != bsNone && (in.formBorderIcons & biSystemMenu)) {
    if (tool) {
      icons = biSystemMenu;
    } else {
      icons = in.formBorderIcons;
      if (style == bsSingle || style == bsSizeable) icons &= static_cast<std::uint8_t>(~biHelp);
      if (style == bsDialog) icons &= static_cast<std::uint8_t>(~(biMinimize | biMaximize));
      // Minimise and maximise appear as a pair: border icons 3 (system menu and minimise) become 7
      // here, and the maximise button, absent from formBorderIcons, is later placed but disabled.
      if (icons & (biMinimize | biMaximize)) icons |= biMinimize | biMaximize;
    }
  }
  out.borderIcons = icons;

  out.icon = {out.caption.Left, out.caption.Top, out.caption.Left, out.caption.Bottom};
  if ((style == bsSingle || style == bsSizeable) && (icons & biSystemMenu))
    out.icon.Right = out.caption.Left + m.CxSize;

  out.buttons = {out.caption.Right, out.caption.Top + 2, out.caption.Right, out.caption.Bottom - 2};
  if (icons & biSystemMenu) {
    std::int32_t width;
    if (tool) {
      width = m.CxSmSize;
    } else {
      std::int32_t n = 1 + ((icons & biMinimize) ? 1 : 0) + ((icons & biMaximize) ? 1 : 0) + ((icons & biHelp) ? 1 : 0);
      width = n * (m.CxSize - 2);
    }
    out.buttons.Left = out.caption.Right - width - 2;
  }

  out.text = {out.icon.Right + 2, out.caption.Top + 2, out.buttons.Left - 2, out.caption.Bottom - 2};

  auto place = [](ButtonPlacement& b, std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height) {
    b.visibility = ButtonPlacement::Show;
    b.placed = true;
    b.left = left;
    b.top = top;
    b.width = width;
    b.height = height;
  };
  if (!(icons & biSystemMenu)) {
    out.close.visibility = out.maximize.visibility = out.minimize.visibility = out.help.visibility =
        ButtonPlacement::Hide;
  } else if (tool) {
    place(out.close, out.buttons.Left + 2, out.buttons.Top, out.buttons.Right - out.buttons.Left - 4,
          out.buttons.Bottom - out.buttons.Top);
  } else {
    std::int32_t bw = m.CxSize - 2, bh = m.CySize - 4, top = out.buttons.Top;
    // With the right edge at 196 and CxSize 18 the buttons are 16 wide: close goes to 178,
    // maximise after a 2-pixel gap to 160 and minimise directly beside it to 144, which is also
    // where the text area ends.
    place(out.close, out.buttons.Right - bw - 2, top, bw, bh);
    std::int32_t x = out.close.left - 2;
    if (icons & biMaximize) {
      place(out.maximize, x - bw, top, bw, bh);
      x = out.maximize.left;
      out.maximize.disable = !(in.formBorderIcons & biMaximize);
    } else {
      out.maximize.visibility = ButtonPlacement::Hide;
    }
    if (icons & biMinimize) {
      place(out.minimize, x - bw, top, bw, bh);
      x = out.minimize.left;
      out.minimize.disable = !(in.formBorderIcons & biMinimize);
    } else {
      out.minimize.visibility = ButtonPlacement::Hide;
    }
    if (icons & biHelp)
      place(out.help, x - bw, top, bw, bh);
    else
      out.help.visibility = ButtonPlacement::Hide;
  }
  return out;
}

std::int32_t MulDiv(std::int32_t a, std::int32_t b, std::int32_t c) {
  if (c == 0) return -1;
  std::int64_t product = static_cast<std::int64_t>(a) * b;
  std::int64_t divisor = c;
  // Moving the sign into the product leaves a positive divisor, so the half only has to follow the
  // product's sign: -7 / 2 becomes (-7 - 1) / 2 = -4.
  if (divisor < 0) {
    product = -product;
    divisor = -divisor;
  }
  std::int64_t half = divisor / 2;
  std::int64_t result = (product >= 0 ? product + half : product - half) / divisor;
  if (result > INT32_MAX || result < INT32_MIN) return -1;
  return static_cast<std::int32_t>(result);
}

Band GradientBand(const Gradient& gradient, std::int32_t index) {
  std::int32_t n = gradient.numColors, width = gradient.caption.Right - gradient.caption.Left;
  auto part = [](std::uint32_t rgb, int shift) { return static_cast<std::int32_t>((rgb >> shift) & 0xFF); };
  std::int32_t r1 = part(gradient.beginRgb, 0), g1 = part(gradient.beginRgb, 8), b1 = part(gradient.beginRgb, 16);
  std::int32_t r = r1, g = g1, b = b1;
  // The colour steps by n - 1 while the position steps by n: the first band
  // has the begin colour, the last the end colour.
  if (n >= 2) {
    // A single band would divide by n - 1 = 0, so it keeps the begin colour. The difference is
    // signed, so a channel may also fall; from 0 to 255 in 4 bands it takes 0, 85, 170 and 255.
    r += MulDiv(index, part(gradient.endRgb, 0) - r1, n - 1);
    g += MulDiv(index, part(gradient.endRgb, 8) - g1, n - 1);
    b += MulDiv(index, part(gradient.endRgb, 16) - b1, n - 1);
  }
  Band band;
  // x1 is computed exactly as the next band's x0, so bands neither overlap nor leave gaps: 10
  // pixels in 4 bands split at 0, 3, 5, 8 and 10.
  band.x0 = gradient.caption.Left + MulDiv(index, width, n);
  band.x1 = gradient.caption.Left + MulDiv(index + 1, width, n);
  band.rgb = (static_cast<std::uint32_t>(r) & 0xFF) | ((static_cast<std::uint32_t>(g) & 0xFF) << 8) |
             ((static_cast<std::uint32_t>(b) & 0xFF) << 16);
  return band;
}

std::int32_t GradientBandAt(const Gradient& gradient, std::int32_t x) {
  std::int64_t n = gradient.numColors, width = gradient.caption.Right - gradient.caption.Left;
  std::int64_t column = static_cast<std::int64_t>(x) - gradient.caption.Left;
  // Also rejects a width of 0 before the division below. For 10 pixels in 4 bands, column 2 gives
  // (3 * 4 - 2 - 1) / 10 = 0 and column 3 gives 13 / 10 = 1, matching the split at 3.
  if (n <= 0 || column < 0 || column >= width) return -1;
  // Band i starts at column (i * width + n / 2) / n, rounded down (MulDiv of
  // non-negative values); the band over a column is the last that starts at
  // or before it: the largest i with i * width + n / 2 < (column + 1) * n.
  std::int64_t index = ((column + 1) * n - n / 2 - 1) / width;
  return static_cast<std::int32_t>(index < n - 1 ? index : n - 1);
}

std::vector<Band> GradientBands(const Rect& caption, std::uint32_t beginRgb, std::uint32_t endRgb,
                                std::int32_t numColors) {
  std::vector<Band> bands;
  Gradient gradient{caption, beginRgb, endRgb, numColors};
  for (std::int32_t i = 0; i < numColors; ++i) bands.push_back(GradientBand(gradient, i));
  return bands;
}

MenuPlan SystemMenuPlan(bool maximized, bool minimized, bool mdiChild, bool maximizeAllowed, bool minimizeAllowed) {
  MenuPlan plan;
  // These five are first enabled, since the menu keeps its state from the last time. The greying
  // steps must follow, because a later step overrides an earlier one for the same command.
  for (std::uint32_t command : {SC_RESTORE_, SC_MOVE_, SC_SIZE_, SC_MAXIMIZE_, SC_MINIMIZE_})
    plan.steps.push_back({command, false});
  plan.defaultItem = SC_CLOSE_;
  if (maximized || minimized) {
    if (minimized || !mdiChild) plan.defaultItem = SC_RESTORE_;
    plan.steps.push_back({SC_SIZE_, true});
    plan.steps.push_back({SC_MOVE_, true});
    plan.steps.push_back({maximized ? SC_MAXIMIZE_ : SC_MINIMIZE_, true});
  } else {
    plan.defaultItem = SC_CLOSE_;
    plan.steps.push_back({SC_RESTORE_, true});
  }
  if (!maximizeAllowed) plan.steps.push_back({SC_MAXIMIZE_, true});
  if (!minimizeAllowed) plan.steps.push_back({SC_MINIMIZE_, true});
  return plan;
}

// ComputeLayout leaves 2 pixels above the buttons and to the right of close, and this closes those
// gaps: a close button at (178, 6), 16 by 14, is hit within {178, 4, 196, 22}.
Rect ButtonHitRect(std::uint8_t kind, std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height) {
  return {left, top - 2, left + width + (kind == bkClose ? 2 : 0), top + height + 2};
}

}  // namespace caption
