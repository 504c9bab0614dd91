// The pixels of a window as the screen shows them: the tests that check
// what was painted read them back here.
#pragma once

#include <windows.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "ui/handles.h"

namespace screenshot {

inline RECT WindowRect(HWND window) {
  RECT rect{};
  GetWindowRect(window, &rect);
  return rect;
}

// The pixels of a window as the screen shows them, read once.
class Screenshot {
 public:
  explicit Screenshot(HWND window) : FOrigin(WindowRect(window)) {
    FWidth = FOrigin.right - FOrigin.left;
    FHeight = FOrigin.bottom - FOrigin.top;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = FWidth;
    info.bmiHeader.biHeight = -FHeight;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    ui::WindowDC screen(nullptr, ui::WindowDC::Client);
    void* bits = nullptr;
    ui::BitmapHandle bitmap(CreateDIBSection(screen.Get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    ui::MemoryDC memory(CreateCompatibleDC(screen.Get()));
    if (!bitmap || !memory) return;
    {
      ui::SelectGuard selected(memory.Get(), bitmap.Get());
      BitBlt(memory.Get(), 0, 0, FWidth, FHeight, screen.Get(), FOrigin.left, FOrigin.top, SRCCOPY);
      GdiFlush();
    }
    const auto* pixels = static_cast<const std::uint32_t*>(bits);
    FPixels.assign(pixels, pixels + static_cast<std::size_t>(FWidth) * FHeight);
  }

  // The colour at a point in window coordinates, as a COLORREF.
  COLORREF At(int x, int y) const {
    if (x < 0 || y < 0 || x >= FWidth || y >= FHeight || FPixels.empty()) return CLR_INVALID;
    std::uint32_t bgra = FPixels[static_cast<std::size_t>(y) * FWidth + x];
    return RGB((bgra >> 16) & 0xFF, (bgra >> 8) & 0xFF, bgra & 0xFF);
  }

  int Width() const { return FWidth; }
  int Height() const { return FHeight; }

  // Writes the pixels as a 32-bit BMP file, for a person to look at; false
  // when it cannot.
  bool SaveBmp(const std::string& path) const {
    if (FPixels.empty()) return false;
    BITMAPINFOHEADER info{};
    info.biSize = sizeof info;
    info.biWidth = FWidth;
    info.biHeight = -FHeight;  // top-down
    info.biPlanes = 1;
    info.biBitCount = 32;
    info.biCompression = BI_RGB;
    // Opaque: the screen's pixels come without alpha.
    std::vector<std::uint32_t> opaque(FPixels);
    for (std::uint32_t& pixel : opaque) pixel |= 0xFF000000u;
    const DWORD pixels = static_cast<DWORD>(opaque.size() * sizeof opaque[0]);
    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;  // "BM"
    file.bfOffBits = sizeof file + sizeof info;
    file.bfSize = file.bfOffBits + pixels;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(&file), sizeof file);
    out.write(reinterpret_cast<const char*>(&info), sizeof info);
    out.write(reinterpret_cast<const char*>(opaque.data()), pixels);
    return static_cast<bool>(out);
  }

 private:
  RECT FOrigin;
  int FWidth = 0, FHeight = 0;
  std::vector<std::uint32_t> FPixels;
};

}  // namespace screenshot
