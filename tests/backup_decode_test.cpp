// DecodeChunk on its own: one chunk from an in-memory volume into an
// in-memory target, with the progress it reports and the messages it lets
// through.
#include <gtest/gtest.h>

#include <climits>

#include "tests/backup_support.h"
#include "tests/test_support.h"

namespace {

using backup_test::MemoryStream;
using backup_test::ScriptedServices;
using backup_test::TestBackup;
using test_support::I32;
using test_support::kChunkStart;
using test_support::PackedBlock;
using test_support::StoredBlock;

// A size field of zero ends a chunk; a positive size announces a compressed block, a negative one
// a stored block.
const std::string kEnd = I32(0);

// A zlib stream of exactly 16384 bytes: one stored deflate block holds
// 16384 - 11 bytes (2 header, 5 block header, 4 Adler-32).
std::string FullPackedStream(const std::string& data) { return test_support::Deflate(data, 0); }

// Wires a component to scripted services and checks the sender and file name of every progress
// call, so that tests need compare only the percentages.
class DecodeFixture {
 public:
  DecodeFixture() : fs_(host::MakeNativeFileSystem()), services_(*fs_), backup_(nullptr) {
    backup_.SetServices(&services_);
    backup_.OnProgress = [this](setup::TComponent* sender, const std::string& file, setup::TPercentage percent,
                                bool& go_on) {
      EXPECT_EQ(sender, &backup_);
      EXPECT_EQ(file, "target");
      percents.push_back(percent);
      // The percentage is stored before the count is compared, so a value of 1 stops at the first
      // call and 0 stops at none.
      if (stop_at_progress && percents.size() == static_cast<std::size_t>(stop_at_progress)) go_on = false;
    };
  }

  // Order matters: services_ is built from *fs_, and backup_ is handed a pointer to services_.
  std::unique_ptr<host::FileSystem> fs_;
  ScriptedServices services_;
  TestBackup backup_;
  std::vector<int> percents;
  int stop_at_progress = 0;  // clears Continue at this progress call (from 1)
};

// ------------------------------------------------------- chunks restored

struct DecodeCase {
  std::string name;
  std::string chunk;  // signature, blocks and end field
  // Both go to Prepare; the expected percentages follow from done_before plus the bytes written,
  // over total.
  std::int32_t total, done_before;
  std::string written;
  std::int32_t error;
  std::vector<int> percents;
  // One per size field handled, the end field included, so a chunk stopped by an error counts one
  // fewer.
  int messages;
  std::size_t stops_at;  // Source position on return
};
// GoogleTest finds this by its name and prints the case by it instead of dumping the struct's
// bytes.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

std::vector<DecodeCase> DecodeCases() {
  std::vector<DecodeCase> cases;
  const std::string five = "hello";
  // The end field alone still reports: 5 of 10 is 50 %. The position is 4 signature bytes plus 4
  // for the end field.
  cases.push_back({"EmptyChunk", kChunkStart + kEnd, 10, 5, "", 0, {50}, 1, 8});
  // 4 signature + 4 size + 5 data + 4 end field = 17. The second 50 comes from the end field,
  // which adds no bytes.
  cases.push_back({"FiveStoredBytes", kChunkStart + StoredBlock(five) + kEnd, 10, 0, five, 0, {50, 50}, 2, 17});

  const std::string full = test_support::RandomBytes(16384, 1);
  std::string chunk = kChunkStart + StoredBlock(full) + kEnd;
  cases.push_back({"StoredBlockOf16384", chunk, 32768, 0, full, 0, {50, 50}, 2, chunk.size()});

  // 16373 bytes of data grow to a stream of exactly 16384, the largest block accepted.
  const std::string raw = test_support::RandomBytes(16384 - 11, 2);
  const std::string stream = FullPackedStream(raw);
  chunk = kChunkStart + PackedBlock(stream) + kEnd;
  cases.push_back({"CompressedBlockOf16384", chunk, 2 * 16373, 0, raw, 0, {50, 50}, 2, chunk.size()});

  const std::string text = test_support::TextBytes(10000, 3), rest = test_support::RandomBytes(6000, 4);
  chunk = kChunkStart + PackedBlock(test_support::Deflate(text)) + StoredBlock(rest) + kEnd;
  // 10000 of 16000 is 62.5 %, cut to 62; the stored block brings it to 100 and the end field
  // repeats that.
  cases.push_back({"CompressedThenStored", chunk, 16000, 0, text + rest, 0, {62, 100, 100}, 3, chunk.size()});

  // The Adler-32 trailer is checked last: every byte comes out before the error.
  const std::string checked = test_support::TextBytes(3000, 5);
  std::string damaged = test_support::Deflate(checked);
  // Damages the last checksum byte alone, so inflating itself succeeds and yields all 3000 bytes.
  damaged.back() = static_cast<char>(damaged.back() ^ 0x55);
  std::string first = kChunkStart + PackedBlock(damaged);
  // 3000 of 6000 gives the single 50. The source must stop right behind the bad block, before the
  // size field of the next one.
  cases.push_back({"BadAdler32StopsAfterItsBlock", first + StoredBlock("never") + kEnd, 6000, 0, checked, 6, {50}, 1,
                   first.size()});

  first = kChunkStart + PackedBlock("not a zlib stream");
  // Even a block that yields nothing gets its progress call, here with 0 %.
  cases.push_back({"NotZlibData", first + kEnd, 100, 0, "", 6, {0}, 1, first.size()});

  // Only a stream that ends within 16384 bytes, checksum and all, is good;
  // what came out before the fault is written all the same. A stored
  // deflate block passes its bytes through as they arrive.
  const std::string whole = test_support::TextBytes(1000, 6);
  // Keeps the 2-byte zlib header, the 5-byte block header and 600 data bytes: 600 of 1200 is the
  // expected 50 %.
  const std::string cut = test_support::Deflate(whole, 0).substr(0, 2 + 5 + 600);
  first = kChunkStart + PackedBlock(cut);
  cases.push_back({"IncompleteStreamIsACompressionError", first + StoredBlock("never") + kEnd, 1200, 0,
                   whole.substr(0, 600), 6, {50}, 1, first.size()});

  // 20000 equal bytes pack far below the block limit, so the size field is fine and the fault
  // shows while inflating.
  first = kChunkStart + PackedBlock(test_support::Deflate(std::string(20000, 'z')));
  cases.push_back({"InflatingPast16384IsACompressionError", first + kEnd, 32768, 0, std::string(16384, 'z'), 6, {50},
                   1, first.size()});

  // zlib asks for the dictionary before it gives out any data, so nothing is written.
  first = kChunkStart + PackedBlock(test_support::DeflateWithDictionary("dictionary text", "dictionary text, twice"));
  cases.push_back({"PresetDictionaryIsACompressionError", first + kEnd, 100, 0, "", 6, {0}, 1, first.size()});

  const std::string tail = test_support::TextBytes(500, 7);
  // The two extra bytes count in the block's size field, so the source still ends up at the
  // chunk's end.
  chunk = kChunkStart + PackedBlock(test_support::Deflate(tail) + "xy") + kEnd;
  cases.push_back({"BytesAfterTheStreamsEndAreIgnored", chunk, 1000, 0, tail, 0, {50, 50}, 2, chunk.size()});
  return cases;
}

class DecodeChunkWrites : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeChunkWrites, DataProgressAndPosition) {
  const DecodeCase& c = GetParam();
  ASSERT_LE(c.chunk.size(), 2u * 16384 + 64) << "case is built as intended";
  DecodeFixture f;
  f.backup_.Prepare(c.total, c.done_before);
  // The tail makes a read past the chunk visible in the position.
  MemoryStream source(c.chunk + "TAIL"), target;

  f.backup_.DecodeChunk(source, &target, true);

  EXPECT_EQ(target.Bytes(), c.written);
  EXPECT_EQ(f.backup_.ErrorCode(), c.error);
  EXPECT_EQ(f.backup_.Continuing(), c.error == 0);
  EXPECT_EQ(f.percents, c.percents);
  EXPECT_EQ(f.services_.messages_processed, c.messages);
  EXPECT_EQ(static_cast<std::size_t>(source.Position()), c.stops_at);
  // Bytes written before an error count as done too.
  EXPECT_EQ(f.backup_.DoneSize(), c.done_before + static_cast<std::int32_t>(c.written.size()));
}

INSTANTIATE_TEST_SUITE_P(Chunks, DecodeChunkWrites, ::testing::ValuesIn(DecodeCases()),
                         [](const auto& info) { return info.param.name; });

// Guards the arithmetic above: if deflate split the data into two stored blocks, the stream would
// be 5 bytes longer and miss the limit.
TEST(DecodeChunk, ExactSizeCompressedStreamIsBuiltRight) {
  EXPECT_EQ(FullPackedStream(std::string(16384 - 11, 'x')).size(), 16384u);
}

// --------------------------------------------------- chunks refused

struct RefusedCase {
  std::string name;
  std::string bytes;
  bool do_restore;
  bool archive_error;      // EBackupError, else a read error (host::IoError)
  // 4 means the signature was refused, 8 that a size field was; the other values are where the
  // bytes ran out.
  std::size_t bytes_read;  // what DecodeChunk took from the source before giving up
  std::string written = std::string();
};
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

std::vector<RefusedCase> RefusedCases() {
  const std::string big(16385, 'b');
  // Strings with a zero byte are built with an explicit length, or they would end at that byte.
  // INT32_MIN is tried because its negation does not fit 32 bits. In the last row the block is
  // complete, so "abc" is written before the missing end field is noticed.
  return {
      {"FourthSignatureByteNotZero", "EC2x" + kEnd, true, true, 4},
      {"OtherSignature", std::string("EC3\0", 4) + kEnd, true, true, 4},
      {"LowerCaseSignature", std::string("ec2\0", 4) + kEnd, true, true, 4},
      {"ShortSignatureText", std::string("EC\0\0", 4) + kEnd, true, true, 4},
      {"CompressedBlockOver16384", kChunkStart + I32(16385) + big + kEnd, true, true, 8},
      {"StoredBlockOver16384", kChunkStart + I32(-16385) + big + kEnd, true, true, 8},
      {"SmallestInt32Size", kChunkStart + I32(INT32_MIN) + big + kEnd, true, true, 8},
      {"OversizeBlockPassedOver", kChunkStart + I32(-16385) + big + kEnd, false, true, 8},
      {"EndsInsideSignature", "EC2", true, false, 3},
      {"EndsInsideBlockSize", kChunkStart + std::string("\x05\x00", 2), true, false, 6},
      {"EndsInsideBlock", kChunkStart + I32(-10) + "abc", true, false, 11},
      {"EndsWithoutEndField", kChunkStart + StoredBlock("abc"), true, false, 11, "abc"},
  };
}

class DecodeChunkRefuses : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(DecodeChunkRefuses, WithAnExceptionAndNothingWritten) {
  const RefusedCase& c = GetParam();
  DecodeFixture f;
  f.backup_.Prepare(100, 0);
  MemoryStream source(c.bytes), target;
  // Passing over works without a target, so none is given.
  MemoryStream* to = c.do_restore ? &target : nullptr;
  if (c.archive_error) {
    try {
      f.backup_.DecodeChunk(source, to, c.do_restore);
      ADD_FAILURE() << "no exception";
    } catch (const setup::EBackupError& error) {
      // The text is compared for signature faults alone; for oversize blocks the exception's type
      // is enough.
      if (c.bytes_read == 4) {
        EXPECT_STREQ(error.what(), "Invalid archive type");
      }
    }
  } else {
    EXPECT_THROW(f.backup_.DecodeChunk(source, to, c.do_restore), host::IoError);
  }
  EXPECT_EQ(source.bytes_read, c.bytes_read);
  EXPECT_EQ(target.Bytes(), c.written);
  // A refusal travels as an exception and leaves no code behind, unlike a compression error, which
  // is recorded as 6.
  EXPECT_EQ(f.backup_.ErrorCode(), 0);
}

INSTANTIATE_TEST_SUITE_P(Chunks, DecodeChunkRefuses, ::testing::ValuesIn(RefusedCases()),
                         [](const auto& info) { return info.param.name; });

// ------------------------------------------- passing over, cancelling

TEST(DecodeChunk, PassingOverReadsNoDataReportsNoProgressButServicesMessages) {
  DecodeFixture f;
  f.backup_.Prepare(100, 7);
  std::string chunk = kChunkStart + StoredBlock(std::string(1000, 's')) + PackedBlock(std::string(500, 'g')) + kEnd;
  MemoryStream source(chunk + "TAIL");

  f.backup_.DecodeChunk(source, nullptr, false);

  // The 1500 data bytes are skipped by moving the position, so they do not show in this count.
  EXPECT_EQ(source.bytes_read, 4u + 3 * 4);  // signature and the three size fields
  EXPECT_EQ(static_cast<std::size_t>(source.Position()), chunk.size());
  EXPECT_EQ(f.services_.messages_processed, 3);
  EXPECT_TRUE(f.percents.empty());
  EXPECT_EQ(f.backup_.DoneSize(), 7);
  EXPECT_EQ(f.backup_.ErrorCode(), 0);  // the garbage "compressed" block is never inflated
}

TEST(DecodeChunk, ClearingContinueStopsBeforeTheNextBlock) {
  DecodeFixture f;
  f.stop_at_progress = 1;
  // A total of 9 makes each three-byte block a third: 33 % after the first.
  f.backup_.Prepare(9, 0);
  std::string first = kChunkStart + StoredBlock("aaa");
  MemoryStream source(first + StoredBlock("bbb") + StoredBlock("ccc") + kEnd), target;

  f.backup_.DecodeChunk(source, &target, true);

  EXPECT_EQ(target.Bytes(), "aaa");
  EXPECT_EQ(f.percents, std::vector<int>{33});
  EXPECT_EQ(f.services_.messages_processed, 1);
  // Not even the second block's size field has been read.
  EXPECT_EQ(static_cast<std::size_t>(source.Position()), first.size());
  EXPECT_FALSE(f.backup_.Continuing());
  // A cancel shows as Continue cleared with the code still 0, which sets it apart from an error.
  EXPECT_EQ(f.backup_.ErrorCode(), 0);
}

TEST(DecodeChunk, MessagesAreProcessedBeforeEachProgressReport) {
  DecodeFixture f;
  std::vector<int> seen;
  // Replaces the fixture's handler, so percents stays empty in this test.
  f.backup_.OnProgress = [&](setup::TComponent*, const std::string&, setup::TPercentage, bool&) {
    seen.push_back(f.services_.messages_processed);
  };
  f.backup_.Prepare(100, 0);
  MemoryStream source(kChunkStart + StoredBlock("a") + StoredBlock("b") + kEnd), target;
  f.backup_.DecodeChunk(source, &target, true);
  // Two blocks and the end field; were the order reversed, the list would read 0, 1, 2.
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
}

// ------------------------------------------------------------ percentage

struct PercentCase {
  const char* name;
  std::int32_t total, done;
  int percent;
};
void PrintTo(const PercentCase& c, std::ostream* os) { *os << c.name; }

class Percentage : public ::testing::TestWithParam<PercentCase> {};

// The end field of an empty chunk reports the percentage as it stands.
TEST_P(Percentage, OfDoneOverTotal) {
  const PercentCase& c = GetParam();
  DecodeFixture f;
  f.backup_.Prepare(c.total, c.done);
  MemoryStream source(kChunkStart + kEnd), target;
  f.backup_.DecodeChunk(source, &target, true);
  EXPECT_EQ(f.percents, std::vector<int>{c.percent});
}

// 999 of 1000 is 99.9 % and is cut, not rounded. 150000000 * 100 needs more than 32 bits. A total
// of zero or below gives 100 without dividing by it.
INSTANTIATE_TEST_SUITE_P(DecodeChunk, Percentage,
                         ::testing::Values(PercentCase{"Truncated", 1000, 999, 99},
                                           PercentCase{"ProductBeyond32Bits", 300000000, 150000000, 50},
                                           PercentCase{"LargestSizes", INT32_MAX, INT32_MAX - 1, 99},
                                           PercentCase{"NothingDoneYet", 1000, 0, 0},
                                           PercentCase{"ZeroTotal", 0, 0, 100},
                                           PercentCase{"NegativeTotal", -5, 3, 100}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
