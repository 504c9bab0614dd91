// The program's icon file: made from its picture at 16, 32 and 48 pixels,
// laid out as Windows reads icon files, and the copy in the repository
// (app/setup.ico, which the resources take) the same as the picture gives.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/make_icon/icon_file.h"
#include "app/window/pictures.h"
#include "test_support.h"

namespace {

using setup_app::Image;
using setup_app::Rgba;

std::uint32_t U16(const std::string& bytes, std::size_t at) {
  return static_cast<unsigned char>(bytes.at(at)) | static_cast<unsigned char>(bytes.at(at + 1)) << 8;
}

std::uint32_t U32(const std::string& bytes, std::size_t at) { return U16(bytes, at) | U16(bytes, at + 2) << 16; }

const char* const kArt[] = {
    "k.",
    "wr",
};

TEST(IconFileTest, RasterizeTakesThePaletteAndTransparency) {
  Image image = setup_app::Rasterize({2, 2, kArt});
  ASSERT_EQ(image.pixels.size(), 4u);
  EXPECT_EQ(image.At(0, 0), (Rgba{0, 0, 0, 255}));
  EXPECT_EQ(image.At(1, 0), (Rgba{0, 0, 0, 0}));
  EXPECT_EQ(image.At(0, 1), (Rgba{255, 255, 255, 255}));
  EXPECT_EQ(image.At(1, 1), (Rgba{255, 0, 0, 255}));
}

// Halving averages each 2 x 2 block; transparent pixels lend no colour, only
// their transparency.
TEST(IconFileTest, ResampleAveragesTheCoveredArea) {
  Image two = setup_app::Rasterize({2, 2, kArt});
  Image one = setup_app::Resample(two, 1, 1);
  ASSERT_EQ(one.pixels.size(), 1u);
  // Black, white and red, each a third: (0 + 255 + 255) / 3, (0 + 255 + 0) / 3.
  EXPECT_EQ(one.At(0, 0), (Rgba{170, 85, 85, 191}));
  EXPECT_EQ(setup_app::Resample(two, 2, 2).pixels, two.pixels);
}

// Growing by a half: the middle pixel of three covers half of each of two.
TEST(IconFileTest, ResampleSplitsPixelsAcrossNewOnes) {
  const char* const row[] = {"kw"};
  Image wide = setup_app::Resample(setup_app::Rasterize({2, 1, row}), 3, 1);
  EXPECT_EQ(wide.At(0, 0), (Rgba{0, 0, 0, 255}));
  EXPECT_EQ(wide.At(1, 0), (Rgba{128, 128, 128, 255}));
  EXPECT_EQ(wide.At(2, 0), (Rgba{255, 255, 255, 255}));
}

std::uint32_t Big32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes.at(at + i));
  return value;
}

// The pixels of a PNG image as the icon writer makes them (one IDAT chunk,
// 8-bit RGBA, no interlace), decoded by the format's own rules: every
// chunk's CRC checked, every filter type undone. Fails the test on
// anything else. The filter types met go to filters.
Image DecodePng(const std::string& png, std::vector<int>* filters = nullptr) {
  Image image;
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1A\n", 8));
  std::string packed;
  for (std::size_t at = 8; at + 12 <= png.size();) {
    std::uint32_t length = Big32(png, at);
    const std::string typed = png.substr(at + 4, 4 + length);
    EXPECT_EQ(Big32(png, at + 8 + length),
              crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size())));
    const std::string type = typed.substr(0, 4), data = typed.substr(4);
    if (type == "IHDR") {
      image.width = static_cast<int>(Big32(data, 0));
      image.height = static_cast<int>(Big32(data, 4));
      EXPECT_EQ(data.substr(8), std::string("\x08\x06\x00\x00\x00", 5));
    } else if (type == "IDAT") {
      packed += data;
    }
    at += 12 + length;
  }
  const std::size_t stride = static_cast<std::size_t>(image.width) * 4;
  std::string rows((stride + 1) * static_cast<std::size_t>(image.height), '\0');
  uLongf size = static_cast<uLongf>(rows.size());
  EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(rows.data()), &size, reinterpret_cast<const Bytef*>(packed.data()),
                       static_cast<uLong>(packed.size())),
            Z_OK);
  EXPECT_EQ(size, rows.size());
  std::vector<unsigned char> previous(stride), row(stride);
  for (int y = 0; y < image.height; ++y) {
    const std::size_t start = static_cast<std::size_t>(y) * (stride + 1);
    const int filter = static_cast<unsigned char>(rows[start]);
    EXPECT_LE(filter, 4);
    if (filters != nullptr) filters->push_back(filter);
    for (std::size_t i = 0; i < stride; ++i) {
      int a = i >= 4 ? row[i - 4] : 0, b = previous[i], c = i >= 4 ? previous[i - 4] : 0, p = a + b - c;
      int paeth = std::abs(p - a) <= std::abs(p - b) && std::abs(p - a) <= std::abs(p - c) ? a
                  : std::abs(p - b) <= std::abs(p - c)                                     ? b
                                                                                           : c;
      const int predicted[] = {0, a, b, (a + b) / 2, paeth};
      row[i] = static_cast<unsigned char>(static_cast<unsigned char>(rows[start + 1 + i]) + predicted[filter % 5]);
    }
    for (int x = 0; x < image.width; ++x) {
      const unsigned char* p = &row[static_cast<std::size_t>(x) * 4];
      image.pixels.push_back({p[0], p[1], p[2], p[3]});
    }
    previous = row;
  }
  return image;
}

// Each image is a PNG of exactly its pixels: the program's icon (whose
// rows pack smallest unfiltered) and a gradient, which packs smallest under
// a filter that predicts from the neighbours.
TEST(IconFileTest, ImageBytesAreAPngOfThePixels) {
  const Image small = setup_app::Rasterize({2, 2, kArt});
  Image decoded = DecodePng(setup_app::IconImageBytes(small));
  EXPECT_EQ(decoded.width, 2);
  EXPECT_EQ(decoded.height, 2);
  EXPECT_EQ(decoded.pixels, small.pixels);
  const Image picture = setup_app::Rasterize(pictures::ProgramIcon);
  for (int size : setup_app::kProgramIconSizes) {
    SCOPED_TRACE(size);
    const Image image = setup_app::Resample(picture, size, size);
    decoded = DecodePng(setup_app::IconImageBytes(image));
    EXPECT_EQ(decoded.width, size);
    EXPECT_EQ(decoded.pixels, image.pixels);
  }
  Image gradient{24, 24, {}};
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 24; ++x)
      gradient.pixels.push_back({static_cast<std::uint8_t>(10 * x), static_cast<std::uint8_t>(7 * y),
                                 static_cast<std::uint8_t>(3 * x + 5 * y), static_cast<std::uint8_t>(255 - x)});
  std::vector<int> filters;
  decoded = DecodePng(setup_app::IconImageBytes(gradient), &filters);
  EXPECT_EQ(decoded.pixels, gradient.pixels);
  ASSERT_FALSE(filters.empty());
  EXPECT_NE(filters.front(), 0);
}

TEST(IconFileTest, ProgramIconHoldsThreeSizes) {
  std::string file = setup_app::ProgramIconFile();
  ASSERT_GE(file.size(), 6u + 3 * 16);
  EXPECT_EQ(U16(file, 0), 0u);
  EXPECT_EQ(U16(file, 2), 1u);
  ASSERT_EQ(U16(file, 4), 3u);
  std::uint32_t expected_offset = 6 + 3 * 16;
  const Image picture = setup_app::Rasterize(pictures::ProgramIcon);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    std::size_t entry = 6 + 16 * static_cast<std::size_t>(i);
    int size = setup_app::kProgramIconSizes[i];
    EXPECT_EQ(static_cast<unsigned char>(file[entry]), size);
    EXPECT_EQ(static_cast<unsigned char>(file[entry + 1]), size);
    EXPECT_EQ(U16(file, entry + 6), 32u);
    std::uint32_t length = U32(file, entry + 8), offset = U32(file, entry + 12);
    EXPECT_EQ(offset, expected_offset);
    EXPECT_EQ(file.substr(offset, length), setup_app::IconImageBytes(setup_app::Resample(picture, size, size)));
    expected_offset += length;
  }
  EXPECT_EQ(expected_offset, file.size());
}

// The 32-pixel image is the picture itself, pixel for pixel.
TEST(IconFileTest, NativeSizeIsThePicture) {
  const Image picture = setup_app::Rasterize(pictures::ProgramIcon);
  EXPECT_EQ(setup_app::Resample(picture, 32, 32).pixels, picture.pixels);
}

#ifdef SETUP_ICON_FILE
// app/setup.ico is made by make_icon; after a change of the picture or of
// the encoder, run: make_icon app/setup.ico
TEST(IconFileTest, RepositoryCopyIsCurrent) {
  EXPECT_TRUE(test_support::ReadFile(SETUP_ICON_FILE) == setup_app::ProgramIconFile())
      << SETUP_ICON_FILE << " is not what make_icon writes now";
}
#endif

}  // namespace
