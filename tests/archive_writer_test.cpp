// The archive writer: small archives compared byte by byte with layouts
// built here by hand, larger ones read back, and the inputs it refuses.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "archive/reader.h"
#include "archive/writer.h"
#include "backup_support.h"
#include "test_support.h"

namespace {

using namespace test_support;

constexpr std::int32_t kStamp = 0x2A6B5C3D;  // 2001-03-11 11:33:58

// One file to archive: its name inside the archive and its contents. The default stamp lets tests
// that don't care about dates give two values.
struct Input {
  std::string name;
  std::string data;
  std::int32_t stamp = kStamp;
};

// The defaults ask for one thread, no file list and a volume size of 0, which the tests that
// expect a single volume use.
archive::WriterOptions Options(int level, std::int64_t volume_size = 0, bool file_list = false, int threads = 1) {
  archive::WriterOptions options;
  options.title = "Title";
  options.level = level;
  options.volume_size = volume_size;
  options.file_list = file_list;
  options.threads = threads;
  return options;
}

// The output goes to OUT.pak at the top of a scratch directory, the inputs
// below it in "in", so that the top holds nothing but volumes.
class WriterTest : public ::testing::Test {
 protected:
  // Writes each input to a numbered source file and records the size of its data, so the entries
  // agree with the disk until a test changes one. Numbering starts at 0 on each call, so a later
  // call overwrites the sources of an earlier one.
  std::vector<archive::WriterEntry> Entries(const std::vector<Input>& inputs) {
    std::vector<archive::WriterEntry> entries;
    for (const Input& input : inputs) {
      std::string source = WriteFile(dir_ / ("in/" + std::to_string(entries.size())), input.data);
      entries.push_back({input.name, source, input.stamp, static_cast<std::int64_t>(input.data.size())});
    }
    return entries;
  }

  // Goes through Entries, so the source files are written anew on each call. Tests that need
  // altered entries, or the same ones twice, call WriteArchive themselves.
  archive::WriteResult Write(const std::vector<Input>& inputs, const archive::WriterOptions& options) {
    return archive::WriteArchive(*fs_, out_, Entries(inputs), options);
  }

  // Every entry's data as the reader delivers it, by name.
  std::map<std::string, std::string> ReadBack(archive::ScanResult* scan = nullptr) {
    std::map<std::string, std::string> data;
    archive::ScanOptions options;
    // Appends because an entry's data may come in several pieces. An entry for which this is never
    // called gets no key in the map.
    options.data = [&](const archive::ScannedEntry& entry, const unsigned char* bytes, std::size_t size) {
      data[entry.name].append(reinterpret_cast<const char*>(bytes), size);
    };
    archive::ScanResult result = archive::ScanArchive(*fs_, out_, options);
    if (scan != nullptr) *scan = result;
    return data;
  }

  // dir_ comes first because out_ is built from it.
  TempDir dir_;
  std::unique_ptr<host::FileSystem> fs_ = host::MakeNativeFileSystem();
  std::string out_ = dir_ / "OUT.pak";
};

TEST_F(WriterTest, EmptyArchiveIsHeaderAndEndMarker) {
  Write({}, Options(1));
  EXPECT_EQ(ReadFile(out_), Header("Title", 0, 0) + I32(0));

  // The file list of no files is an entry with an empty chunk, dated 1980.
  archive::WriterOptions options = Options(1, 0, true);
  // The same output name is used again, so this also replaces the archive written just before.
  options.title = "";
  Write({}, options);
  EXPECT_EQ(ReadFile(out_), Header("", 0, 0) + EntryStart("FILE:LIST", 0x00210000) + I32(0) + I32(0));
}

TEST_F(WriterTest, FileListComesFirstAndHeaderCountsOnlyFiles) {
  // Compared as signed numbers, this stamp would be older than kStamp. The list entry below is
  // expected to carry it as the newest, so the writer has to compare stamps as unsigned.
  const std::int32_t k2050 = static_cast<std::int32_t>(0x8C210000);  // 2050-01-01: negative as int32
  archive::WriteResult result = Write({{"C:\\App\\one.txt", "abc", kStamp}, {"C:\\App\\two.txt", "hello", k2050}},
                                      Options(0, 0, true));
  // 3 + 5 bytes. The 32 bytes of the list and its entry are left out of both counts, here and in
  // the header.
  EXPECT_EQ(result.total_size, 8);
  EXPECT_EQ(result.entry_count, 2);
  EXPECT_EQ(result.volumes, std::vector<std::string>{out_});
  const std::string list = "C:\\App\\one.txt\r\nC:\\App\\two.txt\r\n";
  EXPECT_EQ(ReadFile(out_), Header("Title", 8, 2) +                                          //
                                EntryStart("FILE:LIST", k2050) + StoredBlock(list) + I32(0) +  // newest stamp
                                EntryStart("C:\\App\\one.txt", kStamp) + StoredBlock("abc") + I32(0) +
                                EntryStart("C:\\App\\two.txt", k2050) + StoredBlock("hello") + I32(0) + I32(0));
}

// How one block should come out: packed or stored, and how much of the file it covers.
struct BlockShape {
  bool compressed;
  std::size_t size;  // data bytes the block holds
};

// One file, the level it is written at, and the blocks expected for it in order; an empty list
// means the chunk ends at once.
struct BlockCase {
  const char* what;
  int level;
  std::string data;
  std::vector<BlockShape> blocks;
};

TEST_F(WriterTest, CutsFilesIntoBlocksAndStoresWhatDoesNotShrink) {
  // The noise is one byte longer than a block, so its first 16384 bytes make a full block and the
  // whole makes a block and one byte.
  const std::string text = TextBytes(16384, 1), noise = RandomBytes(16385, 2);
  // The last case shows that the choice is made for each block, not for the file: 16484 bytes give
  // a packed block of 16384 and a stored one of 100. The noise at level 9 shows that even the
  // highest level used here stores a block that would not shrink.
  const BlockCase cases[] = {
      {"empty file", 1, "", {}},
      {"level none", 0, "hello", {{false, 5}}},
      {"too short to shrink", 9, "abc", {{false, 3}}},
      {"repetitive", 1, std::string(1000, 'a'), {{true, 1000}}},
      {"full block of text", 1, text, {{true, 16384}}},
      {"full block of text, level none", 0, text, {{false, 16384}}},
      {"full block of noise", 9, noise.substr(0, 16384), {{false, 16384}}},
      {"one byte over a block", 1, noise, {{false, 16384}, {false, 1}}},
      {"text then noise", 1, text + noise.substr(0, 100), {{true, 16384}, {false, 100}}},
  };
  for (const BlockCase& c : cases) {
    SCOPED_TRACE(c.what);
    Write({{"C:\\dir\\f.bin", c.data}}, Options(c.level));
    const std::string bytes = ReadFile(out_);
    const std::string head =
        Header("Title", static_cast<std::int32_t>(c.data.size()), 1) + EntryStart("C:\\dir\\f.bin", kStamp);
    // Has to be an ASSERT: the walk below starts at head.size() and would read sizes from wrong
    // places if the head differed.
    ASSERT_EQ(bytes.substr(0, head.size()), head);
    std::size_t at = head.size(), from = 0;
    for (const BlockShape& block : c.blocks) {
      // The sign tells the kind of block: "hello" stored has the size -5 before it, while a packed
      // block has its packed length as a positive number.
      const std::int32_t size = ReadI32(bytes, at);
      const std::string expected = c.data.substr(from, block.size);
      at += 4;
      from += block.size;
      if (block.compressed) {
        ASSERT_GT(size, 0);
        ASSERT_LT(size, static_cast<std::int32_t>(block.size));
        // Packed blocks are inflated and compared by content, so the test does not depend on the
        // exact bytes the compressor chooses.
        EXPECT_EQ(Inflate(bytes.substr(at, size)), expected);
      } else {
        ASSERT_EQ(size, -static_cast<std::int32_t>(block.size));
        EXPECT_EQ(bytes.substr(at, block.size), expected);
      }
      // The size counts the bytes in the volume for either kind, so its absolute value leads to
      // the next block.
      at += static_cast<std::size_t>(std::abs(size));
    }
    // Taking the rest of the file also proves that nothing follows the last expected block but
    // these 8 bytes.
    EXPECT_EQ(bytes.substr(at), I32(0) + I32(0));  // end of chunk, end marker
  }
}

// Both inputs at level none: every layout below follows from the sizes alone.
// The smallest volume holds the header (17), one record (16), a full block
// (4 + 16384), a chunk end (4) and a volume switch (16).
constexpr std::int64_t kSmallestVolume = 17 + 16 + 4 + 16384 + 4 + 16;

// The contents of C:\a and C:\b, and the exact bytes of the two volumes they should make.
struct SplitCase {
  const char* what;
  std::string a, b;
  std::string first, second;  // expected volumes
};

TEST_F(WriterTest, SplitsAtTheVolumeSize) {
  const std::string full = RandomBytes(16384, 3), tail = RandomBytes(100, 4);
  // The header of the first volume gives the total of both files, 16387, 16487 and 16394, wherever
  // the split falls.
  const std::int32_t total_full = 16384 + 3, total_over = 16484 + 3, total_late = 10 + 16384;
  // In the first two cases volume one is filled to exactly 16441 bytes, so nothing more fits and
  // the chunk of C:\a goes on in the next volume, empty or with the 100-byte tail. In the third,
  // 17 + 16 + 14 + 4 + 16 + 4 + 16 = 87 bytes are taken without the data of C:\b; a full block
  // adds 16388 and makes 16475, which is 34 too many. Its record therefore stays, with an empty
  // chunk, and the block moves on.
  const SplitCase cases[] = {
      {"entry complete, next record in the next volume", full, "xyz",
       Header("Title", total_full, 2) + EntryStart("C:\\a", kStamp) + StoredBlock(full) + I32(0) +
           SwitchRecord("002"),
       kChunkStart + I32(0) + EntryStart("C:\\b", kStamp) + StoredBlock("xyz") + I32(0) + I32(0)},
      {"entry data continues in the next volume", full + tail, "xyz",
       Header("Title", total_over, 2) + EntryStart("C:\\a", kStamp) + StoredBlock(full) + I32(0) +
           SwitchRecord("002"),
       kChunkStart + StoredBlock(tail) + I32(0) + EntryStart("C:\\b", kStamp) + StoredBlock("xyz") + I32(0) + I32(0)},
      {"record fits, its first block does not", tail.substr(0, 10), full,
       Header("Title", total_late, 2) + EntryStart("C:\\a", kStamp) + StoredBlock(tail.substr(0, 10)) + I32(0) +
           EntryStart("C:\\b", kStamp) + I32(0) + SwitchRecord("002"),
       kChunkStart + StoredBlock(full) + I32(0) + I32(0)},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.what);
    archive::WriteResult result = Write({{"C:\\a", c.a}, {"C:\\b", c.b}}, Options(0, kSmallestVolume));
    ASSERT_EQ(result.volumes, (std::vector<std::string>{out_, dir_ / "OUT.002"}));
    EXPECT_EQ(ReadFile(out_), c.first);
    EXPECT_EQ(ReadFile(dir_ / "OUT.002"), c.second);
    // The outer parentheses are needed: the preprocessor would otherwise split the macro's
    // arguments at the commas inside the template list and the braces.
    EXPECT_EQ((ReadBack()), (std::map<std::string, std::string>{{"C:\\a", c.a}, {"C:\\b", c.b}}));
  }
}

// One way to write the same inputs; threads should make no difference to what is read back.
struct VolumeCase {
  std::int64_t volume_size;  // 0: the smallest the writer accepts
  int level;
  int threads;
};

TEST_F(WriterTest, MultiVolumeArchivesReadBackWhole) {
  // The sizes cover the block limits: nothing, one byte, exactly one block, and files of five and
  // six blocks (70000 is 4 x 16384 + 4464, 90000 is 5 x 16384 + 8080).
  const std::vector<Input> inputs = {
      {"C:\\App\\empty.txt", ""},
      {"C:\\App\\one.txt", "1"},
      {"C:\\App\\noise.bin", RandomBytes(70000, 5)},
      {"C:\\App\\doc\\text.txt", TextBytes(90000, 6)},
      {"C:\\App\\block.bin", RandomBytes(16384, 7)},
      {"C:\\App\\tail.txt", "the end"},
  };
  // The list is turned on for each case, so its entry leads the names. Both MinimumVolumeSize and
  // the check of the order read back need it here.
  std::vector<std::string> names = {"FILE:LIST"};
  std::int64_t total = 0;
  for (const Input& input : inputs) {
    names.push_back(input.name);
    total += static_cast<std::int64_t>(input.data.size());
  }
  const VolumeCase cases[] = {{0, 0, 1}, {0, 1, 2}, {20000, 1, 1}, {33000, 0, 2}, {100000, 9, 1}};
  for (const VolumeCase& c : cases) {
    const std::int64_t volume_size =
        c.volume_size != 0 ? c.volume_size : archive::MinimumVolumeSize("Title", names);
    SCOPED_TRACE(testing::Message() << "volume size " << volume_size << ", level " << c.level);
    archive::WriteResult result = Write(inputs, Options(c.level, volume_size, true, c.threads));
    // A case that fitted into one volume would test no switch at all.
    ASSERT_GE(result.volumes.size(), 2u);
    for (std::size_t i = 0; i < result.volumes.size(); ++i) {
      SCOPED_TRACE(result.volumes[i]);
      std::string digits = std::to_string(i + 1);
      // Pads to three digits, so 2 becomes "002"; this works for numbers up to 999.
      digits.insert(0, 3 - digits.size(), '0');
      EXPECT_EQ(result.volumes[i], i == 0 ? out_ : dir_ / ("OUT." + digits));
      const std::string bytes = ReadFile(result.volumes[i]);
      EXPECT_LE(static_cast<std::int64_t>(bytes.size()), volume_size);
      // Later volumes carry no header and begin straight with a chunk, even if that chunk is
      // empty.
      if (i > 0) {
        EXPECT_EQ(bytes.substr(0, 4), kChunkStart);
      }
      std::string next = std::to_string(i + 2);
      next.insert(0, 3 - next.size(), '0');
      if (i + 1 < result.volumes.size()) {
        // A switch record with three digits is 16 bytes long. It must be the very last thing in a
        // volume that has a successor, while the last volume closes with the end marker.
        EXPECT_EQ(bytes.substr(bytes.size() - 16), SwitchRecord(next));
      } else {
        EXPECT_EQ(bytes.substr(bytes.size() - 4), I32(0));
      }
    }
    // The number after the last one: no further volume may exist beside those the result names.
    std::string beyond = std::to_string(result.volumes.size() + 1);
    beyond.insert(0, 3 - beyond.size(), '0');
    EXPECT_FALSE(Exists(dir_ / ("OUT." + beyond)));

    archive::ScanResult scan;
    std::map<std::string, std::string> data = ReadBack(&scan);
    EXPECT_EQ(scan.total_size, total);
    EXPECT_EQ(scan.second_value, static_cast<std::int32_t>(inputs.size()));
    ASSERT_EQ(scan.entries.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(scan.entries[i].name, names[i]);
    // data[...] makes an empty string for a missing key, so the empty file compares equal either
    // way. That its entry exists is shown by the names checked above.
    for (const Input& input : inputs) EXPECT_EQ(data[input.name], input.data) << input.name;
    EXPECT_EQ(scan.volumes.size(), result.volumes.size());
    // Clears the volumes so that the next case, which may make fewer, does not find one of these
    // beyond its last.
    for (const std::string& volume : result.volumes) fs_->RemoveFile(volume);
  }
}

TEST_F(WriterTest, OutputDoesNotDependOnTheNumberOfThreads) {
  // More blocks than one batch of work, mixed kinds, over several volumes,
  // and runs of small and empty files, many records to a batch.
  std::vector<Input> inputs = {
      {"C:\\App\\text.txt", TextBytes(3000000, 8)},
      {"C:\\App\\noise.bin", RandomBytes(1500000, 9)},
      {"C:\\App\\small.txt", "small"},
  };
  for (int i = 0; i < 300; ++i)
    inputs.insert(inputs.begin() + 1, {"C:\\App\\s\\" + std::to_string(i), std::string(i % 3, 'x')});
  // Made once and shared, so that each run reads the very same source files.
  const std::vector<archive::WriterEntry> entries = Entries(inputs);
  auto write = [&](int threads) {
    // A separate output name for each thread count keeps the runs from replacing each other's
    // volumes.
    std::string out = dir_ / ("j" + std::to_string(threads) + ".pak");
    archive::WriteResult result = archive::WriteArchive(*fs_, out, entries, Options(1, 1000000, true, threads));
    std::vector<std::string> volumes;
    for (const std::string& path : result.volumes) volumes.push_back(ReadFile(path));
    return volumes;
  };
  const std::vector<std::string> one = write(1);
  // Makes sure the comparison covers volume switches and not one long volume.
  ASSERT_GE(one.size(), 3u);
  // Compared inside EXPECT_TRUE so that a mismatch prints the number of threads and not megabytes
  // of volume data.
  for (int threads : {2, 3}) EXPECT_TRUE(write(threads) == one) << threads << " threads";
}

// A title and entry names, from which the smallest volume size follows.
struct MinimumCase {
  std::string title;
  std::vector<std::string> names;
};

// Tries both sides of the limit: one byte below MinimumVolumeSize must throw, and the minimum
// itself must work without a volume growing beyond it.
TEST_F(WriterTest, TooSmallVolumeIsRefusedAndNothingIsLeft) {
  const MinimumCase cases[] = {
      {"", {"C:\\a", "C:\\b"}},
      {std::string(300, 'T'), {"C:\\a", "C:\\b"}},          // the first volume decides
      {"", {"C:\\a", "C:\\" + std::string(200, 'b')}},      // a later volume decides
  };
  for (const MinimumCase& c : cases) {
    SCOPED_TRACE(c.title.size());
    std::vector<Input> inputs;
    // 20000 bytes are more than a block, so each file has a full block of 16384 that must find
    // room.
    for (const std::string& name : c.names) inputs.push_back({name, RandomBytes(20000, 10)});
    const std::vector<archive::WriterEntry> entries = Entries(inputs);
    const std::int64_t minimum = archive::MinimumVolumeSize(c.title, c.names);
    archive::WriterOptions options = Options(0, minimum - 1);
    options.title = c.title;
    EXPECT_THROW(archive::WriteArchive(*fs_, out_, entries, options), archive::WriteError);
    // The sources lie in "in" and don't show up at the top, so an empty list means no volume or
    // temporary file was left there.
    EXPECT_EQ(FilesIn(dir_.Path()), std::vector<std::string>{});

    options.volume_size = minimum;
    archive::WriteResult result = archive::WriteArchive(*fs_, out_, entries, options);
    for (const std::string& volume : result.volumes)
      EXPECT_LE(static_cast<std::int64_t>(ReadFile(volume).size()), minimum) << volume;
    // The next case expects the top of the directory to be empty after its refusal, so these
    // volumes have to go.
    for (const std::string& volume : result.volumes) fs_->RemoveFile(volume);
  }
}

TEST_F(WriterTest, RefusesMoreThanAnInt32OfData) {
  // Sizes as chosen; the files need not exist, since the sum is checked first.
  const std::vector<archive::WriterEntry> over = {{"C:\\a", dir_ / "in/none", kStamp, 0x40000000},
                                                  {"C:\\b", dir_ / "in/none", kStamp, 0x40000000}};
  // Twice 0x40000000 is 0x80000000, one more than an int32 can hold.
  EXPECT_THROW(archive::WriteArchive(*fs_, out_, over, Options(1)), archive::WriteError);
  EXPECT_EQ(FilesIn(dir_.Path()), std::vector<std::string>{});

  // The largest total passes that check, and then fails on the missing source.
  const std::vector<archive::WriterEntry> largest = {{"C:\\a", dir_ / "in/none", kStamp, 0x7FFFFFFF}};
  // The different exception tells the two checks apart: an IoError means the sum was accepted and
  // the writer got as far as the source file.
  EXPECT_THROW(archive::WriteArchive(*fs_, out_, largest, Options(1)), host::IoError);
  EXPECT_EQ(FilesIn(dir_.Path()), std::vector<std::string>{});
}

TEST_F(WriterTest, FailedWriteEndsTheArchiveWithItsError) {
  // The device is full after 100000 bytes: the writer thread's first flush
  // fails while the reader is far ahead, and the error must come back
  // instead of a wait that never ends.
  const std::vector<archive::WriterEntry> entries = Entries({{"C:\\big.bin", RandomBytes(300 * 16384, 12)}});
  // Wraps the native file system, so files really reach the scratch directory until the limit is
  // hit. The noise does not shrink at level 1, so nearly 5 million bytes head for a device that
  // takes 100000.
  backup_test::TrackingFileSystem full(host::MakeNativeFileSystem());
  full.write_limit = 100000;
  for (int threads : {1, 2}) {
    SCOPED_TRACE(threads);
    EXPECT_THROW(archive::WriteArchive(full, out_, entries, Options(1, 0, true, threads)), host::IoError);
    EXPECT_EQ(FilesIn(dir_.Path()), std::vector<std::string>{});
    // Source and output must both have been closed on the way out of the failed call.
    EXPECT_EQ(full.open_files, 0);
  }
}

// A create that fails leaves the archive that was there as it was, all of
// its volumes; one that succeeds replaces the name, never writing into the
// file: a second name of the old archive keeps the old bytes. A link at the
// output's name is refused, not written through.
TEST_F(WriterTest, OutputIsReplacedOnlyWhenWholeAndNeverWrittenThrough) {
  // At 20000 bytes a volume has room for one full block but not two, so the blocks of 16384, 16384
  // and 7232 bytes end up in three volumes.
  Write({{"C:\\old.txt", RandomBytes(40000, 3)}}, Options(0, 20000));
  // Takes the names as well as the bytes, so a comparison also notices a file that was added or
  // removed.
  auto volumes = [&] {
    std::map<std::string, std::string> bytes;
    for (const std::string& name : FilesIn(dir_.Path())) bytes[name] = ReadFile(dir_ / name);
    return bytes;
  };
  const std::map<std::string, std::string> old_volumes = volumes();
  ASSERT_EQ(old_volumes.size(), 3u);
  const std::string old_first = ReadFile(out_);
  std::vector<archive::WriterEntry> changed =
      Entries({{"C:\\big.bin", RandomBytes(300 * 16384, 11)}, {"C:\\changed.txt", "0123456789"}});
  // Claims 11 bytes for a file of 10. It comes after the big file, so the failure strikes late,
  // when several new volumes have been filled.
  changed.back().size += 1;
  EXPECT_THROW(archive::WriteArchive(*fs_, out_, changed, Options(0, 1000000)), archive::WriteError);
  EXPECT_EQ(volumes(), old_volumes);

#ifndef _WIN32
  // The second name lies in "in", away from the volumes. Both names share one file, so writing
  // into the old file would show through this one.
  ASSERT_EQ(link(out_.c_str(), (dir_ / "in/second-name").c_str()), 0);
  Write({{"C:\\new.txt", "new"}}, Options(0));
  EXPECT_EQ(ReadFile(dir_ / "in/second-name"), old_first);
  EXPECT_EQ(ReadBack(), (std::map<std::string, std::string>{{"C:\\new.txt", "new"}}));

  WriteFile(dir_ / "elsewhere.txt", "elsewhere");
  // The name has to be free first, since symlink fails on one that exists.
  unlink(out_.c_str());
  ASSERT_EQ(symlink((dir_ / "elsewhere.txt").c_str(), out_.c_str()), 0);
  EXPECT_THROW(Write({{"C:\\new.txt", "new"}}, Options(0)), host::LinkError);
  // LinkError alone would not prove that the target was spared, so its contents are checked too.
  EXPECT_EQ(ReadFile(dir_ / "elsewhere.txt"), "elsewhere");
#endif
}

TEST_F(WriterTest, SourceThatChangedSizeFailsAndRemovesEveryVolume) {
  // Far more than one batch of blocks before the changed file, so that
  // several volumes are already written when it fails.
  for (std::int64_t error : {-1, +1}) {
    SCOPED_TRACE(error < 0 ? "became shorter" : "became longer");
    std::vector<archive::WriterEntry> entries =
        Entries({{"C:\\big.bin", RandomBytes(300 * 16384, 11)}, {"C:\\changed.txt", "0123456789"}});
    // An error of -1 records 11 bytes for the 10 on disk, as if the file had become shorter since
    // it was listed; +1 records 9, as if it had grown.
    entries.back().size -= error;
    EXPECT_THROW(archive::WriteArchive(*fs_, out_, entries, Options(0, 1000000)), archive::WriteError);
    // No earlier archive exists here, so cleaning up must leave nothing at all, including the
    // volumes filled from the big file.
    EXPECT_EQ(FilesIn(dir_.Path()), std::vector<std::string>{});
  }
}

}  // namespace
