/*
 * Builds an icon file in memory from character-row art, with its images stored as PNG streams. The
 * art is turned into RGBA pixels once, scaled by exact area to the wanted sizes, packed, and laid
 * out behind a directory that gives the size and offset of each image. PNG numbers go out high
 * byte first and icon directory numbers low byte first, so the two sets of Put helpers are not
 * interchangeable. Nothing is kept between calls: the helpers append to the caller's string, and
 * failures leave as exceptions.
 */
#include "tools/make_icon/icon_file.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>

#include "app/window/pictures.h"
#include "platform/error.h"

namespace setup_app {

namespace {

// Low byte first; bits above the sixteenth are dropped, which Put32 relies on being done in two
// halves.
void Put16(std::string& out, std::uint32_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>(value >> 8 & 0xFF);
}

void Put32(std::string& out, std::uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}

void PutBig32(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(value >> shift & 0xFF);
}

// A PNG chunk: length, type, data, and the CRC-32 of type and data.
void PutChunk(std::string& out, const char* type, const std::string& data) {
  // The length counts the data alone, without the four type characters, while the checksum below
  // covers both.
  PutBig32(out, static_cast<std::uint32_t>(data.size()));
  const std::string typed = type + data;
  out += typed;
  PutBig32(out, static_cast<std::uint32_t>(
                    crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()))));
}

// The byte a PNG filter predicts from the pixel's left (a), upper (b) and
// upper left (c) neighbours' bytes.
unsigned char Predicted(int filter, unsigned char a, unsigned char b, unsigned char c) {
  switch (filter) {
    case 1: return a;
    case 2: return b;
    // The sum is taken as int, so 200 and 100 give 150 instead of wrapping at 256.
    case 3: return static_cast<unsigned char>((a + b) / 2);
    case 4: {
      // The neighbour nearest to a + b - c wins, ties going to a, then b. With a = 10, b = 20, c =
      // 15 the estimate is 15, the distances are 5, 5 and 0, and c is returned. A PNG reader
      // repeats this choice, so the tie order must stay.
      const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
      return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
    }
    default: return 0;
  }
}

// The image's rows as PNG filters them (all with one filter type), packed
// at zlib's best.
std::string FilteredAndPacked(const Image& image, int filter) {
  // Four bytes a pixel; the row above the first one counts as zeros, as does whatever lies left of
  // the first pixel.
  const std::size_t stride = static_cast<std::size_t>(image.width) * 4;
  std::string rows, previous(stride, '\0'), row(stride, '\0');
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const Rgba& p = image.At(x, y);
      const unsigned char bytes[4] = {p.r, p.g, p.b, p.a};
      for (int i = 0; i < 4; ++i) row[static_cast<std::size_t>(x) * 4 + static_cast<std::size_t>(i)] = static_cast<char>(bytes[i]);
    }
    rows += static_cast<char>(filter);
    for (std::size_t i = 0; i < stride; ++i) {
      const auto byte = [](const std::string& s, std::size_t at) { return static_cast<unsigned char>(s[at]); };
      unsigned char a = i >= 4 ? byte(row, i - 4) : 0, b = byte(previous, i), c = i >= 4 ? byte(previous, i - 4) : 0;
      // The difference wraps modulo 256: 3 predicted as 250 is stored as 9, and a reader's 250 + 9
      // wraps back to 3.
      rows += static_cast<char>(byte(row, i) - Predicted(filter, a, b, c));
    }
    // Predictions come from unfiltered bytes, so the plain row is kept, not the filtered one.
    previous = row;
  }
  // Goes in as the room available and comes back as the bytes written, hence the resize
  // afterwards.
  uLongf size = compressBound(static_cast<uLong>(rows.size()));
  std::string packed(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(rows.data()),
                static_cast<uLong>(rows.size()), 9) != Z_OK)
    throw host::Error("zlib cannot pack an icon image");
  packed.resize(size);
  return packed;
}

// A share of a whole rounded to the nearest integer.
std::uint64_t RoundedQuotient(std::uint64_t numerator, std::uint64_t denominator) {
  // Adding half the denominator first rounds halves up: 255 over 2 gives 128. The denominator must
  // not be zero.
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
      // Going from 2 pixels to 3, new pixel 1 spans units 2 to 4. Old pixel 0 ends at 3, so each
      // old pixel covers one unit of it.
      const std::int64_t x0 = dx * sw, x1 = x0 + sw, y0 = dy * sh, y1 = y0 + sh;
      for (std::int64_t sy = y0 / dh; sy * dh < y1; ++sy) {
        std::int64_t cover_y = std::min(y1, (sy + 1) * dh) - std::max(y0, sy * dh);
        for (std::int64_t sx = x0 / dw; sx * dw < x1; ++sx) {
          std::int64_t cover_x = std::min(x1, (sx + 1) * dw) - std::max(x0, sx * dw);
          const Rgba& p = image.At(static_cast<int>(sx), static_cast<int>(sy));
          // Colours are weighted by opacity as well as area, so fully transparent pixels do not
          // tint the edges.
          auto weight = static_cast<std::uint64_t>(cover_x * cover_y) * p.a;
          alpha += weight;
          red += weight * p.r;
          green += weight * p.g;
          blue += weight * p.b;
        }
      }
      Rgba pixel;
      // With no opacity at all there is no colour to average, and the division would be by zero.
      if (alpha > 0) {
        pixel.r = static_cast<std::uint8_t>(RoundedQuotient(red, alpha));
        pixel.g = static_cast<std::uint8_t>(RoundedQuotient(green, alpha));
        pixel.b = static_cast<std::uint8_t>(RoundedQuotient(blue, alpha));
        // The areas covering one new pixel add up to sw * sh, so the quotient stays within 255.
        pixel.a = static_cast<std::uint8_t>(RoundedQuotient(alpha, static_cast<std::uint64_t>(sw * sh)));
      }
      out.pixels.push_back(pixel);
    }
  }
  return out;
}

std::string IconImageBytes(const Image& image) {
  std::string header;
  PutBig32(header, static_cast<std::uint32_t>(image.width));
  PutBig32(header, static_cast<std::uint32_t>(image.height));
  // The explicit length keeps the zero bytes, at which a plain C string would end.
  header += std::string("\x08\x06\x00\x00\x00", 5);  // 8 bits a sample, RGBA, deflate, filters, no interlace
  // The filter type that packs smallest, the first of equals.
  std::string best;
  for (int filter = 0; filter <= 4; ++filter) {
    std::string packed = FilteredAndPacked(image, filter);
    if (best.empty() || packed.size() < best.size()) best = std::move(packed);
  }
  std::string out("\x89PNG\r\n\x1A\n", 8);
  PutChunk(out, "IHDR", header);
  PutChunk(out, "IDAT", best);
  PutChunk(out, "IEND", "");
  return out;
}

std::string IconFile(const std::vector<Image>& images) {
  std::string out;
  Put16(out, 0);  // reserved
  Put16(out, 1);  // an icon, not a cursor
  Put16(out, static_cast<std::uint32_t>(images.size()));
  std::vector<std::string> data;
  // Image data starts after the 6-byte header and one 16-byte entry an image: 54 for three images.
  std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * images.size());
  for (const Image& image : images) {
    // The entry has one byte for each side, so a larger size could not be told from a smaller one.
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
  // Same order as the entries, since their offsets were summed that way.
  for (const std::string& bytes : data) out += bytes;
  return out;
}

std::string ProgramIconFile() {
  const Image picture = Rasterize(pictures::ProgramIcon);
  std::vector<Image> images;
  // Each size is scaled from the full picture, so rounding does not build up from one size to the
  // next.
  for (int size : kProgramIconSizes) images.push_back(Resample(picture, size, size));
  return IconFile(images);
}

}  // namespace setup_app
