// The program's icon file: made from its picture at 16, 32 and 48 pixels,
// laid out as Windows reads icon files, and the copy in the repository
// (app/setup.ico, which the resources take) the same as the picture gives.
#include <gtest/gtest.h>

#include <cstdint>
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

TEST(IconFileTest, ImageBytesAreBottomUpWithAMask) {
  std::string bytes = setup_app::IconImageBytes(setup_app::Rasterize({2, 2, kArt}));
  // Header, 2 x 2 BGRA pixels, two mask rows of 4 bytes.
  ASSERT_EQ(bytes.size(), 40u + 16u + 8u);
  EXPECT_EQ(U32(bytes, 0), 40u);
  EXPECT_EQ(U32(bytes, 4), 2u);
  EXPECT_EQ(U32(bytes, 8), 4u);  // colour and mask
  EXPECT_EQ(U16(bytes, 14), 32u);
  // The bottom row first: white, red; then black, transparent.
  EXPECT_EQ(bytes.substr(40, 16), std::string("\xFF\xFF\xFF\xFF\x00\x00\xFF\xFF\x00\x00\x00\xFF\x00\x00\x00\x00", 16));
  EXPECT_EQ(bytes.substr(56, 8), std::string("\x00\x00\x00\x00\x40\x00\x00\x00", 8));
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
