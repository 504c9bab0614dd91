// DOS stamps: encoding and decoding at the edges of their range, and dating
// real files with them.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "archive/dos_time.h"
#include "test_support.h"

namespace {

using host::LocalTime;
using test_support::TempDir;

struct StampCase {
  LocalTime time;
  std::uint32_t stamp;
};

// Valid stamps and their times, hand-computed from the bit layout.
const StampCase kValid[] = {
    {{1980, 1, 1, 0, 0, 0}, 0x00210000},     // the earliest
    {{2107, 12, 31, 23, 59, 58}, 0xFF9FBF7D},  // the latest
    {{2000, 2, 29, 12, 0, 0}, 0x285D6000},   // leap day of a century leap year
    {{2001, 3, 11, 11, 33, 58}, 0x2A6B5C3D},
    {{2043, 12, 31, 23, 59, 58}, 0x7F9FBF7D},  // last year with bit 31 clear
    {{2044, 1, 1, 0, 0, 0}, 0x80210000},     // bit 31 set: negative as int32
};

TEST(DosStamp, EncodesAndDecodesBothWays) {
  for (const StampCase& c : kValid) {
    SCOPED_TRACE(c.stamp);
    EXPECT_EQ(archive::EncodeDosStamp(c.time), static_cast<std::int32_t>(c.stamp));
    std::optional<LocalTime> decoded = archive::DecodeDosStamp(static_cast<std::int32_t>(c.stamp));
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->year, c.time.year);
    EXPECT_EQ(decoded->month, c.time.month);
    EXPECT_EQ(decoded->day, c.time.day);
    EXPECT_EQ(decoded->hour, c.time.hour);
    EXPECT_EQ(decoded->minute, c.time.minute);
    EXPECT_EQ(decoded->second, c.time.second);
  }
}

TEST(DosStamp, OddSecondsRoundDown) {
  EXPECT_EQ(archive::EncodeDosStamp({1980, 1, 1, 0, 0, 1}), 0x00210000);
  EXPECT_EQ(archive::EncodeDosStamp({2107, 12, 31, 23, 59, 59}), static_cast<std::int32_t>(0xFF9FBF7D));
}

TEST(DosStamp, RefusesTimesWithoutStamp) {
  const LocalTime refused[] = {
      {1979, 12, 31, 23, 59, 59}, {2108, 1, 1, 0, 0, 0},     {2000, 0, 1, 0, 0, 0},  {2000, 13, 1, 0, 0, 0},
      {2000, 1, 0, 0, 0, 0},      {2000, 2, 30, 0, 0, 0},    {2100, 2, 29, 0, 0, 0}, {2001, 2, 29, 0, 0, 0},
      {2000, 4, 31, 0, 0, 0},     {2000, 1, 1, 24, 0, 0},    {2000, 1, 1, 0, 60, 0}, {2000, 1, 1, 0, 0, 60},
      {2000, 1, 1, -1, 0, 0},
  };
  for (const LocalTime& t : refused) {
    SCOPED_TRACE(testing::Message() << t.year << "-" << t.month << "-" << t.day << " " << t.hour << ":"
                                    << t.minute << ":" << t.second);
    EXPECT_FALSE(archive::EncodeDosStamp(t).has_value());
  }
}

TEST(DosStamp, RefusesStampsThatAreNoRealTime) {
  const std::uint32_t refused[] = {
      0x00000000,  // month 0, day 0
      0x00010000,  // month 0
      0x00200000,  // day 0
      0x01A10000,  // month 13
      0x0021C000,  // hour 24
      0x00210780,  // minute 60
      0x0021001E,  // second 60
      0x285E0000,  // 2000-02-30
      0xF05D0000,  // 2100-02-29, not a leap year
      0xFFFFFFFF,  // -1, what FileAge returns for "no stamp"
  };
  for (std::uint32_t stamp : refused) {
    SCOPED_TRACE(testing::Message() << std::hex << stamp);
    EXPECT_FALSE(archive::DecodeDosStamp(static_cast<std::int32_t>(stamp)).has_value());
  }
}

TEST(DosStamp, DatesFilesAndReadsTheirAge) {
  test_support::UseUtc();  // no local time skipped or repeated by a clock change
  TempDir dir;
  std::unique_ptr<host::FileSystem> fs = host::MakeNativeFileSystem();
  std::string path = test_support::WriteFile(dir / "dated.txt", "x");
  for (const StampCase& c : kValid) {
    SCOPED_TRACE(c.stamp);
    {
      std::unique_ptr<host::FileStream> file = fs->Open(path, host::OpenMode::Write);
      ASSERT_TRUE(archive::SetFileDate(*file, static_cast<std::int32_t>(c.stamp)));
    }
    EXPECT_EQ(archive::FileAge(*fs, path), static_cast<std::int32_t>(c.stamp));
  }
  std::unique_ptr<host::FileStream> file = fs->Open(path, host::OpenMode::Write);
  EXPECT_FALSE(archive::SetFileDate(*file, 0x00010000));  // month 0
}

TEST(DosStamp, AgeOfMissingOrUnstampableFileIsMinusOne) {
  TempDir dir;
  std::unique_ptr<host::FileSystem> fs = host::MakeNativeFileSystem();
  EXPECT_EQ(archive::FileAge(*fs, dir / "missing.txt"), -1);
  EXPECT_EQ(archive::FileAge(*fs, dir.Path()), -1);  // a directory
  std::string old = test_support::WriteFile(dir / "old.txt", "x");
  ASSERT_TRUE(test_support::SetLocalModified(old, 1975, 6, 1, 12, 0, 0));
  EXPECT_EQ(archive::FileAge(*fs, old), -1);
}

}  // namespace
