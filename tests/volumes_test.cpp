// The volume chain's rules: switch records, volume names, the walk that
// refuses to go round, one block's inflation; and the restore's decisions.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <iterator>

#include "archive/format.h"
#include "archive/restore_rules.h"
#include "archive/volumes.h"
#include "tests/test_support.h"

namespace {

struct SwitchCase {
  std::string name;
  bool is_switch;
  std::string digits, disk;
  bool numbered;
};

TEST(Volumes, SwitchRecordsTakenApart) {
  const SwitchCase cases[] = {
      {"NEXT:DISK002", true, "002", "2", true},
      {"NEXT:DISK010", true, "010", "10", true},
      {"NEXT:DISK999", true, "999", "999", true},
      {"NEXT:DISK000", true, "000", "", true},
      {"NEXT:DISK0021", true, "002", "2", true},  // characters 10 to 12 only
      {"NEXT:DISK", true, "", "", false},
      {"NEXT:DISK1", true, "1", "1", false},
      {"NEXT:DISKab3", true, "ab3", "ab3", false},
      {"NEXT:DIS", false, "", "", false},
      {"next:disk002", false, "", "", false},
      {"C:\\NEXT:DISK002", false, "", "", false},
  };
  for (const SwitchCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<archive::VolumeSwitch> parsed = archive::ParseVolumeSwitch(c.name);
    ASSERT_EQ(parsed.has_value(), c.is_switch);
    if (!parsed) continue;
    EXPECT_EQ(parsed->digits, c.digits);
    EXPECT_EQ(parsed->disk, c.disk);
    EXPECT_EQ(parsed->IsNumbered(), c.numbered);
  }
}

TEST(Volumes, Names) {
  EXPECT_EQ(archive::VolumeDigits(2), "002");
  EXPECT_EQ(archive::VolumeDigits(10), "010");
  EXPECT_EQ(archive::VolumeDigits(999), "999");
  EXPECT_EQ(archive::VolumePath("C:\\Disk\\Setup.pak", 2), "C:\\Disk\\Setup.002");
  EXPECT_EQ(archive::VolumePath("dir.v1/archive", 12), "dir.v1/archive.012");
  EXPECT_EQ(archive::NextVolumePath("Setup.002", "003"), "Setup.003");
  for (const char* name : {"Setup.002", "a/b.999", "x.000"}) EXPECT_TRUE(archive::HasVolumeExtension(name)) << name;
  for (const char* name : {"Setup.pak", "Setup.02", "Setup.0021", "Setup.a02", "002", ".02"})
    EXPECT_FALSE(archive::HasVolumeExtension(name)) << name;

  // Every name a switch record can lead to from Setup.pak: "." and up to
  // three characters in place of the extension.
  for (const char* name : {"Setup.pak", "SETUP.PAK", "Setup.002", "Setup.02", "Setup.2", "Setup.", "setup.Abc"})
    EXPECT_TRUE(archive::IsVolumeNameOf(name, "Setup.pak")) << name;
  for (const char* name : {"Setup", "Setup.0002", "Setup.pak.log", "Setupx.002", "etup.002", "Setup_002", ""})
    EXPECT_FALSE(archive::IsVolumeNameOf(name, "Setup.pak")) << name;
  EXPECT_TRUE(archive::IsVolumeNameOf("Disk", "Disk"));
  EXPECT_TRUE(archive::IsVolumeNameOf("Disk.002", "Disk"));
  EXPECT_TRUE(archive::IsVolumeNameOf("a.b.002", "a.b.pak"));
  EXPECT_FALSE(archive::IsVolumeNameOf("a.002", "a.b.pak"));
}

class Chain : public ::testing::Test {
 protected:
  std::string File(const std::string& name) { return test_support::WriteFile(dir_ / name, name); }

  test_support::TempDir dir_;
  std::unique_ptr<host::FileSystem> fs_ = host::MakeNativeFileSystem();
  archive::VolumeChain chain_{*fs_};
};

TEST_F(Chain, RefusesAVolumeItWasInBeforeByWhateverName) {
  chain_.Enter(File("Setup.pak"));
  chain_.Enter(File("Setup.002"));
  EXPECT_THROW(chain_.Enter(dir_ / "Setup.002"), archive::ChainError);
  EXPECT_THROW(chain_.Enter(dir_.Path() + "/./Setup.pak"), archive::ChainError);
#ifndef _WIN32
  std::filesystem::create_symlink(dir_ / "Setup.pak", dir_ / "link.003");
  EXPECT_THROW(chain_.Enter(dir_ / "link.003"), archive::ChainError);
  std::filesystem::create_hard_link(dir_ / "Setup.002", dir_ / "hard.004");
  EXPECT_THROW(chain_.Enter(dir_ / "hard.004"), archive::ChainError);
#endif
  chain_.Enter(File("Setup.005"));
  EXPECT_EQ(chain_.Count(), 3);
  EXPECT_TRUE(chain_.Holds(*fs_->Identity(dir_ / "Setup.005")));
  EXPECT_FALSE(chain_.Holds(*fs_->Identity(File("other.txt"))));
}

TEST_F(Chain, StopsAfter999Volumes) {
  for (int i = 1; i <= archive::kMaxVolumes; ++i) ASSERT_NO_THROW(chain_.Enter(File(std::to_string(i)))) << i;
  try {
    chain_.Enter(File("1000"));
    ADD_FAILURE() << "a 1000th volume was taken";
  } catch (const archive::ChainError& error) {
    EXPECT_NE(std::string(error.what()).find("999"), std::string::npos) << error.what();
  }
}

// The block's stream counts only when it ends, with its checksum, within
// 16384 bytes; whatever came out before the stop is there all the same.
TEST(Volumes, InflateBlock) {
  const std::string text = test_support::TextBytes(5000, 1);
  const std::string good = test_support::Deflate(text);
  std::string bad_sum = good;
  bad_sum.back() = static_cast<char>(bad_sum.back() ^ 1);
  struct Case {
    const char* name;
    std::string block;
    bool complete, trailing;
    std::size_t produced;
  };
  const Case cases[] = {
      {"Good", good, true, false, text.size()},
      {"TrailingBytes", good + "xyz", true, true, text.size()},
      {"BadChecksum", bad_sum, false, false, text.size()},
      {"Truncated", good.substr(0, good.size() - 4), false, false, text.size()},
      {"Oversize", test_support::Deflate(std::string(16385, 'q')), false, false, archive::kBlockSize},
      {"Exactly16384", test_support::Deflate(std::string(16384, 'q')), true, false, archive::kBlockSize},
      {"NotZlib", "plain text", false, false, 0},
      {"Empty", "", false, false, 0},
  };
  unsigned char out[archive::kBlockSize];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    archive::InflatedBlock block =
        archive::InflateBlock(reinterpret_cast<const unsigned char*>(c.block.data()), c.block.size(), out);
    EXPECT_EQ(block.complete, c.complete);
    EXPECT_EQ(block.trailing, c.trailing);
    EXPECT_EQ(block.produced, c.produced);
  }
}

// A deflate stream's bits, least significant first, as a decoder reads them.
class BitWriter {
 public:
  void Bits(unsigned value, int count) {
    for (int i = 0; i < count; ++i) Bit((value >> i) & 1);
  }
  // Bits written as they stand, first character first ("10": a 1, then a
  // 0): how a Huffman code goes out, its most significant bit first.
  void Code(const std::string& bits) {
    for (char c : bits) Bit(c == '1' ? 1 : 0);
  }
  // The bytes so far, the last one padded with zeros.
  const std::string& Bytes() const { return bytes_; }

 private:
  void Bit(unsigned bit) {
    if (used_ == 0) bytes_ += '\0';
    bytes_.back() = static_cast<char>(bytes_.back() | (bit << used_));
    used_ = (used_ + 1) % 8;
  }
  std::string bytes_;
  int used_ = 0;
};

// A zlib stream of one final block with a dynamic header: literal/length
// and distance code lengths (0 or 1 or 2 each), then the body's bits as
// they stand, and the Adler-32 of `output`, the bytes the body stands for,
// so that nothing but the header can be at fault.
std::string DynamicBlockStream(const std::vector<int>& literals, const std::vector<int>& distances,
                               const std::string& body, const std::string& output) {
  // The code-length code: 1 is "0", 2 is "10", 0 is "110", a run of 11 to
  // 138 zeros (symbol 18) is "111"; lengths 1, 2, 3, 3: a complete code.
  // Sent in the order 16 17 18 0 8 7 9 6 10 5 11 4 12 3 13 2 14 1 15, up
  // to symbol 1 at the 18th place.
  const int sent[18] = {0, 0, 3, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1};
  BitWriter bits;
  bits.Bits(1, 1);  // final
  bits.Bits(2, 2);  // dynamic
  bits.Bits(static_cast<unsigned>(literals.size() - 257), 5);
  bits.Bits(static_cast<unsigned>(distances.size() - 1), 5);
  bits.Bits(18 - 4, 4);
  for (int length : sent) bits.Bits(static_cast<unsigned>(length), 3);
  std::vector<int> all = literals;
  all.insert(all.end(), distances.begin(), distances.end());
  for (std::size_t at = 0; at < all.size();) {
    std::size_t run = 0;
    while (at + run < all.size() && all[at + run] == 0 && run < 138) ++run;
    if (run >= 11) {
      bits.Code("111");
      bits.Bits(static_cast<unsigned>(run - 11), 7);
      at += run;
      continue;
    }
    const char* const kCodes[] = {"110", "0", "10"};
    bits.Code(kCodes[all[at++]]);
  }
  bits.Code(body);
  uLong sum = adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(output.data()),
                      static_cast<uInt>(output.size()));
  std::string stream = std::string("\x78\x01", 2) + bits.Bytes();
  for (int shift = 24; shift >= 0; shift -= 8) stream += static_cast<char>((sum >> shift) & 0xFF);
  return stream;
}

// The fast decoder's results are zlib's, byte for byte and code for code,
// for sound blocks and for every way a block can be broken.
TEST(Volumes, InflateBlockGivesExactlyWhatZlibGives) {
  const std::string text = test_support::TextBytes(9000, 3);
  const std::string random = test_support::RandomBytes(4000, 4);
  std::vector<std::pair<std::string, std::string>> blocks = {
      {"Text", test_support::Deflate(text)},
      {"TextFastest", test_support::Deflate(text, 1)},
      {"Stored", test_support::Deflate(random, 0)},
      {"Random", test_support::Deflate(random)},
      {"Exactly16384", test_support::Deflate(std::string(16384, 'q'))},
      {"Oversize", test_support::Deflate(std::string(16385, 'q'))},
      {"FarOversize", test_support::Deflate(std::string(100000, 'q'))},
      {"Dictionary", test_support::DeflateWithDictionary("some words", "some words, some more words")},
      {"TrailingBytes", test_support::Deflate(text) + "tail"},
      {"EmptyStream", test_support::Deflate("")},
      {"NoBytes", ""},
      {"NotZlib", "plain text, not compressed"},
      {"WindowTooLarge", std::string("\x88\x1c", 2) + test_support::Deflate(text).substr(2)},
  };
  // Streams that a lenient decoder takes and zlib refuses.
  const std::pair<const char*, const char*> lenient[] = {
      {"FixedCodeLengthSymbol286", "78dacbc600dacbc678001feb73d4"},
      {"Hlit287", "789cf5e03109000000c02064b57f09a32002490124"},
      {"Hdist31", "789c05fe3109000000c02064b57f09a32002490124"},
      {"RepeatPastTheTable", "789c05e0210900000000206cf5ff09072002490124"},
      {"OneDistanceCodeSentAsOne", "789c0de03109000000c020645dff12d31c03ce0185"},
      {"NoDistanceCodeButAMatch", "789c0de03109000000c020645dff12931803ce0185"},
      {"OnlyEndOfBlockSentAsOne", "789c05e03109000000c020f46f2d0100000001"},
  };
  for (const auto& [name, hex] : lenient) {
    std::string bytes;
    for (std::size_t i = 0; hex[i] != 0 && hex[i + 1] != 0; i += 2)
      bytes += static_cast<char>(std::stoi(std::string(hex + i, 2), nullptr, 16));
    blocks.push_back({name, bytes});
  }
  // Headers built bit by bit, each with a sound body and checksum. zlib
  // refuses the last two, where the fast decoder would make something of
  // them.
  std::vector<std::string> zlib_refuses;
  for (std::size_t count : {286u, 287u}) {
    // 'A' is "0", end-of-block "10", the last literal/length symbol "11":
    // complete codes. The body is 'A' and the end of the block. 287 codes
    // are one more than zlib takes.
    std::vector<int> literals(count, 0);
    literals['A'] = 1;
    literals[256] = 2;
    literals[count - 1] = 2;
    blocks.push_back({"LiteralCodes" + std::to_string(count), DynamicBlockStream(literals, {1, 1}, "010", "A")});
  }
  zlib_refuses.push_back("LiteralCodes287");
  {
    // End-of-block is the only literal/length code, one bit long, an
    // incomplete code: "0" leads to it and "1", the body, to nothing.
    std::vector<int> literals(257, 0);
    literals[256] = 1;
    blocks.push_back({"OnlyEndOfBlockIncomplete", DynamicBlockStream(literals, {1, 1}, "1", "")});
    zlib_refuses.push_back("OnlyEndOfBlockIncomplete");
  }
  const std::string sound = test_support::Deflate(text);
  for (std::size_t cut : {1u, 2u, 3u, 10u, 100u, 1000u}) blocks.push_back({"CutAt" + std::to_string(cut), sound.substr(0, cut)});
  for (std::size_t at : {0u, 1u, 2u, 50u, 400u}) {
    std::string flipped = sound;
    flipped[at] = static_cast<char>(flipped[at] ^ 0x21);
    blocks.push_back({"FlippedAt" + std::to_string(at), flipped});
  }
  std::string bad_sum = sound;
  bad_sum[bad_sum.size() - 2] = static_cast<char>(bad_sum[bad_sum.size() - 2] ^ 1);
  blocks.push_back({"BadChecksum", bad_sum});

  for (const auto& [name, block] : blocks) {
    SCOPED_TRACE(name);
    unsigned char fast[archive::kBlockSize], slow[archive::kBlockSize];
    std::fill(std::begin(fast), std::end(fast), 0xAA);
    std::fill(std::begin(slow), std::end(slow), 0xAA);
    const auto* in = reinterpret_cast<const unsigned char*>(block.data());
    archive::InflatedBlock a = archive::InflateBlock(in, block.size(), fast);
    archive::InflatedBlock b = archive::InflateBlockWithZlib(in, block.size(), slow);
    EXPECT_EQ(a.code, b.code);
    EXPECT_EQ(a.complete, b.complete);
    EXPECT_EQ(a.trailing, b.trailing);
    ASSERT_EQ(a.produced, b.produced);
    EXPECT_TRUE(std::equal(fast, fast + a.produced, slow));
    if (name == "LiteralCodes286") {
      EXPECT_TRUE(b.complete) << "the built header is not sound";
    }
    if (std::find(zlib_refuses.begin(), zlib_refuses.end(), name) != zlib_refuses.end()) {
      EXPECT_EQ(b.code, Z_DATA_ERROR);
    }
  }
}

TEST(RestoreRules, TargetPaths) {
  struct Case {
    const char* name;
    const char* target_dir;
    bool full_path;
    const char* target;
  };
  const Case cases[] = {
      {"D:\\Src\\Sub\\a.txt", "C:\\App\\", false, "C:\\App\\a.txt"},
      {"D:\\Src\\Sub\\a.txt", "C:\\App\\", true, "C:\\App\\Src\\Sub\\a.txt"},
      {"D:\\Src\\Sub\\a.txt", "", false, "D:\\Src\\Sub\\a.txt"},
      {"D:\\Src\\Sub\\a.txt", "", true, "D:\\Src\\Sub\\a.txt"},
      {"a:b.txt", "C:\\App\\", false, "C:\\App\\b.txt"},  // a colon ends the directory too
      {"D:\\", "C:\\App\\", true, "C:\\App\\"},
      {"FILE:LIST", "C:\\App\\", false, "C:\\App\\LIST"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(setup::RestoreTarget(c.name, c.target_dir, c.full_path), c.target) << c.name << " in " << c.target_dir;
}

TEST(RestoreRules, Decisions) {
  const std::int32_t stamp = 0x50CF6000;
  const std::int32_t older = stamp - 1, newer = stamp + 1;
  // The year 2044 and later have bit 31 set: older than any earlier stamp.
  const std::int32_t y2044 = static_cast<std::int32_t>(0x80210000u);
  struct Case {
    setup::TRestoreMode mode;
    bool exists;
    std::int32_t age;
    bool restored;
  };
  const Case cases[] = {
      {setup::rmAll, false, -1, true},           {setup::rmAll, true, newer, true},
      {setup::rmNoOverwrite, false, -1, true},   {setup::rmNoOverwrite, true, older, false},
      {setup::rmNewer, false, -1, true},         {setup::rmNewer, true, older, true},
      {setup::rmNewer, true, stamp, false},      {setup::rmNewer, true, newer, false},
      {setup::rmNewer, true, y2044, true},       {setup::rmExisting, false, -1, false},
      {setup::rmExisting, true, newer, true},    {setup::rmExistingNewer, false, -1, false},
      {setup::rmExistingNewer, true, older, true}, {setup::rmExistingNewer, true, stamp, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(setup::RestoreDecision(c.mode, c.exists, c.age, stamp), c.restored)
        << "mode " << c.mode << ", exists " << c.exists << ", age " << c.age;
}

}  // namespace

// setup.exe links archive::Crc32 in place of zlib's crc32: it must give what
// zlib gives, from any starting value, in one call or in parts.
TEST(Volumes, Crc32IsZlibs) {
  const std::string text = test_support::TextBytes(5000, 7);
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  const auto* check = reinterpret_cast<const unsigned char*>("123456789");
  EXPECT_EQ(archive::Crc32(0, check, 9), 0xCBF43926u);
  EXPECT_EQ(archive::Crc32(0x12345678u, nullptr, 0), 0u);
  EXPECT_EQ(archive::Crc32(0x12345678u, nullptr, 5), 0u);
  // Eight bytes at a time: lengths and starts that are no multiple of eight too.
  for (const std::string& input : {std::string(), std::string("a"), bytes, text, text.substr(3, 4093)}) {
    const auto* data = reinterpret_cast<const unsigned char*>(input.data());
    for (std::uint32_t start : {0u, 1u, 0xFFFFFFFFu, 0xCBF43926u}) {
      SCOPED_TRACE(std::to_string(input.size()) + " bytes from " + std::to_string(start));
      const uLong zlib = crc32(start, data, static_cast<uInt>(input.size()));
      EXPECT_EQ(archive::Crc32(start, data, input.size()), zlib);
      const std::size_t half = input.size() / 2;
      EXPECT_EQ(archive::Crc32(archive::Crc32(start, data, half), data + half, input.size() - half), zlib);
    }
  }
}
