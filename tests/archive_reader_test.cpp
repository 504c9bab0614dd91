// The archive reader on volumes built byte by byte: what it reports for a
// sound archive, and the fault it reports for each kind of damage.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archive/reader.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif
#include "test_support.h"

namespace {

using namespace test_support;

// The four bytes all differ, so a reader that took them in another order would not give this value
// back.
constexpr std::int32_t kStamp = 0x2A6B5C3D;

// TEST_F builds a new fixture for each test, so no volume is left over from another test. Within
// one test the directory stays the same, and files written by an earlier scan or by hand are still
// there for the next one.
class ReaderTest : public ::testing::Test {
 protected:
  // Writes volumes[0] as OUT.pak and volumes[i] as OUT.00(i+1), so volumes[1] becomes OUT.002, the
  // name that SwitchRecord("002") leads to. The single digit after "00" holds for up to nine
  // volumes. Faults pass through to the caller.
  archive::ScanResult Scan(const std::vector<std::string>& volumes, std::string* data = nullptr) {
    WriteFile(first_, volumes.at(0));
    for (std::size_t i = 1; i < volumes.size(); ++i) WriteFile(dir_ / ("OUT.00" + std::to_string(i + 1)), volumes[i]);
    archive::ScanOptions options;
    // The callback appends the bytes of every entry to one string without marking where an entry
    // ends, so a caller compares the whole run in archive order.
    if (data != nullptr)
      options.data = [data](const archive::ScannedEntry&, const unsigned char* bytes, std::size_t size) {
        data->append(reinterpret_cast<const char*>(bytes), size);
      };
    return archive::ScanArchive(*fs_, first_, options);
  }

  // Members are built in this order, and first_ takes its path from dir_, so dir_ has to stay
  // ahead of it.
  TempDir dir_;
  std::unique_ptr<host::FileSystem> fs_ = host::MakeNativeFileSystem();
  std::string first_ = dir_ / "OUT.pak";
};

TEST_F(ReaderTest, ReadsEntriesAcrossVolumes) {
  const std::string list = "C:\\x\r\nC:\\y\r\n";
  // C:\x is spread over all three volumes: "ab" and "cde" in the first, "fg" in the second, and an
  // empty continuation chunk in the third, which still makes 3 its last volume. In each volume
  // I32(0) closes the chunk; the second I32(0) at the very end stands where a name length would
  // and ends the archive.
  const std::vector<std::string> volumes = {
      Header("Title", 9, 2) + EntryStart("FILE:LIST", kStamp) + StoredBlock(list) + I32(0) +
          I32(-1) +  // a negative name length is passed over
          EntryStart("C:\\x", kStamp) + StoredBlock("ab") + PackedBlock(Deflate("cde")) + I32(0) +
          SwitchRecord("002"),
      kChunkStart + StoredBlock("fg") + I32(0) + SwitchRecord("003"),
      kChunkStart + I32(0) + EntryStart("C:\\y", 0x00210000) + PackedBlock(Deflate("hi")) + I32(0) + I32(0),
  };
  std::string data;
  archive::ScanResult scan = Scan(volumes, &data);
  EXPECT_EQ(scan.title, "Title");
  // The 7 bytes of C:\x and the 2 of C:\y make 9; the bytes of FILE:LIST are delivered as data but
  // do not count towards the header's total.
  EXPECT_EQ(scan.total_size, 9);
  EXPECT_EQ(scan.second_value, 2);
  EXPECT_EQ(scan.volumes.size(), 3u);
  EXPECT_EQ(data, list + "abcdefghi");
  // This has to be an ASSERT: the loop below runs over scan.entries and indexes expected with the
  // same number, so a fourth entry would read past the array.
  ASSERT_EQ(scan.entries.size(), 3u);
  struct Expected {
    std::string name;
    std::int32_t stamp;
    std::int64_t size;
    int first_volume, last_volume;
  };
  const Expected expected[] = {
      {"FILE:LIST", kStamp, static_cast<std::int64_t>(list.size()), 1, 1},
      {"C:\\x", kStamp, 7, 1, 3},
      {"C:\\y", 0x00210000, 2, 3, 3},
  };
  for (std::size_t i = 0; i < scan.entries.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(scan.entries[i].name, expected[i].name);
    EXPECT_EQ(scan.entries[i].stamp, expected[i].stamp);
    EXPECT_EQ(scan.entries[i].size, expected[i].size);
    EXPECT_EQ(scan.entries[i].first_volume, expected[i].first_volume);
    EXPECT_EQ(scan.entries[i].last_volume, expected[i].last_volume);
  }
  EXPECT_TRUE(scan.entries[0].IsFileList());
  EXPECT_FALSE(scan.entries[1].IsFileList());
}

struct FaultCase {
  const char* what;
  std::string volume;
  const char* message;  // part of the fault's text
};

TEST_F(ReaderTest, ReportsDamage) {
  // Ends after the stamp, without the chunk signature, so that each case can supply its own. The
  // total of 5 matches sound_chunk, 2 stored bytes and 3 packed ones.
  const std::string head = Header("T", 5, 1) + I32(4) + "C:\\x" + I32(kStamp);
  const std::string sound_chunk = kChunkStart + StoredBlock("ab") + PackedBlock(Deflate("cde")) + I32(0) + I32(0);
  const std::string packed = Deflate("cde");
  std::string damaged = packed;
  // Only the checksum is hit, so the data still inflates to "cde" and the fault can come from the
  // final check alone.
  damaged.back() ^= 1;  // the Adler-32 checksum
  // One repeated letter packs into far fewer than 16384 bytes, so the block's own length passes
  // and only its inflated size, one byte over, breaks the limit.
  const std::string big = Deflate(std::string(16385, 'z'));
  // Each volume breaks one rule. Cutting 6 bytes removes the end marker and half of the chunk's
  // closing zero, while cutting 4 removes just the end marker. The wrong total drops the 13 header
  // bytes and puts 6 in place of 5. The incomplete block lacks its 4 checksum bytes, so its stream
  // never finishes.
  const FaultCase cases[] = {
      {"wrong chunk signature", head + "EC3" + std::string(1, '\0') + sound_chunk.substr(4), "chunk signature"},
      {"signature without its zero", head + "EC2x" + sound_chunk.substr(4), "chunk signature"},
      {"block over 16384 bytes", head + kChunkStart + StoredBlock(std::string(16385, 'a')) + I32(0) + I32(0),
       "more than 16384"},
      {"cut short", (head + sound_chunk).substr(0, head.size() + sound_chunk.size() - 6), "volume ends inside"},
      {"no end marker", head + sound_chunk.substr(0, sound_chunk.size() - 4), "volume ends inside"},
      {"wrong total", Header("T", 6, 1) + (head + sound_chunk).substr(13), "total size"},
      {"damaged compressed block", head + kChunkStart + PackedBlock(damaged) + I32(0) + I32(0), "damaged"},
      {"incomplete compressed block",
       head + kChunkStart + PackedBlock(packed.substr(0, packed.size() - 4)) + I32(0) + I32(0), "incomplete"},
      {"bytes after the stream", head + kChunkStart + PackedBlock(packed + "x") + I32(0) + I32(0),
       "after its stream"},
      {"inflates past 16384", head + kChunkStart + PackedBlock(big) + I32(0) + I32(0), "more than 16384"},
      {"preset dictionary", head + kChunkStart + PackedBlock(DeflateWithDictionary("cd", "cde")) + I32(0) + I32(0),
       "dictionary"},
      {"switch before any entry", Header("T", 0, 0) + SwitchRecord("002"), "before any entry"},
      {"switch without digits", head + kChunkStart + I32(0) + SwitchRecord("0x2"), "three-digit"},
      {"name longer than the volume", Header("T", 0, 0) + I32(100) + "C:\\x", "longer than the volume"},
      // An archive's header damaged: the chunk after it says what the file is.
      {"title longer than the volume", I32(50) + "T" + kChunkStart, "longer than the volume"},
      {"negative title length", I32(-2) + "T" + kChunkStart, "negative title length"},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      Scan({c.volume});
      // ADD_FAILURE records the failure without throwing, so the remaining cases still run.
      ADD_FAILURE() << "no fault reported";
    } catch (const archive::ArchiveFault& fault) {
      EXPECT_NE(std::string(fault.what()).find(c.message), std::string::npos) << fault.what();
      EXPECT_EQ(fault.Volume(), fs_->NativePath(first_));
    }
  }
}

// Files that are no archive at all are named so, not by the first field
// that fails; the fault is NotAnArchive, still an ArchiveFault.
TEST_F(ReaderTest, NamesAFileThatIsNoArchive) {
  // Text read as a length gives a huge number: "[Set" is 0x7465535B, about 1.95 billion, far
  // beyond the file. The negative title length differs from the one in ReportsDamage in that no
  // chunk signature follows it.
  const struct {
    const char* what;
    std::string volume;
  } cases[] = {
      {"a setup description", "[Setup]\r\nName=Tiny Notes\r\nDir=C:\\Tiny Notes\r\n"},
      {"an empty file", ""},
      {"three bytes", "abc"},
      {"a program", "MZ\x90" + std::string(1, '\0') + std::string(200, 'x')},
      {"a header cut in its total", I32(1) + "T" + "\x01\x02"},
      {"a negative title length", I32(-1) + std::string(40, 'x')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      Scan({c.volume});
      ADD_FAILURE() << "no fault reported";
    } catch (const archive::NotAnArchive& fault) {
      EXPECT_EQ(fault.Volume(), fs_->NativePath(first_));
      // The verdict concerns the file as a whole, so the offset is 0 and not the place of the
      // field that failed.
      EXPECT_EQ(fault.Offset(), 0);
    } catch (const archive::ArchiveFault& fault) {
      ADD_FAILURE() << "taken for a damaged archive: " << fault.what();
    }
  }
}

// A signature anywhere in the file, also across the reader's 16384-byte
// steps, makes a file with a broken header a damaged archive.
TEST_F(ReaderTest, AChunkSignatureAnywhereMakesADamagedArchive) {
  // At 16382 the four signature bytes lie two on each side of the first step's end; 16384 is the
  // first byte of the second step, and 40000 lies in the third.
  for (std::size_t at : {std::size_t{40}, std::size_t{16382}, std::size_t{16384}, std::size_t{40000}}) {
    SCOPED_TRACE(at);
    // The length field takes 4 bytes, so at - 4 filler bytes put the signature exactly at index
    // at. The length is positive and larger than the file, which leads to the fault about a title
    // that is too long.
    std::string volume = I32(0x7FFFFF00) + std::string(at - 4, 'x') + kChunkStart + "yy";
    try {
      Scan({volume});
      ADD_FAILURE() << "no fault reported";
    } catch (const archive::NotAnArchive&) {
      ADD_FAILURE() << "taken for no archive";
    } catch (const archive::ArchiveFault& fault) {
      EXPECT_NE(std::string(fault.what()).find("title longer than the volume"), std::string::npos) << fault.what();
    }
  }
}

TEST_F(ReaderTest, ReportsAMissingVolumeByName) {
  try {
    Scan({Header("T", 0, 1) + EntryStart("C:\\x", kStamp) + I32(0) + SwitchRecord("002")});
    ADD_FAILURE() << "no fault reported";
  } catch (const archive::ArchiveFault& fault) {
    // The fault names the volume that could not be found, not OUT.pak, whose switch record asked
    // for it.
    EXPECT_EQ(fault.Volume(), fs_->NativePath(dir_ / "OUT.002"));
  }
}

// A chain that leads back to one of its volumes would be walked for ever.
TEST_F(ReaderTest, ReportsAVolumeChainThatLeadsBack) {
  const std::string first = Header("T", 0, 1) + EntryStart("C:\\x", kStamp) + I32(0) + SwitchRecord("002");
  for (const char* back : {"002", "003"}) {
    SCOPED_TRACE(back);
    // Scan gets two volumes below and leaves OUT.003 alone. With "002" the chain goes back one
    // volume; with "003" the volume names itself.
    WriteFile(dir_ / "OUT.003", kChunkStart + I32(0) + SwitchRecord(back));
    try {
      Scan({first, kChunkStart + I32(0) + SwitchRecord("003")});
      ADD_FAILURE() << "no fault reported";
    } catch (const archive::ArchiveFault& fault) {
      // The volume named is the one the chain returns to, not the one holding the switch record.
      EXPECT_EQ(fault.Volume(), fs_->NativePath(dir_ / (std::string("OUT.") + back)));
      EXPECT_NE(std::string(fault.what()).find("already read"), std::string::npos) << fault.what();
    }
  }
}

#ifndef _WIN32
// A volume that is a FIFO is refused at once instead of waiting for a writer.
TEST_F(ReaderTest, ReportsAVolumeThatIsNoFile) {
  // Without the FIFO the scan would meet a missing volume instead, so the test stops here if it
  // cannot be made.
  ASSERT_EQ(::mkfifo((dir_ / "OUT.002").c_str(), 0600), 0);
  WriteFile(first_, Header("T", 0, 1) + EntryStart("C:\\x", kStamp) + I32(0) + SwitchRecord("002"));
  try {
    archive::ScanArchive(*fs_, first_);
    ADD_FAILURE() << "no fault reported";
  } catch (const archive::ArchiveFault& fault) {
    EXPECT_NE(std::string(fault.what()).find("a FIFO"), std::string::npos) << fault.what();
  }
}
#endif

TEST_F(ReaderTest, ReportsTheOffsetOfTheFault) {
  // Header 13 bytes, record 12: the signature starts at 25.
  try {
    Scan({Header("T", 0, 1) + I32(4) + "C:\\x" + I32(kStamp) + "EC3" + std::string(1, '\0') + I32(0) + I32(0)});
    ADD_FAILURE() << "no fault reported";
  } catch (const archive::ArchiveFault& fault) {
    // The offset is where the bad signature begins, not 29, where reading stands after its four
    // bytes.
    EXPECT_EQ(fault.Offset(), 25);
  }
}

}  // namespace
