// The small pictures of the windows as data: rows of characters, one a
// pixel, each standing for a colour of one palette. Portable, so that the
// program's icon file can be made from the same pictures on any host.
#pragma once

#include <cstdint>

namespace ui {

// A picture drawn from rows of characters; '.' is transparent.
struct PictureArt {
  int width, height;
  const char* const* rows;
};

// The colour a picture character stands for, as 0x00RRGGBB. Characters: k
// black, w white, g grey, s silver, y yellow, o olive, b blue, n navy, c
// cyan, t teal, r red, m maroon, G green, L lime, d brown. Any other
// character gives magenta, so that a typo stands out ('.', transparent,
// has no colour and is never asked for).
std::uint32_t PaletteRgb(char c);

}  // namespace ui
