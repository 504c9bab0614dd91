// Bundles: the SHA-256 of the host's library, the layout a bundle is written
// in and found by (also behind a signature), every way a download can be
// cut or damaged, the view of its archive that the restore reads, and the
// description text it carries. Portable: natively with OpenSSL, under Wine
// with BCrypt.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/install/setup_description.h"
#include "archive/backup.h"
#include "archive/reader.h"
#include "archive/writer.h"
#include "backup_support.h"
#include "bundle/bundle.h"
#include "bundle/payload_fs.h"
#include "bundle/sha256.h"
#include "test_support.h"

namespace {

using backup_test::MemoryStream;
using test_support::RandomBytes;

// ------------------------------------------------------------------ SHA-256

std::string Hex(const std::string& data, std::size_t piece) {
  // Feeds the data in steps of piece bytes, the last one trimmed to what is left: a million bytes
  // in sevens end with a single byte. Empty data makes no Update call at all, so Finish alone must
  // give the digest of nothing. A piece of zero would never advance through data that isn't empty.
  bundle::Sha256 hash;
  for (std::size_t at = 0; at < data.size(); at += piece) hash.Update(data.data() + at, std::min(piece, data.size() - at));
  return bundle::HexText(hash.Finish());
}

// The standard test vectors, fed whole and in odd pieces.
TEST(Sha256Test, KnownDigests) {
  // The 56-byte message is the awkward one: with the padding byte and the 8-byte length it needs
  // 65 bytes, one more than a SHA-256 block, so the padding spills into a second block.
  struct {
    std::string data;
    const char* digest;
  } const cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Hex(c.data, c.data.size() + 1), c.digest) << c.data.size() << " bytes whole";
    // Seven does not divide the 64-byte block, so pieces straddle block borders and the hash has
    // to carry a partial block from one Update to the next.
    EXPECT_EQ(Hex(c.data, 7), c.digest) << c.data.size() << " bytes in pieces";
  }
}

// ------------------------------------------------------------ the fixtures

void Put16(std::string& bytes, std::size_t at, unsigned value) {
  // Low byte first, as PE fields are stored: 0x8664 becomes 64 86. The string must already reach
  // past at + 1, since nothing here grows it.
  bytes[at] = static_cast<char>(value & 0xFF);
  bytes[at + 1] = static_cast<char>(value >> 8);
}

// Overwrites four bytes in place, lowest first, without growing the string.
void Put32(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Reads a little-endian number from its top byte down. The cast to unsigned char matters where
// char is signed: a byte of 0x80 or more would otherwise be sign-extended and set all the bits
// above it.
std::uint64_t Get64(const std::string& bytes, std::size_t at) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

constexpr std::size_t kPeOffset = 0x80;
// The optional header follows the 4-byte PE signature and the 20-byte file header, which puts it
// at 0x98 here.
constexpr std::size_t kOptional = kPeOffset + 24;

// The file offset of the security directory's entry: the data directories start 96 bytes into a
// PE32 optional header and 112 into a PE32+ one, take 8 bytes each, and this one has index 4. That
// gives 280 for PE32 and 296 for PE32+. The entry holds the certificate table's file offset, then
// its size, 4 bytes each.
std::size_t SecurityEntry(bool pe32_plus) { return kOptional + (pe32_plus ? 112 : 96) + 4 * 8; }

// The headers of a PE program without sections, then filler up to size:
// all that a bundle looks at of its setup program.
std::string Stub(bool pe32_plus = false, std::size_t size = 6000) {
  // The size must be at least 0x400, because the header area cleared next is written without a
  // check.
  std::string bytes = RandomBytes(size, 11);
  // Clearing the headers leaves the security directory empty and the place of the bundle mark, at
  // 0x28, without a mark. Random bytes there could make the stub look signed or already marked.
  std::memset(&bytes[0], 0, 0x400);
  bytes[0] = 'M';
  bytes[1] = 'Z';
  // The DOS header's field at 0x3C tells where the PE signature starts.
  Put32(bytes, 0x3C, kPeOffset);
  std::memcpy(&bytes[kPeOffset], "PE\0\0", 4);
  Put16(bytes, kPeOffset + 4, pe32_plus ? 0x8664 : 0x14C);
  // The optional header's size has to agree with the directory count written below: 96 + 16 * 8 =
  // 224, or 112 + 16 * 8 = 240 for PE32+.
  Put16(bytes, kPeOffset + 20, pe32_plus ? 240 : 224);
  Put16(bytes, kOptional, pe32_plus ? 0x20B : 0x10B);
  // The number of data directories sits in the 4 bytes just before them. With 16, the security
  // directory at index 4 exists.
  Put32(bytes, kOptional + (pe32_plus ? 108 : 92), 16);
  return bytes;
}

std::vector<unsigned char> Bytes(const std::string& text) { return std::vector<unsigned char>(text.begin(), text.end()); }

// 39 bytes long. With the 6000-byte stub it puts the archive at offset 6039 in the bundles made
// here.
const std::string kInf = "[Setup]\r\nName=Tiny Notes\r\nDir=C:\\Tiny\r\n";

// A bundle written in memory from a stub, a description and archive bytes.
struct Made {
  // The file as written, beside the layout WriteBundle returned for it, so that a test can compare
  // what is found later with what was meant.
  std::string bytes;
  bundle::Layout layout;
};

// The archive may be arbitrary bytes: the layout and damage tests pass random ones, and only
// PayloadTest passes a real archive.
Made MakeBundle(const std::string& stub, const std::string& inf, const std::string& archive) {
  MemoryStream out, in(archive);
  Made made;
  made.layout = bundle::WriteBundle(out, Bytes(stub), inf, in, archive.size());
  made.bytes = out.Bytes();
  return made;
}

// What signing does to a bundle: pads it to 8 bytes, appends a certificate
// table and points the security directory at it.
std::string Signed(std::string bytes, bool pe32_plus = false, std::size_t table = 1500) {
  // Rounds up to a multiple of 8: 26119 bytes become 26120, while 9120 stay as they are. This has
  // to come before the directory is filled in, because the padded length is the offset at which
  // the table starts.
  bytes.resize((bytes.size() + 7) / 8 * 8, '\0');
  // This changes the program's headers after the bundle was written. The trailer's digest still
  // holds, as it covers the description and the archive but not the stub.
  Put32(bytes, SecurityEntry(pe32_plus), static_cast<std::uint32_t>(bytes.size()));
  Put32(bytes, SecurityEntry(pe32_plus) + 4, static_cast<std::uint32_t>(table));
  return bytes + RandomBytes(table, 5);
}

std::optional<bundle::Layout> LocateIn(const std::string& bytes) {
  MemoryStream file(bytes);
  return bundle::Locate(file);
}

// LocateWhole as setup.exe runs it; the damage's text, empty when
// the bundle is whole, "plain" when it is no bundle.
std::string Check(const std::string& bytes) {
  // Only DamagedBundle is turned into text; another exception goes through and fails the test.
  // That keeps a damaged bundle, a plain program and an unexpected error apart.
  try {
    MemoryStream file(bytes);
    return bundle::LocateWhole(file) ? std::string() : "plain";
  } catch (const bundle::DamagedBundle& damage) {
    return damage.what();
  }
}

// --------------------------------------------------------------- the layout

// The layout as the README documents it, byte for byte.
TEST(BundleLayoutTest, StubPayloadAndTrailerWhereTheFormatPutsThem) {
  const std::string stub = Stub(), archive = RandomBytes(5000, 2);
  Made made = MakeBundle(stub, kInf, archive);
  const std::string& b = made.bytes;
  // The 80 bytes on top of the three parts are the trailer. The mark adds none, since it
  // overwrites 8 bytes inside the stub.
  ASSERT_EQ(b.size(), stub.size() + kInf.size() + archive.size() + 80);
  // The stub is compared on both sides of the mark, which fills 0x28 to 0x2F, so a change to
  // another byte of the program would show.
  EXPECT_EQ(b.substr(0, 0x28), stub.substr(0, 0x28));
  EXPECT_EQ(b.substr(0x28, 8), "SETUPBND");
  EXPECT_EQ(b.substr(0x30, stub.size() - 0x30), stub.substr(0x30));
  EXPECT_EQ(b.substr(stub.size(), kInf.size()), kInf);
  EXPECT_EQ(b.substr(stub.size() + kInf.size(), archive.size()), archive);
  const std::string trailer = b.substr(b.size() - 80);
  EXPECT_EQ(trailer.substr(0, 8), "SETUPBND");
  // Two little-endian 32-bit numbers, 1 and 0x50, the latter being 80, as long as the trailer
  // itself. The explicit length 8 is needed because the literal holds zero bytes, at the first of
  // which the string would otherwise end.
  EXPECT_EQ(trailer.substr(8, 8), std::string("\1\0\0\0\x50\0\0\0", 8));
  EXPECT_EQ(Get64(trailer, 16), stub.size());
  EXPECT_EQ(Get64(trailer, 24), kInf.size());
  EXPECT_EQ(Get64(trailer, 32), archive.size());
  // The digest runs over the description and then the archive as one stream, without stub or
  // trailer.
  EXPECT_EQ(bundle::HexText(made.layout.sha256), Hex(kInf + archive, 4096));
  std::string digest(made.layout.sha256.begin(), made.layout.sha256.end());
  // The trailer keeps the digest as 32 raw bytes, not as hex text, so it fills offsets 40 to 71
  // and the end mark follows at 72.
  EXPECT_EQ(trailer.substr(40, 32), digest);
  EXPECT_EQ(trailer.substr(72), "SETUPEND");
}

TEST(BundleLayoutTest, FoundWithAndWithoutASignatureOnEitherKindOfProgram) {
  for (bool pe32_plus : {false, true}) {
    const std::string stub = Stub(pe32_plus), archive = RandomBytes(3001, 4);
    Made made = MakeBundle(stub, kInf, archive);
    // The same expectations hold for both forms: a signature is appended behind the trailer and so
    // moves none of the offsets the trailer holds.
    for (const std::string& bytes : {made.bytes, Signed(made.bytes, pe32_plus)}) {
      std::optional<bundle::Layout> found = LocateIn(bytes);
      ASSERT_TRUE(found.has_value()) << (pe32_plus ? "PE32+" : "PE32");
      EXPECT_EQ(found->payload_offset, stub.size());
      EXPECT_EQ(found->description_size, kInf.size());
      EXPECT_EQ(found->archive_size, archive.size());
      EXPECT_EQ(found->sha256, made.layout.sha256);
      EXPECT_EQ(Check(bytes), "");
      MemoryStream file(bytes);
      EXPECT_EQ(bundle::ReadDescription(file, *found), kInf);
    }
  }
}

// The uninstaller is the bundle's program alone: the stub as it was given,
// also after the bundle was signed.
TEST(BundleLayoutTest, StubImageIsTheProgramAsGiven) {
  for (bool pe32_plus : {false, true}) {
    const std::string stub = Stub(pe32_plus);
    Made made = MakeBundle(stub, kInf, RandomBytes(3001, 4));
    // The layout of the unsigned bundle serves for the signed one too, because the payload offset
    // is the same. To give the stub back, StubImage has to undo both the mark at 0x28 and, after
    // signing, the security directory's entry.
    for (const std::string& bytes : {made.bytes, Signed(made.bytes, pe32_plus)}) {
      MemoryStream file(bytes);
      std::vector<unsigned char> image = bundle::StubImage(file, made.layout);
      EXPECT_EQ(std::string(image.begin(), image.end()), stub) << (pe32_plus ? "PE32+" : "PE32");
      // The image no longer carries the mark, so it is taken for a plain program and not for a
      // bundle that lost its payload.
      EXPECT_EQ(Check(std::string(image.begin(), image.end())), "plain");
    }
  }
}

// A program without the mark is a plain setup program, whatever follows it.
TEST(BundleLayoutTest, UnmarkedProgramIsPlain) {
  Made made = MakeBundle(Stub(), kInf, RandomBytes(100, 1));
  std::string unmarked = made.bytes;
  // One changed byte of the mark is enough. The trailer is still whole at the end of the file, yet
  // the answer is "plain" and not a damage text: the mark in the headers decides whether a trailer
  // is expected.
  unmarked[0x28] = 0;
  EXPECT_EQ(Check(unmarked), "plain");
  EXPECT_EQ(Check(Stub()), "plain");
  EXPECT_EQ(Check("MZ"), "plain");
  EXPECT_EQ(Check(""), "plain");
}

// One way to damage a bundle and the exact text that Check must give for it. The function pointer
// takes lambdas without captures, so a case gets what it needs from the arguments.
struct DamageCase {
  const char* name;
  // GoogleTest finds this by argument-dependent lookup and prints the case's name in place of the
  // struct's raw bytes.
  friend void PrintTo(const DamageCase& row, std::ostream* out) { *out << row.name; }
  // Makes the damaged file from a whole bundle and its parts' sizes.
  std::string (*damage)(const std::string& bundle, std::size_t stub, std::size_t inf, std::size_t archive);
  const char* why;
};

const char kNoTrailer[] = "it has no trailer at its end";
const char kDigest[] = "its payload's SHA-256 is not the one its trailer holds";
const char kLength[] = "its trailer does not fit the file's length";

std::string Cut(const std::string& b, std::size_t size) { return b.substr(0, size); }
// The exclusive or with 0x20 changes the byte whatever its value, so the damage is real in random
// data too.
std::string Flipped(std::string b, std::size_t at) {
  b[at] = static_cast<char>(b[at] ^ 0x20);
  return b;
}
// Overwrites a 64-bit trailer field, given by its offset in the trailer: 16 is the payload offset,
// 24 the description size, 32 the archive size. It takes the last 80 bytes for the trailer, so it
// must be used on an unsigned bundle.
std::string WithTrailerValue(std::string b, std::size_t field, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) b[b.size() - 80 + field + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  return b;
}

class BundleDamageTest : public ::testing::TestWithParam<DamageCase> {};

// Every cut of a download and every changed byte of its payload is told
// from a whole bundle, before anything would be read from it.
TEST_P(BundleDamageTest, IsRefused) {
  // With these sizes the whole bundle has 6000 + 39 + 20000 + 80 = 26119 bytes and its trailer
  // starts at 26039. The archive must stay longer than 12345 bytes, the offset one case flips.
  const std::string stub = Stub(), archive = RandomBytes(20000, 9);
  const std::string bytes = MakeBundle(stub, kInf, archive).bytes;
  const std::string damaged = GetParam().damage(bytes, stub.size(), kInf.size(), archive.size());
  EXPECT_EQ(Check(damaged), GetParam().why);
}

// What is still readable decides the text. A cut at 0x90 keeps the mark but only 16 of the 24
// bytes before the optional header, so the headers are at fault; later cuts leave whole headers
// and no trailer. A byte added in the payload leaves the trailer in place, but its sizes add up to
// 26119 in a file of 26120. A flip 20 bytes from the end hits the digest, at trailer offset 60,
// and one 3 bytes from the end hits the end mark, at 77.
INSTANTIATE_TEST_SUITE_P(
    Cases, BundleDamageTest,
    ::testing::Values(
        DamageCase{"CutInTheHeaders", [](auto& b, auto, auto, auto) { return Cut(b, 0x90); },
                   "its program headers are cut or damaged"},
        DamageCase{"CutInTheStub", [](auto& b, auto stub, auto, auto) { return Cut(b, stub / 2); }, kNoTrailer},
        DamageCase{"CutAtTheStubsEnd", [](auto& b, auto stub, auto, auto) { return Cut(b, stub); }, kNoTrailer},
        DamageCase{"CutInSetupInf", [](auto& b, auto stub, auto, auto) { return Cut(b, stub + 5); }, kNoTrailer},
        DamageCase{"CutInTheArchive",
                   [](auto& b, auto stub, auto inf, auto archive) { return Cut(b, stub + inf + archive / 2); },
                   kNoTrailer},
        DamageCase{"CutInTheTrailer", [](auto& b, auto, auto, auto) { return Cut(b, b.size() - 40); }, kNoTrailer},
        DamageCase{"OneByteShort", [](auto& b, auto, auto, auto) { return Cut(b, b.size() - 1); }, kNoTrailer},
        DamageCase{"ByteAddedAtTheEnd", [](auto& b, auto, auto, auto) { return b + "x"; }, kNoTrailer},
        DamageCase{"ByteAddedInThePayload",
                   [](auto& b, auto stub, auto, auto) { return b.substr(0, stub) + "x" + b.substr(stub); }, kLength},
        DamageCase{"FlippedInSetupInf", [](auto& b, auto stub, auto, auto) { return Flipped(b, stub + 3); },
                   kDigest},
        DamageCase{"FlippedInTheArchive",
                   [](auto& b, auto stub, auto inf, auto) { return Flipped(b, stub + inf + 12345); }, kDigest},
        DamageCase{"FlippedInTheDigest", [](auto& b, auto, auto, auto) { return Flipped(b, b.size() - 20); },
                   kDigest},
        DamageCase{"FlippedInTheEndMark", [](auto& b, auto, auto, auto) { return Flipped(b, b.size() - 3); },
                   kNoTrailer},
        DamageCase{"ArchiveSizeTooLarge",
                   [](auto& b, auto, auto, auto archive) { return WithTrailerValue(b, 32, archive + 1); }, kLength},
        DamageCase{"SizesThatWrapAround",
                   [](auto& b, auto, auto, auto) { return WithTrailerValue(b, 32, ~std::uint64_t{0} - 50); },
                   kLength},
        DamageCase{"PayloadOffsetInTheHeaders",
                   [](auto& b, auto, auto, auto) { return WithTrailerValue(b, 16, 0x10); }, kLength},
        // The three sizes add up to the file's length: only the offset's
        // own bound tells.
        DamageCase{"PayloadOffsetInTheHeadersSizesAddingUp",
                   [](auto& b, auto stub, auto inf, auto) {
                     // The bytes taken from the offset go to the description size: 16 + 6023 +
                     // 20000 + 80 is again 26119.
                     return WithTrailerValue(WithTrailerValue(b, 16, 0x10), 24, inf + stub - 0x10);
                   },
                   kLength},
        // The sum wraps round to exactly the file's length: only the
        // archive size's own bound tells.
        DamageCase{"ArchiveSizeWrappingToTheLength",
                   [](auto& b, auto, auto inf, auto archive) {
                     // The description size becomes 20139 and the archive size 2^64 - 100. Their
                     // 64-bit sum wraps to 20039, which is just what 39 + 20000 gives.
                     return WithTrailerValue(WithTrailerValue(b, 24, inf + archive + 100), 32, ~std::uint64_t{0} - 99);
                   },
                   kLength},
        DamageCase{"SignatureStartingPastTheEnd",
                   [](auto& b, auto, auto, auto) {
                     std::string s = Signed(b);
                     // Signed gives 27620 bytes, and the table is now said to start at 27628. Only
                     // the offset changes, the size in the entry stays.
                     Put32(s, SecurityEntry(false), static_cast<std::uint32_t>(s.size() + 8));
                     return s;
                   },
                   "its signature starts past its end"},
        DamageCase{"SignatureCut", [](auto& b, auto, auto, auto) { return Cut(Signed(b), Signed(b).size() - 100); },
                   "its signature is cut"},
        DamageCase{"DataAfterTheSignature", [](auto& b, auto, auto, auto) { return Signed(b) + "tail"; },
                   "data follows its signature"},
        DamageCase{"SignedAndFlippedInTheArchive",
                   [](auto& b, auto stub, auto inf, auto) { return Signed(Flipped(b, stub + inf + 7)); }, kDigest},
        DamageCase{"MorePaddingThanASignerWrites",
                   [](auto& b, auto, auto, auto) {
                     // Rounding up to a multiple of 8 adds at most 7 bytes, so eight zeros between
                     // the trailer and the signature are more than signing can leave there.
                     std::string padded = b + std::string(8, '\0');
                     Put32(padded, SecurityEntry(false), static_cast<std::uint32_t>(padded.size()));
                     // The size matches the 16 bytes appended below, so the table ends exactly at
                     // the file's end and neither the cut signature nor the trailing data can be
                     // what is reported.
                     Put32(padded, SecurityEntry(false) + 4, 16);
                     return padded + std::string(16, 'c');
                   },
                   kNoTrailer}),
    [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------- the stub

TEST(BundleStubTest, OnlyAnUnsignedPlainProgramMayBeAStub) {
  std::string marked = Stub();
  // Mark works in place on the bytes it is given, which turns the copy into a stub that was marked
  // before.
  bundle::Mark(reinterpret_cast<unsigned char*>(&marked[0]), marked.size());
  std::string signed_stub = Stub(true);
  // An offset of 5000 and a size of 1000 end exactly at the stub's 6000 bytes, so the entry
  // describes a table that would fit the file.
  Put32(signed_stub, SecurityEntry(true), 5000);
  Put32(signed_stub, SecurityEntry(true) + 4, 1000);
  // Four data directories: the bytes where a fifth, the security
  // directory, would be are something else, and sign nothing.
  std::string few_directories = Stub(false);
  // 36 bytes before the security entry is the directory count: four entries of 8 bytes and the 4
  // bytes of the count itself. Four directories have the indexes 0 to 3, so index 4 does not
  // exist.
  Put32(few_directories, SecurityEntry(false) - 36, 4);
  Put32(few_directories, SecurityEntry(false), 5000);
  Put32(few_directories, SecurityEntry(false) + 4, 1000);
  struct {
    std::string stub;
    const char* fault;
  } const cases[] = {
      {Stub(false), ""},
      {Stub(true), ""},
      {"#!/bin/sh\necho not a program\n", "it is not a Windows program"},
      {Stub().substr(0, 0x100), "it is not a Windows program"},
      {marked, "it is a bundle already"},
      {signed_stub, "it is signed; sign the bundle instead, after making it"},
      {few_directories, ""},
  };
  // An empty text means that the program may be used as a stub. The one cut to 0x100 bytes still
  // has its PE signature but ends inside the optional header, which runs from 0x98 to 0x178.
  for (const auto& c : cases) EXPECT_EQ(bundle::StubFault(Bytes(c.stub)), c.fault) << c.fault;
}

// ------------------------------------------------- the archive of a bundle

// A bundle in a scratch directory, setup.exe, whose archive holds files_,
// one of them named setup.exe too.
class PayloadTest : public ::testing::Test {
 protected:
  // The steps build on each other: the sources must exist before the archive is written, the
  // archive before the bundle, and the bundle file before it is opened for the payload file
  // system.
  void SetUp() override {
    std::vector<archive::WriterEntry> entries;
    const std::int32_t stamp = 0x52A32A04;
    // The name an entry gets in the archive is a Windows path under C:\Src, while its data is read
    // from the scratch directory's src folder.
    for (const auto& [name, data] : files_)
      entries.push_back({"C:\\Src\\" + name, test_support::WriteFile(dir_ / ("src/" + name), data), stamp,
                         static_cast<std::int64_t>(data.size())});
    archive::WriteArchive(*fs_, dir_ / "x.pak", entries, archive::WriterOptions{});
    Made made = MakeBundle(Stub(), kInf, test_support::ReadFile(dir_ / "x.pak"));
    layout_ = made.layout;
    test_support::WriteFile(bundle_, made.bytes);
    // It gets a native file system of its own to wrap, and a stream on the bundle opened through
    // fs_.
    bundle_fs_ = std::make_unique<bundle::PayloadFileSystem>(host::MakeNativeFileSystem(), bundle_, layout_,
                                                             fs_->Open(bundle_, host::OpenMode::ReadHeld));
  }

  // The order of the members matters: bundle_ is built from dir_, and as destruction runs
  // backwards, bundle_fs_ goes before the fs_ that opened its stream and before the directory.
  test_support::TempDir dir_;
  const std::string bundle_ = dir_ / "setup.exe";
  // The entry setup.exe has the bundle's own name, so a restore into the bundle's directory would
  // have to write over the bundle.
  const std::vector<std::pair<std::string, std::string>> files_{
      {"readme.txt", "read me\r\n"}, {"data.bin", RandomBytes(40000, 6)}, {"setup.exe", "another program"}};
  std::unique_ptr<host::FileSystem> fs_ = host::MakeNativeFileSystem();
  bundle::Layout layout_;
  std::unique_ptr<host::FileSystem> bundle_fs_;
};

TEST_F(PayloadTest, TheBundlesPathIsItsArchive) {
  EXPECT_TRUE(bundle_fs_->FileExists(bundle_));
  // For the bundle's path the view gives the size of the archive part, not that of the file.
  EXPECT_EQ(bundle_fs_->FileSize(bundle_), static_cast<std::int64_t>(layout_.archive_size));
  // The identity, in contrast, is that of the real file. By it the restore can tell that a target
  // is the very bundle it reads from.
  EXPECT_EQ(bundle_fs_->Identity(bundle_), fs_->Identity(bundle_));
  std::unique_ptr<host::FileStream> archive = bundle_fs_->Open(bundle_, host::OpenMode::Read);
  // Asking for 10 bytes more than the archive has shows that reading stops at its end and does not
  // run on into the trailer.
  std::string bytes(static_cast<std::size_t>(layout_.archive_size) + 10, '\0');
  EXPECT_EQ(archive->Read(&bytes[0], bytes.size()), layout_.archive_size);
  bytes.resize(static_cast<std::size_t>(layout_.archive_size));
  EXPECT_EQ(bytes, test_support::ReadFile(dir_ / "x.pak"));
  // Positions count from the start of the archive: this one is reported as 4, though the byte lies
  // at 6043 in the file.
  archive->Seek(4);
  EXPECT_EQ(archive->Position(), 4);
  EXPECT_THROW(archive->Write("x", 1), host::IoError);

  archive::ScanResult scan = archive::ScanArchive(*bundle_fs_, bundle_);
  ASSERT_EQ(scan.entries.size(), files_.size() + 1);  // and the file list
  EXPECT_EQ(scan.volumes.size(), 1u);
}

// Files beside the bundle named as a switch record could name its further
// volumes (Setup.pak too: "pak" fits in a record) are not there for
// reading: a bundle never reads anything beside it.
TEST_F(PayloadTest, NoFurtherVolumeBesideIt) {
  // The files are really created on disk, so it is the view that hides them. The names vary in
  // letter case and in extension, including an empty one, and share the bundle's base name.
  for (const char* name : {"setup.002", "SETUP.2", "setup.", "Setup.pak"}) {
    const std::string path = test_support::WriteFile(dir_ / name, "NEXT");
    EXPECT_FALSE(bundle_fs_->FileExists(path)) << name;
    EXPECT_EQ(bundle_fs_->Kind(path), host::FileKind::None) << name;
    EXPECT_THROW(bundle_fs_->Open(path, host::OpenMode::Read), host::IoError) << name;
  }
  // A file with another base name stays visible, so the view does not hide the whole directory.
  const std::string other = test_support::WriteFile(dir_ / "notes.txt", "beside");
  EXPECT_TRUE(bundle_fs_->FileExists(other));
}

// The restore reads the bundle's archive and keeps the bundle itself, by
// its identity, from being written over.
TEST_F(PayloadTest, RestoresItsFilesButNeverOverTheBundle) {
  // The restore gets at files through these services, so they have to be set before Restore is
  // called. They stand on the payload view, which makes the bundle's path read as an archive.
  backup_test::ScriptedServices services(*bundle_fs_);
  setup::TBackupFile restore(nullptr);
  restore.SetServices(&services);
  restore.SetRestoreMode(setup::rmAll);
  const std::string target = dir_ / "target";
  std::filesystem::create_directory(target);
  EXPECT_TRUE(restore.Restore(bundle_, target));
  // The setup.exe from the archive is written here without trouble: in the target folder it is a
  // different file from the bundle, whatever its name.
  for (const auto& [name, data] : files_) EXPECT_EQ(test_support::ReadFile(dir_ / ("target/" + name)), data);

  const std::string before = test_support::ReadFile(bundle_);
  // With the bundle's own directory as target, the entry setup.exe lands on the bundle's path.
  // Restore has to fail with code 9, and the bytes read before must still be there afterwards.
  EXPECT_FALSE(restore.Restore(bundle_, dir_.Path()));
  EXPECT_EQ(restore.ErrorCode(), 9);
  EXPECT_EQ(test_support::ReadFile(bundle_), before);
}

// --------------------------------------------------- the description text

std::string Repeated(const std::string& text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += text;
  return all;
}

struct DescriptionCase {
  const char* name;
  friend void PrintTo(const DescriptionCase& row, std::ostream* out) { *out << row.name; }
  std::string text;
  struct {
    std::string Name, Copyright, Dir;
  } expected;
};

class DescriptionTextTest : public ::testing::TestWithParam<DescriptionCase> {};

TEST_P(DescriptionTextTest, ReadsAsTheProfileReaderDoes) {
  TSetupDescription read = ParseSetupDescription(GetParam().text);
  EXPECT_EQ(read.Name, GetParam().expected.Name);
  EXPECT_EQ(read.Copyright, GetParam().expected.Copyright);
  EXPECT_EQ(read.Dir, GetParam().expected.Dir);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DescriptionTextTest,
    ::testing::Values(
        DescriptionCase{"AllKeys", "[Setup]\r\nName=Notes\r\nCopyright=Ex Ltd\r\nDir=C:\\Notes\r\n",
                        {"Notes", "Ex Ltd", "C:\\Notes"}},
        DescriptionCase{"CopyrightDefaultsToName", "[Setup]\r\nName=Notes\r\n", {"Notes", "Notes", ""}},
        DescriptionCase{"Empty", "", {"", "", ""}},
        DescriptionCase{"AnyLetterCase", "[sETUP]\nNAME=Notes\ndir=D:\\x\n", {"Notes", "Notes", "D:\\x"}},
        DescriptionCase{"BlanksAroundNamesAndValues", "  [ Setup ]  \n  Name  =  Tiny Notes \t\n",
                        {"Tiny Notes", "Tiny Notes", ""}},
        DescriptionCase{"QuotesEnclosingTheValue", "[Setup]\nName=\"  Notes \"\nCopyright='Ex'\nDir=\"C:\\x'\n",
                        {"  Notes ", "Ex", "\"C:\\x'"}},
        DescriptionCase{"FirstOfTwoKeys", "[Setup]\nName=First\nName=Second\n", {"First", "First", ""}},
        DescriptionCase{"OtherSectionsAround", "Name=Outside\n[Other]\nName=Other\n[Setup]\nDir=C:\\d\n[More]\nName=M\n",
                        {"", "", "C:\\d"}},
        DescriptionCase{"EmptyValueIsNoDefault", "[Setup]\nName=Notes\nCopyright=\n", {"Notes", "", ""}},
        DescriptionCase{"ByteOrderMark", "\xEF\xBB\xBF[Setup]\r\nName=Notes\r\n", {"Notes", "Notes", ""}},
        DescriptionCase{"LinesOfOtherForms", "[Setup]\n; Name=Comment\nReadme\n=x\nName=Notes\n", {"Notes", "Notes", ""}},
        DescriptionCase{"KeyWithoutValueHidesLaterOnes", "[Setup]\nName\nName=Notes\n", {"", "", ""}},
        DescriptionCase{"CutTo1023", "[Setup]\nName=" + std::string(1500, 'n') + "\n",
                        {std::string(1023, 'n'), std::string(1023, 'n'), ""}},
        DescriptionCase{"CutTo1023CharactersNeverInsideOne", "[Setup]\nName=" + Repeated("\xC3\x9C", 1500) + "\n",
                        {Repeated("\xC3\x9C", 1023), Repeated("\xC3\x9C", 1023), ""}}),
    [](const auto& info) { return std::string(info.param.name); });

// A marked description's bytes and the UTF-8 text they give, or none.
struct MarkedCase {
  const char* name;
  friend void PrintTo(const MarkedCase& row, std::ostream* out) { *out << row.name; }
  std::string bytes;
  TDescriptionEncoding encoding;
  // No value means that the bytes could not be decoded or have no mark. That differs from an empty
  // text, which a mark with nothing behind it gives.
  std::optional<std::string> text;
};

class MarkedTextTest : public ::testing::TestWithParam<MarkedCase> {};

TEST_P(MarkedTextTest, DecodesWhatTheMarkSaysOrNothing) {
  // The encoding follows from the mark alone: bytes that are invalid behind it still report the
  // marked encoding, and only the text is missing.
  EXPECT_EQ(DescriptionEncoding(GetParam().bytes), GetParam().encoding);
  EXPECT_EQ(MarkedDescriptionText(GetParam().bytes), GetParam().text);
}

// "Büro" and U+1F600 (a surrogate pair) in both byte orders.
const std::string kLE = "\xFF\xFE", kBE = "\xFE\xFF";
// The lengths are given because the literals hold zero bytes: four characters of two bytes each.
const std::string kBuroLE("B\0\xFC\0r\0o\0", 8), kBuroBE("\0B\0\xFC\0r\0o", 8);
// U+1F600 less 0x10000 is 0xF600. Its upper ten bits, 0x3D, give the high surrogate D83D, and its
// lower ten, 0x200, the low surrogate DE00. Byte order swaps the bytes within a unit, never the
// two units.
const std::string kPairLE("\x3D\xD8\x00\xDE", 4), kPairBE("\xD8\x3D\xDE\x00", 4);
// The same texts in UTF-8, where the surrogate pair has become a single four-byte character.
const std::string kBuro = "B\xC3\xBCro", kPair = "\xF0\x9F\x98\x80";

// Invalid input gives no text at all, not even the part before the fault. ED A0 BD would be the
// surrogate D83D written as UTF-8, and C0 AF a slash in two bytes; UTF-8 allows neither. In UTF-16
// an odd byte count, a high surrogate without a low one right after it, and a low one without a
// high one before it are refused. E5 65 in little-endian order is U+65E5, which takes three bytes
// in UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Cases, MarkedTextTest,
    ::testing::Values(
        MarkedCase{"Unmarked", "[Setup]\r\nName=B\xFCro\r\n", TDescriptionEncoding::deLegacy, std::nullopt},
        MarkedCase{"UnmarkedUtf8", "Name=" + kBuro, TDescriptionEncoding::deLegacy, std::nullopt},
        MarkedCase{"Empty", "", TDescriptionEncoding::deLegacy, std::nullopt},
        MarkedCase{"Utf8", "\xEF\xBB\xBFName=" + kBuro + kPair, TDescriptionEncoding::deUtf8, "Name=" + kBuro + kPair},
        MarkedCase{"Utf8MarkAlone", "\xEF\xBB\xBF", TDescriptionEncoding::deUtf8, ""},
        MarkedCase{"Utf8InvalidByte", "\xEF\xBB\xBFName=B\xFCro", TDescriptionEncoding::deUtf8, std::nullopt},
        MarkedCase{"Utf8CutCharacter", "\xEF\xBB\xBFName=\xF0\x9F\x98", TDescriptionEncoding::deUtf8, std::nullopt},
        MarkedCase{"Utf8EncodedSurrogate", "\xEF\xBB\xBF\xED\xA0\xBD", TDescriptionEncoding::deUtf8, std::nullopt},
        MarkedCase{"Utf8Overlong", "\xEF\xBB\xBF\xC0\xAF", TDescriptionEncoding::deUtf8, std::nullopt},
        MarkedCase{"Utf16LE", kLE + kBuroLE + kPairLE + std::string("\r\0\n\0", 4), TDescriptionEncoding::deUtf16LE,
                   kBuro + kPair + "\r\n"},
        MarkedCase{"Utf16BE", kBE + kBuroBE + kPairBE + std::string("\0\r\0\n", 4), TDescriptionEncoding::deUtf16BE,
                   kBuro + kPair + "\r\n"},
        MarkedCase{"Utf16MarkAlone", kLE, TDescriptionEncoding::deUtf16LE, ""},
        MarkedCase{"Utf16ThreeByteCharacter", kLE + "\xE5\x65", TDescriptionEncoding::deUtf16LE, "\xE6\x97\xA5"},
        MarkedCase{"Utf16OddLength", kLE + kBuroLE + "x", TDescriptionEncoding::deUtf16LE, std::nullopt},
        MarkedCase{"Utf16CutInsideThePair", kBE + kBuroBE + kPairBE.substr(0, 3), TDescriptionEncoding::deUtf16BE,
                   std::nullopt},
        MarkedCase{"Utf16HighSurrogateAtTheEnd", kLE + kBuroLE + kPairLE.substr(0, 2), TDescriptionEncoding::deUtf16LE,
                   std::nullopt},
        MarkedCase{"Utf16HighSurrogateThenNoLow", kLE + kPairLE.substr(0, 2) + kBuroLE, TDescriptionEncoding::deUtf16LE,
                   std::nullopt},
        MarkedCase{"Utf16LowSurrogateAlone", kBE + kPairBE.substr(2) + kBuroBE, TDescriptionEncoding::deUtf16BE,
                   std::nullopt},
        MarkedCase{"Utf16PairInTheOtherOrder", kLE + kPairLE.substr(2) + kPairLE.substr(0, 2),
                   TDescriptionEncoding::deUtf16LE, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
