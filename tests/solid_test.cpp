// Solid archives: made by the writer, read by the reader behind pak list
// and test and restored by the engine, alike with plain archives of the
// same files; and a table of damaged solid volumes, each refused with its
// own fault while nothing wrong is written.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

#include "archive/backup.h"
#include "archive/dos_time.h"
#include "archive/file_list.h"
#include "archive/format.h"
#include "archive/reader.h"
#include "archive/solid.h"
#include "archive/volumes.h"
#include "archive/writer.h"
#include "tests/backup_support.h"
#include "tests/test_support.h"

namespace {

using namespace test_support;

const std::int32_t kStamp = *archive::EncodeDosStamp(host::LocalTime{2021, 3, 4, 5, 6, 8});

struct Source {
  std::string name;  // stored name below C:\App
  std::string data;
};

// Files of one program: alike texts (so that one window pays), an
// empty file, and one that runs over three segments.
std::vector<Source> Program() {
  std::string large = TextBytes(1500000, 7) + RandomBytes(1000000, 8);
  return {{"readme.txt", TextBytes(5000, 1)},
          {"empty.txt", ""},
          {"lang\\de.txt", TextBytes(40000, 2)},
          {"lang\\en.txt", TextBytes(40000, 2) + "en"},
          {"bin\\app.dat", large}};
}

// The bytes of a solid volume whose record sequence is exactly decoded,
// put in pieces of at most put bytes.
std::string SolidVolume(const std::string& decoded, int level = archive::kSolidLevel, int threads = 1,
                        std::size_t put = std::string::npos) {
  TempDir tmp;
  auto fs = host::MakeNativeFileSystem();
  archive::OutputPlace place = archive::OpenOutputPlace(*fs, tmp / "x.pak");
  {
    std::unique_ptr<host::NewFile> file = place.directory->CreateNew(place.name);
    archive::SolidEncoder encoder(*file, decoded.size(), level, threads);
    for (std::size_t at = 0; at < decoded.size(); at += put)
      encoder.Put(reinterpret_cast<const unsigned char*>(decoded.data()) + at, std::min(put, decoded.size() - at));
    encoder.Finish();
    file->Commit();
  }
  return ReadFile(tmp / "x.pak");
}

class SolidTest : public ::testing::Test {
 protected:
  SolidTest() { UseUtc(); }

  // The program packed once for every test of this program (packing is
  // what takes the time, under emulation most of all), written to name.
  std::string Packed(const std::string& name, bool solid) {
    static std::string cache[2];
    std::string& bytes = cache[solid];
    if (bytes.empty()) bytes = Pack("packed.pak", solid);
    WriteFile(tmp_ / name, bytes);
    return bytes;
  }

  // Packs the program into name; its bytes.
  std::string Pack(const std::string& name, bool solid, const std::vector<Source>& files = Program()) {
    std::vector<archive::WriterEntry> entries;
    for (std::size_t i = 0; i < files.size(); ++i) {
      std::string source = WriteFile(tmp_ / ("src/" + std::to_string(i)), files[i].data);
      entries.push_back({"C:\\App\\" + files[i].name, source, kStamp, static_cast<std::int64_t>(files[i].data.size())});
    }
    archive::WriterOptions options;
    options.level = 6;
    options.solid = solid;
    options.list_base = "C:\\App";
    archive::WriteArchive(*fs_, tmp_ / name, entries, options);
    return ReadFile(tmp_ / name);
  }

  // Every entry as "name size", and the data of them all.
  std::vector<std::string> Scan(const std::string& name, std::string* data = nullptr) {
    archive::ScanOptions options;
    if (data != nullptr)
      options.data = [data](const archive::ScannedEntry&, const unsigned char* bytes, std::size_t size) {
        data->append(reinterpret_cast<const char*>(bytes), size);
      };
    std::vector<std::string> out;
    for (const archive::ScannedEntry& entry : archive::ScanArchive(*fs_, tmp_ / name, options).entries)
      out.push_back(entry.name + " " + std::to_string(entry.size));
    return out;
  }

  // Restores name into target, every event logged; the result, or the
  // exception's text.
  std::string Restore(const std::string& name, const std::string& target, std::vector<std::string>* events = nullptr,
                      setup::TRestoreMode mode = setup::rmAll) {
    backup_test::ScriptedServices services(*fs_);
    setup::TBackupFile backup(nullptr);
    backup.SetServices(&services);
    backup.SetRestoreMode(mode);
    backup.SetRestoreFullPath(true);
    backup.SetRestoreBase("C:\\App\\");
    auto relative = [&](const std::string& path) { return path.substr(std::min(path.size(), target.size())); };
    if (events != nullptr) {
      backup.OnProgress = [&](setup::TComponent*, const std::string& file, setup::TPercentage percent, bool&) {
        events->push_back("progress " + relative(file) + " " + std::to_string(percent));
      };
      backup.OnRestoreFile = [&](setup::TComponent*, std::string& file, std::int32_t, bool& restore) {
        events->push_back("restore " + relative(file) + (restore ? " yes" : " no"));
      };
      backup.OnFileRestored = [&](setup::TComponent*, std::string& file, std::unique_ptr<host::FileStream>&) {
        events->push_back("restored " + relative(file));
      };
      backup.OnError = [&](setup::TComponent*, std::int32_t code, const std::string&) {
        events->push_back("error " + std::to_string(code));
      };
    }
    try {
      bool result = backup.Restore(tmp_ / name, target);
      return result ? "true" : "false: " + backup.ErrorCause();
    } catch (const std::exception& error) {
      return std::string("exception: ") + error.what();
    }
  }

  TempDir tmp_;
  std::unique_ptr<host::FileSystem> fs_ = host::MakeNativeFileSystem();
};

TEST_F(SolidTest, ReadsAndRestoresAsThePlainArchiveOfTheSameFiles) {
  const std::string plain = Packed("plain.pak", false), solid = Packed("solid.pak", true);
  // Read as a title length, the magic is negative: every plain reader refuses it.
  ASSERT_TRUE(archive::IsSolidMagic(reinterpret_cast<const unsigned char*>(solid.data())));
  EXPECT_LT(archive::GetInt32(archive::kSolidMagic), 0);
  EXPECT_LT(solid.size(), plain.size());

  std::string plain_data, solid_data;
  EXPECT_EQ(Scan("solid.pak", &solid_data), Scan("plain.pak", &plain_data));
  EXPECT_EQ(solid_data, plain_data);

  // The same events in the same order, for a first restore and for one
  // that finds every file there.
  for (setup::TRestoreMode mode : {setup::rmAll, setup::rmNoOverwrite}) {
    std::vector<std::string> plain_events, solid_events;
    EXPECT_EQ(Restore("plain.pak", tmp_ / "plain", &plain_events, mode), "true");
    EXPECT_EQ(Restore("solid.pak", tmp_ / "solid", &solid_events, mode), "true");
    EXPECT_EQ(solid_events, plain_events) << "mode " << mode;
    EXPECT_GT(solid_events.size(), mode == setup::rmAll ? 150u : 5u);
  }
  for (const Source& file : Program()) {
    std::string path = file.name;
    std::replace(path.begin(), path.end(), '\\', '/');
    EXPECT_EQ(ReadFile(tmp_ / ("solid/" + path)), file.data) << file.name;
  }

  // The file list alone, as setup.exe reads it before an install that keeps folders.
  std::optional<archive::FileList> list = archive::ReadFileList(*fs_, tmp_ / "solid.pak", 1252);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->base, "C:\\App\\");
  EXPECT_EQ(list->names.size(), Program().size());
}

TEST_F(SolidTest, TheSameFilesGiveTheSameBytes) {
  EXPECT_EQ(Pack("a.pak", true), Pack("b.pak", true));
}

// zstd's workers compress the record sequence in jobs (2 MiB each at
// level 3, four of them here), each job's blocks written in order: the
// number of workers and how the bytes were put change nothing. Below
// 512 KiB zstd compresses on the caller's thread, alike.
TEST_F(SolidTest, TheBytesDependOnNeitherThreadsNorPieces) {
  for (std::size_t size : {300000u, 7000000u}) {
    const std::string decoded = TextBytes(size / 2, 9) + RandomBytes(size / 4, 10) + TextBytes(size / 4, 11);
    const std::string one = SolidVolume(decoded, 3, 1);
    EXPECT_TRUE(SolidVolume(decoded, 3, 3) == one) << size;
    EXPECT_TRUE(SolidVolume(decoded, 3, 3, 1000) == one) << size;
    EXPECT_TRUE(SolidVolume(decoded, 3, 2, (1 << 20) + 7) == one) << size;
    std::string data(decoded.size(), '\0');
    WriteFile(tmp_ / "s.pak", one);
    archive::OpenVolume(*fs_, tmp_ / "s.pak")->ReadExactly(data.data(), data.size());
    EXPECT_TRUE(data == decoded) << size;
  }
}

TEST_F(SolidTest, RefusesToSpanVolumes) {
  std::vector<archive::WriterEntry> entries;
  archive::WriterOptions options;
  options.solid = true;
  options.volume_size = 100000;
  EXPECT_THROW(archive::WriteArchive(*fs_, tmp_ / "x.pak", entries, options), archive::WriteError);
  EXPECT_FALSE(Exists(tmp_ / "x.pak"));
}

// Seeking forward passes over decoded bytes; seeking back is refused.
TEST_F(SolidTest, TheDecodedStreamSeeksOnlyForward) {
  const std::string decoded = TextBytes(3000000, 4);
  WriteFile(tmp_ / "s.pak", SolidVolume(decoded));
  std::unique_ptr<host::FileStream> stream = archive::OpenVolume(*fs_, tmp_ / "s.pak");
  EXPECT_EQ(stream->Size(), 3000000);
  stream->Seek(2500000);
  char bytes[5];
  stream->ReadExactly(bytes, 5);
  EXPECT_EQ(std::string(bytes, 5), decoded.substr(2500000, 5));
  EXPECT_EQ(stream->Position(), 2500005);
  EXPECT_THROW(stream->Seek(100), host::IoError);
  stream->Seek(3000000);
  EXPECT_EQ(stream->Read(bytes, 5), 0u);
}

// A long record sequence is decoded ahead on a second thread: its bytes
// come in order, and a damaged segment's fault comes where that segment
// begins, after every byte before it.
TEST_F(SolidTest, ALongStreamDecodedAheadKeepsItsOrderAndItsFaultsPlace) {
  const std::string decoded = TextBytes(6500000, 5);
  ASSERT_GT(decoded.size(), archive::kSolidPrefetchFrom);
  std::string volume = SolidVolume(decoded);
  // The fifth segment: past the header and four segments.
  std::size_t at = archive::kSolidHeaderSize;
  for (int i = 0; i < 4; ++i)
    at += archive::kSolidSegmentHeaderSize + static_cast<std::uint32_t>(ReadI32(volume, at));
  WriteFile(tmp_ / "sound.pak", volume);
  volume[at + archive::kSolidSegmentHeaderSize + 100] ^= 0x20;
  WriteFile(tmp_ / "bad.pak", volume);

  std::string data(decoded.size(), '\0');
  archive::OpenVolume(*fs_, tmp_ / "sound.pak")->ReadExactly(data.data(), data.size());
  EXPECT_TRUE(data == decoded);

  std::unique_ptr<host::FileStream> stream = archive::OpenVolume(*fs_, tmp_ / "bad.pak");
  std::string got;
  char buffer[65536];  // a whole number of them fills a segment
  try {
    while (std::size_t n = stream->Read(buffer, sizeof buffer)) got.append(buffer, n);
    ADD_FAILURE() << "the damaged segment was read";
  } catch (const archive::SolidFault& fault) {
    EXPECT_NE(std::string(fault.what()).find("its stream at byte " + std::to_string(at) + ", decoded offset 4194304"),
              std::string::npos)
        << fault.what();
  }
  EXPECT_EQ(got.size(), 4194304u);
  EXPECT_TRUE(got == decoded.substr(0, got.size()));
}

// ------------------------------------------------------------- damage

// Where the parts of the program's solid volume lie: the header, the first
// segment's header and stream (the zstd frame's header: its magic, its
// descriptor byte, its window byte; then the first block's header).
constexpr std::size_t kSegment1 = archive::kSolidHeaderSize;
constexpr std::size_t kFrame = kSegment1 + archive::kSolidSegmentHeaderSize;
constexpr std::size_t kDescriptor = kFrame + 4;
constexpr std::size_t kWindowByte = kFrame + 5;
constexpr std::size_t kBlock1 = kFrame + 6;
constexpr unsigned char kChecksumFlag = 0x04;
// The window byte of 2^log bytes.
constexpr unsigned char Window(int log) { return static_cast<unsigned char>((log - 10) << 3); }

std::string Flip(std::string bytes, std::size_t at) {
  bytes.at(at) = static_cast<char>(bytes.at(at) ^ 0x20);
  return bytes;
}

std::string Set(std::string bytes, std::size_t at, unsigned char value) {
  bytes.at(at) = static_cast<char>(value);
  return bytes;
}

std::string WithU32(std::string bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.at(at + i) = static_cast<char>(value >> (8 * i));
  return bytes;
}

std::uint32_t U32(const std::string& bytes, std::size_t at) { return static_cast<std::uint32_t>(ReadI32(bytes, at)); }

// Where the last segment's header begins.
std::size_t LastSegment(const std::string& bytes) {
  std::size_t at = kSegment1, last = at;
  while (at < bytes.size()) {
    last = at;
    at += archive::kSolidSegmentHeaderSize + U32(bytes, at);
  }
  return last;
}

// The solid header's decoded size changed by more, its CRC32 made good.
std::string WithDecoded(std::string bytes, std::int64_t more) {
  const std::uint64_t decoded = (static_cast<std::uint64_t>(U32(bytes, 12)) << 32 | U32(bytes, 8)) + more;
  bytes = WithU32(bytes, 8, static_cast<std::uint32_t>(decoded));
  bytes = WithU32(bytes, 12, static_cast<std::uint32_t>(decoded >> 32));
  return WithU32(bytes, 16, archive::Crc32(0, reinterpret_cast<const unsigned char*>(bytes.data()), 16));
}

// extra inserted into the first segment's stream at at, its size made good.
std::string Inserted(std::string bytes, std::size_t at, const std::string& extra) {
  bytes.insert(at, extra);
  return WithU32(bytes, kSegment1, U32(bytes, kSegment1) + static_cast<std::uint32_t>(extra.size()));
}

// The last segment's stream cut by less bytes (its size made good).
std::string LastCut(std::string bytes, std::size_t less) {
  const std::size_t last = LastSegment(bytes);
  bytes = WithU32(bytes, last, U32(bytes, last) - static_cast<std::uint32_t>(less));
  return bytes.substr(0, bytes.size() - less);
}

struct DamageCase {
  const char* what;
  std::function<std::string(const std::string&)> damage;
  const char* fault;  // in the reader's fault and the engine's
};

class SolidDamage : public SolidTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(SolidDamage, IsRefusedAndNothingWrongIsWritten) {
  const std::string sound = Packed("sound.pak", true);
  ASSERT_EQ(static_cast<unsigned char>(sound.at(kDescriptor)), kChecksumFlag);
  ASSERT_EQ(static_cast<unsigned char>(sound.at(kWindowByte)), Window(22));  // 4 MiB: the data's size, rounded up
  WriteFile(tmp_ / "bad.pak", GetParam().damage(sound));

  try {
    Scan("bad.pak");
    ADD_FAILURE() << "the reader took the damaged archive";
  } catch (const archive::ArchiveFault& fault) {
    EXPECT_NE(std::string(fault.what()).find(GetParam().fault), std::string::npos) << fault.what();
  }

  const std::string result = Restore("bad.pak", tmp_ / "out");
  EXPECT_NE(result, "true");
  EXPECT_NE(result.find(GetParam().fault), std::string::npos) << result;
  // Whatever was restored is what the archive holds.
  if (Exists(tmp_ / "out"))
    for (const auto& item : std::filesystem::recursive_directory_iterator(tmp_ / "out")) {
      if (!item.is_regular_file()) continue;
      const std::string name = std::filesystem::relative(item.path(), tmp_ / "out").generic_string();
      bool known = false;
      for (const Source& file : Program()) {
        std::string path = file.name;
        std::replace(path.begin(), path.end(), '\\', '/');
        if (path != name) continue;
        known = true;
        EXPECT_EQ(ReadFile(item.path().string()), file.data) << name;
      }
      EXPECT_TRUE(known) << name << " was left in the target";
    }
}

const std::string kCutShort = "the volume ends inside";
// A skippable frame of four bytes.
const std::string kSkippable = I32(0x184D2A50) + I32(4) + "skip";

INSTANTIATE_TEST_SUITE_P(
    Solid, SolidDamage,
    ::testing::Values(
        DamageCase{"CutInTheHeader", [](const std::string& b) { return b.substr(0, 10); }, "header is cut short"},
        DamageCase{"CutInASegmentHeader", [](const std::string& b) { return b.substr(0, kSegment1 + 6); },
                   "a segment's header"},
        DamageCase{"CutInTheFirstSegment", [](const std::string& b) { return b.substr(0, kFrame + 5000); },
                   "a segment's stream"},
        DamageCase{"CutInTheLastSegment", [](const std::string& b) { return b.substr(0, b.size() - 30); },
                   kCutShort.c_str()},
        DamageCase{"FlippedVersion", [](const std::string& b) { return Flip(b, 4); }, "header is damaged"},
        DamageCase{"VersionOne", [](const std::string& b) { return WithDecoded(WithU32(b, 4, 1), 0); },
                   "a solid archive of format version 1; this program reads version 2"},
        DamageCase{"FlippedDecodedSize", [](const std::string& b) { return Flip(b, 10); }, "header is damaged"},
        DamageCase{"FlippedSegmentSize", [](const std::string& b) { return Flip(b, kSegment1 + 5); },
                   "the compressed stream is damaged"},
        DamageCase{"FlippedSegmentCrc", [](const std::string& b) { return Flip(b, kSegment1 + 9); },
                   "CRC32 does not match"},
        DamageCase{"SegmentSaysFewer",
                   [](const std::string& b) { return WithU32(b, kSegment1 + 4, U32(b, kSegment1 + 4) - 1); },
                   "a segment that should decode to 1048575 bytes gives more"},
        DamageCase{"SegmentSaysMore",
                   [](const std::string& b) {
                     const std::size_t last = LastSegment(b);
                     return WithDecoded(WithU32(b, last + 4, U32(b, last + 4) + 1), 1);
                   },
                   "a segment that should decode to 488809 bytes gives 488808"},
        DamageCase{"FlippedFrameMagic", [](const std::string& b) { return Flip(b, kFrame + 1); },
                   "it is no zstd frame"},
        // The single-segment bit: the window byte is then read as the frame's size, 96 bytes.
        DamageCase{"FlippedFrameHeader", [](const std::string& b) { return Flip(b, kDescriptor); },
                   "zstd cannot decode it"},
        DamageCase{"FrameWithoutChecksum",
                   [](const std::string& b) { return Set(b, kDescriptor, b.at(kDescriptor) & ~kChecksumFlag); },
                   "its frame carries no checksum"},
        DamageCase{"SkippableFrameFirst", [](const std::string& b) { return Inserted(b, kFrame, kSkippable); },
                   "it begins with a skippable frame"},
        DamageCase{"FlippedBlockHeader", [](const std::string& b) { return Flip(b, kBlock1 + 1); },
                   "zstd cannot decode it"},
        // zstd decodes it, to other bytes.
        DamageCase{"FlippedInABlock", [](const std::string& b) { return Flip(b, kFrame + 3000); },
                   "a segment's CRC32 does not match"},
        DamageCase{"FlippedFrameChecksum", [](const std::string& b) { return Flip(b, b.size() - 1); },
                   "its checksum does not match"},
        DamageCase{"LastSegmentWithoutTheChecksum", [](const std::string& b) { return LastCut(b, 4); },
                   "the stream does not end with its last segment"},
        DamageCase{"ByteAfterTheFrame",
                   [](const std::string& b) {
                     const std::size_t last = LastSegment(b);
                     return WithU32(b, last, U32(b, last) + 1) + "x";
                   },
                   "bytes follow the end of the frame in its last segment"},
        DamageCase{"FrameEndsBeforeTheLastSegment",
                   [](const std::string& b) {
                     // One more segment of one byte.
                     const unsigned char x = 'x';
                     const std::int32_t crc = static_cast<std::int32_t>(archive::Crc32(0, &x, 1));
                     return WithDecoded(b, 1) + I32(1) + I32(1) + I32(crc) + "x";
                   },
                   "the stream ends before its last segment"},
        DamageCase{"BytesAfterTheStream", [](const std::string& b) { return b + "x"; },
                   "bytes follow the end of the stream"},
        // 128 MiB: refused before the decoder allocates anything for it.
        DamageCase{"WindowAboveTheLimit", [](const std::string& b) { return Set(b, kWindowByte, Window(27)); },
                   "its window is larger than 64 MiB"}),
    [](const ::testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.what); });

// 64 MiB, the limit itself, is taken.
TEST_F(SolidTest, AWindowAtTheLimitIsTaken) {
  const std::string sound = Packed("sound.pak", true);
  WriteFile(tmp_ / "big.pak", Set(sound, kWindowByte, Window(26)));
  std::string data, expected;
  Scan("sound.pak", &expected);
  Scan("big.pak", &data);
  EXPECT_EQ(data, expected);
}

// A sound stream whose record sequence is damaged: the record walk's own
// faults, at offsets in the decoded sequence.
struct RecordCase {
  const char* what;
  std::string decoded;
  const char* fault;      // the reader's
  const char* exception;  // the engine's, or empty when it records an error
};

class SolidRecords : public SolidTest, public ::testing::WithParamInterface<RecordCase> {};

TEST_P(SolidRecords, AreTheRecordWalksFaults) {
  WriteFile(tmp_ / "bad.pak", SolidVolume(GetParam().decoded));
  try {
    Scan("bad.pak");
    ADD_FAILURE() << "the reader took the damaged record sequence";
  } catch (const archive::ArchiveFault& fault) {
    EXPECT_NE(std::string(fault.what()).find(GetParam().fault), std::string::npos) << fault.what();
  }
  const std::string result = Restore("bad.pak", tmp_ / "out");
  EXPECT_NE(result.find(GetParam().exception), std::string::npos) << result;
  EXPECT_FALSE(Exists(tmp_ / "out/a.txt"));
}

INSTANTIATE_TEST_SUITE_P(
    Solid, SolidRecords,
    ::testing::Values(
        RecordCase{"BadChunkSignature", Header("", 2, 1) + I32(10) + "C:\\App\\a.txt" + I32(kStamp) + "EC3" +
                                            std::string(1, '\0') + StoredBlock("ab") + I32(0) + I32(0),
                   "bad chunk signature", "Invalid archive type"},
        RecordCase{"OversizeBlock", Header("", 2, 1) + EntryStart("C:\\App\\a.txt", kStamp) + I32(-20000),
                   "more than 16384", "a block of 20000 bytes"},
        RecordCase{"TotalDiffers", Header("", 5, 1) + EntryStart("C:\\App\\a.txt", kStamp) + StoredBlock("ab") +
                                       I32(0) + I32(0),
                   "header total size 5", "the archive's files hold 2 bytes where its header says 5"},
        RecordCase{"NoEndMarker", Header("", 2, 1) + EntryStart("C:\\App\\a.txt", kStamp) + StoredBlock("ab") + I32(0),
                   "volume ends inside the name length", "unexpected end of file"}),
    [](const ::testing::TestParamInfo<RecordCase>& info) { return std::string(info.param.what); });

}  // namespace
