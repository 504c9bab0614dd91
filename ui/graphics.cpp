/*
 * Turns abstract colours, font settings and character pictures into GDI values and objects. A font
 * keeps its settings and builds the HFONT only when asked; changes go through one notification
 * step that discards the cached handle. Both picture routines walk the same rows and share one
 * palette conversion, one painting straight to a DC, the other filling bitmaps for an icon.
 */
#include "ui/graphics.h"

#include <vector>

namespace ui {

COLORREF ColorToRGB(TColor Color) {
  // clBtnFace is 0xFF00000F, negative as a signed value, so the index passed is 0x0F.
  if (Color < 0) return GetSysColor(Color & 0xFF);
  return static_cast<COLORREF>(Color);
}

void TFont::Assign(const TFont& Source) {
  FName = Source.FName;
  FHeight = Source.FHeight;
  FStyle = Source.FStyle;
  FCharset = Source.FCharset;
  FColor = Source.FColor;
  Changed();
}

void TFont::SetName(const std::string& Value) {
  FName = Value;
  Changed();
}
void TFont::SetHeight(int Value) {
  FHeight = Value;
  Changed();
}
void TFont::SetStyle(TFontStyles Value) {
  FStyle = Value;
  Changed();
}
void TFont::SetCharset(BYTE Value) {
  FCharset = Value;
  Changed();
}
void TFont::SetColor(TColor Value) {
  FColor = Value;
  Changed();
}

// Deletes the cached font before telling the listener, so a Handle() call inside OnChange already
// sees the new settings. An HFONT fetched earlier is invalid from here on, even if only the colour
// changed.
void TFont::Changed() {
  FHandle.Reset();
  if (OnChange) OnChange();
}

HFONT TFont::Handle() {
  if (!FHandle) {
    LOGFONTA lf{};
    lf.lfHeight = FHeight;
    lf.lfWeight = (FStyle & fsBold) ? FW_BOLD : FW_NORMAL;
    lf.lfItalic = (FStyle & fsItalic) ? 1 : 0;
    lf.lfUnderline = (FStyle & fsUnderline) ? 1 : 0;
    lf.lfStrikeOut = (FStyle & fsStrikeOut) ? 1 : 0;
    lf.lfCharSet = FCharset;
    lf.lfOutPrecision = OUT_DEFAULT_PRECIS;
    lf.lfClipPrecision = CLIP_DEFAULT_PRECIS;
    lf.lfQuality = DEFAULT_QUALITY;
    lf.lfPitchAndFamily = DEFAULT_PITCH;
    // Cuts longer names to 31 characters plus the terminator.
    lstrcpynA(lf.lfFaceName, FName.c_str(), LF_FACESIZE);
    FHandle.Reset(CreateFontIndirectA(&lf));
  }
  return FHandle.Get();
}

namespace {

COLORREF PaletteColor(char c) {
  std::uint32_t rgb = PaletteRgb(c);
  return RGB(rgb >> 16 & 0xFF, rgb >> 8 & 0xFF, rgb & 0xFF);
}

}  // namespace

void DrawPicture(HDC dc, int x, int y, const PictureArt& art, bool disabled) {
  COLORREF shadow = GetSysColor(COLOR_BTNSHADOW), highlight = GetSysColor(COLOR_BTNHIGHLIGHT);
  for (int row = 0; row < art.height; ++row) {
    for (int col = 0; col < art.width; ++col) {
      char c = art.rows[row][col];
      if (c == '.') continue;
      if (!disabled) {
        SetPixelV(dc, x + col, y + row, PaletteColor(c));
      } else if (c == 'k' || c == 'g' || c == 'n' || c == 'm' || c == 'G' || c == 'o' || c == 't') {
        // Dark pixels make the embossed outline.
        SetPixelV(dc, x + col + 1, y + row + 1, highlight);
        // The scan runs right and down, so a dark pixel at the next diagonal position later covers
        // this highlight with shadow.
        SetPixelV(dc, x + col, y + row, shadow);
      }
    }
  }
}

IconHandle MakeIcon(const PictureArt& art) {
  // Colour pixels (32-bit, top-down) and an AND mask (1 = transparent).
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = art.width;
  info.bmiHeader.biHeight = -art.height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  WindowDC screen(nullptr, WindowDC::Client);
  BitmapHandle colour(CreateDIBSection(screen.Get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!colour) return IconHandle();
  // Mask rows are padded to 16-bit words, as CreateBitmap expects: width 17 gives 4 bytes.
  int stride = ((art.width + 15) / 16) * 2;
  std::vector<BYTE> mask(static_cast<size_t>(stride * art.height), 0);
  auto* pixels = static_cast<DWORD*>(bits);
  for (int row = 0; row < art.height; ++row) {
    for (int col = 0; col < art.width; ++col) {
      char c = art.rows[row][col];
      DWORD value = 0;
      if (c == '.') {
        // The leftmost pixel is the high bit: column 10 sets 0x20 in byte 1.
        mask[static_cast<size_t>(row * stride + col / 8)] |= static_cast<BYTE>(0x80 >> (col % 8));
      } else {
        COLORREF rgb = PaletteColor(c);
        // A COLORREF keeps red lowest, the DIB blue lowest; the top byte is opaque alpha.
        value = 0xFF000000u | (GetRValue(rgb) << 16) | (GetGValue(rgb) << 8) | GetBValue(rgb);
      }
      pixels[row * art.width + col] = value;
    }
  }
  BitmapHandle and_mask(CreateBitmap(art.width, art.height, 1, 1, mask.data()));
  ICONINFO icon{};
  icon.fIcon = TRUE;
  icon.hbmColor = colour.Get();
  icon.hbmMask = and_mask.Get();
  // CreateIconIndirect copies both bitmaps, so their owners may delete them on return.
  return IconHandle(CreateIconIndirect(&icon));
}

}  // namespace ui
