// The program's icon as a Windows icon file (.ico), made from its picture:
// portable, so that the file in the repository can be made and checked on
// any host (make_icon writes it, a native test compares).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/picture_art.h"

namespace setup_app {

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 0;
  bool operator==(const Rgba& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};

// Pixels, rows from the top.
struct Image {
  int width = 0, height = 0;
  std::vector<Rgba> pixels;
  const Rgba& At(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

// The picture's pixels: its palette colours, opaque; '.' fully transparent.
Image Rasterize(const ui::PictureArt& art);

// The image scaled to width x height: every new pixel the average of the
// area of the old image it covers, weighted by opacity (transparent pixels
// lend no colour), with the covered opacity as its own.
Image Resample(const Image& image, int width, int height);

// One icon image as a resource holds it: a PNG image (8-bit RGBA, its rows
// under the one filter type that packs smallest, zlib's best), which
// Windows takes in icons from Windows Vista on and which is a twentieth of the
// uncompressed bitmap and mask that icons held before.
std::string IconImageBytes(const Image& image);

// An icon file of the images, in the order given (each at most 256 x 256).
std::string IconFile(const std::vector<Image>& images);

// The sizes of the program's icon, in the file's order.
inline constexpr int kProgramIconSizes[] = {16, 32, 48};

// The program's icon file: its picture at each size of kProgramIconSizes.
std::string ProgramIconFile();

}  // namespace setup_app
