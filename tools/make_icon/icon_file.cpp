#include "tools/make_icon/icon_file.h"

#include <algorithm>

#include "app/window/pictures.h"
#include "platform/error.h"

namespace setup_app {

namespace {

void Put16(std::string& out, std::uint32_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>(value >> 8 & 0xFF);
}

void Put32(std::string& out, std::uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}

// A share of a whole rounded to the nearest integer.
std::uint64_t RoundedQuotient(std::uint64_t numerator, std::uint64_t denominator) {
  return (numerator + denominator / 2) / denominator;
}

}  // namespace

Image Rasterize(const ui::PictureArt& art) {
  Image image{art.width, art.height, {}};
  image.pixels.reserve(static_cast<std::size_t>(art.width * art.height));
  for (int y = 0; y < art.height; ++y) {
    for (int x = 0; x < art.width; ++x) {
      char c = art.rows[y][x];
      if (c == '.') {
        image.pixels.push_back({});
        continue;
      }
      std::uint32_t rgb = ui::PaletteRgb(c);
      image.pixels.push_back({static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                              static_cast<std::uint8_t>(rgb), 255});
    }
  }
  return image;
}

Image Resample(const Image& image, int width, int height) {
  // Exact areas in whole numbers: one old pixel is width x height units,
  // one new pixel image.width x image.height units.
  const std::int64_t sw = image.width, sh = image.height, dw = width, dh = height;
  Image out{width, height, {}};
  out.pixels.reserve(static_cast<std::size_t>(width * height));
  for (std::int64_t dy = 0; dy < dh; ++dy) {
    for (std::int64_t dx = 0; dx < dw; ++dx) {
      std::uint64_t alpha = 0, red = 0, green = 0, blue = 0;
      const std::int64_t x0 = dx * sw, x1 = x0 + sw, y0 = dy * sh, y1 = y0 + sh;
      for (std::int64_t sy = y0 / dh; sy * dh < y1; ++sy) {
        std::int64_t cover_y = std::min(y1, (sy + 1) * dh) - std::max(y0, sy * dh);
        for (std::int64_t sx = x0 / dw; sx * dw < x1; ++sx) {
          std::int64_t cover_x = std::min(x1, (sx + 1) * dw) - std::max(x0, sx * dw);
          const Rgba& p = image.At(static_cast<int>(sx), static_cast<int>(sy));
          auto weight = static_cast<std::uint64_t>(cover_x * cover_y) * p.a;
          alpha += weight;
          red += weight * p.r;
          green += weight * p.g;
          blue += weight * p.b;
        }
      }
      Rgba pixel;
      if (alpha > 0) {
        pixel.r = static_cast<std::uint8_t>(RoundedQuotient(red, alpha));
        pixel.g = static_cast<std::uint8_t>(RoundedQuotient(green, alpha));
        pixel.b = static_cast<std::uint8_t>(RoundedQuotient(blue, alpha));
        pixel.a = static_cast<std::uint8_t>(RoundedQuotient(alpha, static_cast<std::uint64_t>(sw * sh)));
      }
      out.pixels.push_back(pixel);
    }
  }
  return out;
}

std::string IconImageBytes(const Image& image) {
  const int mask_stride = (image.width + 31) / 32 * 4;
  std::string out;
  Put32(out, 40);  // BITMAPINFOHEADER
  Put32(out, static_cast<std::uint32_t>(image.width));
  Put32(out, static_cast<std::uint32_t>(image.height * 2));  // colour and mask
  Put16(out, 1);
  Put16(out, 32);
  Put32(out, 0);  // BI_RGB
  Put32(out, static_cast<std::uint32_t>((image.width * 4 + mask_stride) * image.height));
  for (int i = 0; i < 4; ++i) Put32(out, 0);  // resolution, colours used and important
  for (int y = image.height - 1; y >= 0; --y) {
    for (int x = 0; x < image.width; ++x) {
      const Rgba& p = image.At(x, y);
      out += static_cast<char>(p.b);
      out += static_cast<char>(p.g);
      out += static_cast<char>(p.r);
      out += static_cast<char>(p.a);
    }
  }
  for (int y = image.height - 1; y >= 0; --y) {
    std::string row(static_cast<std::size_t>(mask_stride), '\0');
    for (int x = 0; x < image.width; ++x)
      if (image.At(x, y).a < 128) row[static_cast<std::size_t>(x / 8)] |= static_cast<char>(0x80 >> (x % 8));
    out += row;
  }
  return out;
}

std::string IconFile(const std::vector<Image>& images) {
  std::string out;
  Put16(out, 0);  // reserved
  Put16(out, 1);  // an icon, not a cursor
  Put16(out, static_cast<std::uint32_t>(images.size()));
  std::vector<std::string> data;
  std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * images.size());
  for (const Image& image : images) {
    if (image.width < 1 || image.width > 256 || image.height < 1 || image.height > 256)
      throw host::InvalidArgument("an icon image is 1 to 256 pixels wide and high");
    data.push_back(IconImageBytes(image));
    out += static_cast<char>(image.width & 0xFF);  // 256 is written 0
    out += static_cast<char>(image.height & 0xFF);
    out += '\0';  // no palette
    out += '\0';
    Put16(out, 1);   // planes
    Put16(out, 32);  // bits per pixel
    Put32(out, static_cast<std::uint32_t>(data.back().size()));
    Put32(out, offset);
    offset += static_cast<std::uint32_t>(data.back().size());
  }
  for (const std::string& bytes : data) out += bytes;
  return out;
}

std::string ProgramIconFile() {
  const Image picture = Rasterize(pictures::ProgramIcon);
  std::vector<Image> images;
  for (int size : kProgramIconSizes) images.push_back(Resample(picture, size, size));
  return IconFile(images);
}

}  // namespace setup_app
