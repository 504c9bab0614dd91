// Colours, fonts and the small pictures the windows show.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

#include "ui/handles.h"
#include "ui/picture_art.h"

namespace ui {

// A colour: non-negative is RGB laid out 0x00BBGGRR; negative names a
// system colour whose index is the low byte.
using TColor = std::int32_t;

constexpr TColor clBlack = 0x000000, clNavy = 0x800000, clBlue = 0xFF0000, clWhite = 0xFFFFFF,
                 clGray = 0x808080, clSilver = 0xC0C0C0;
constexpr TColor clSystemColor = static_cast<TColor>(0xFF000000u);
constexpr TColor clWindowText = clSystemColor | COLOR_WINDOWTEXT;
constexpr TColor clBtnFace = clSystemColor | COLOR_BTNFACE;

// RGB of a colour; system colours through GetSysColor.
COLORREF ColorToRGB(TColor Color);

enum TFontStyle : unsigned { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
using TFontStyles = unsigned;

// A font description with its handle, made when first asked for.
class TFont {
 public:
  TFont() = default;
  TFont(const TFont&) = delete;
  TFont& operator=(const TFont&) = delete;

  // Copies every attribute of Source.
  void Assign(const TFont& Source);

  const std::string& Name() const { return FName; }
  void SetName(const std::string& Value);
  int Height() const { return FHeight; }  // negative: character height in pixels
  void SetHeight(int Value);
  TFontStyles Style() const { return FStyle; }
  void SetStyle(TFontStyles Value);
  BYTE Charset() const { return FCharset; }
  void SetCharset(BYTE Value);
  TColor Color() const { return FColor; }
  void SetColor(TColor Value);

  HFONT Handle();
  std::function<void()> OnChange;

 private:
  void Changed();

  std::string FName = "MS Sans Serif";
  int FHeight = -11;
  TFontStyles FStyle = 0;
  BYTE FCharset = DEFAULT_CHARSET;
  TColor FColor = clWindowText;
  FontHandle FHandle;
};

// Draws a picture at (x, y). Disabled pictures are drawn embossed in the
// shadow and highlight colours, as a greyed button shows them.
void DrawPicture(HDC dc, int x, int y, const PictureArt& art, bool disabled);

// An icon made from a picture (owned by the caller).
IconHandle MakeIcon(const PictureArt& art);

}  // namespace ui
