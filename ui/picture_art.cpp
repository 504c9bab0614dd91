/*
 * Maps a palette character to its colour with a single switch, red in the high byte, unlike a
 * COLORREF.
 */
#include "ui/picture_art.h"

namespace ui {

std::uint32_t PaletteRgb(char c) {
  switch (c) {
    case 'k': return 0x000000;
    case 'w': return 0xFFFFFF;
    case 'g': return 0x808080;
    case 's': return 0xC0C0C0;
    case 'y': return 0xFFFF00;
    case 'o': return 0x808000;
    case 'b': return 0x0000FF;
    case 'n': return 0x000080;
    case 'c': return 0x00FFFF;
    case 't': return 0x008080;
    case 'r': return 0xFF0000;
    case 'm': return 0x800000;
    // Case matters: 'g' is grey, 0x808080.
    case 'G': return 0x008000;
    case 'L': return 0x00FF00;
    case 'd': return 0xA06428;
    default: return 0xFF00FF;
  }
}

}  // namespace ui
