// The execution level in a setup program's manifest, rewritten in place
// for a bundle's Scope: found through the resource directory of PE32 and
// PE32+ programs built here byte by byte, the level's room in the text,
// the PE checksum, and every way a program or its manifest is refused
// without a byte changed. Portable.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "bundle/execution_level.h"

namespace {

using bundle::ExecutionLevel;

void Put16(std::string& bytes, std::size_t at, unsigned value) {
  bytes.at(at) = static_cast<char>(value & 0xFF);
  bytes.at(at + 1) = static_cast<char>(value >> 8);
}

void Put32(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.at(at + i) = static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::uint32_t Get32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes.at(at + i));
  return value;
}

// Where the parts of a fixture program lie.
constexpr std::size_t kPe = 0x80, kOptional = kPe + 24;
constexpr std::size_t kRsrc = 0x400;       // the resource section's bytes in the file
constexpr std::uint32_t kRsrcRva = 0x2000;  // and its address
constexpr std::size_t kRawSize = 0x400;  // at least
// Within the resource section: the type table, the id table, the language
// table, the data entry, the manifest.
constexpr std::size_t kTypes = 0x00, kIds = 0x20, kLanguages = 0x38, kData = 0x50, kManifest = 0x60;

std::size_t Directories(bool pe32_plus) { return kOptional + (pe32_plus ? 112 : 96); }
std::size_t SectionTable(bool pe32_plus) { return kOptional + (pe32_plus ? 240 : 224); }
constexpr std::size_t kChecksum = kOptional + 64;

// A program as a linker lays one out, cut down to what the manifest's
// search reads: a code section, then .rsrc holding an RT_VERSION type
// (never entered) and RT_MANIFEST 1 in one language, whose data is the
// manifest. The resource directory covers the tables only, as it may: the
// data entry gives the manifest's address.
std::string Program(bool pe32_plus, const std::string& manifest) {
  const std::size_t raw_size = std::max(kRawSize, (kManifest + manifest.size() + 0x1FF) / 0x200 * 0x200);
  std::string bytes(kRsrc + raw_size, '\0');
  bytes[0] = 'M';
  bytes[1] = 'Z';
  Put32(bytes, 0x3C, kPe);
  std::memcpy(&bytes[kPe], "PE\0\0", 4);
  Put16(bytes, kPe + 4, pe32_plus ? 0x8664 : 0x14C);
  Put16(bytes, kPe + 6, 2);
  Put16(bytes, kPe + 20, pe32_plus ? 240 : 224);
  Put16(bytes, kOptional, pe32_plus ? 0x20B : 0x10B);
  Put32(bytes, kOptional + (pe32_plus ? 108 : 92), 16);
  Put32(bytes, Directories(pe32_plus) + 16, kRsrcRva);
  Put32(bytes, Directories(pe32_plus) + 20, kManifest);
  const std::size_t text = SectionTable(pe32_plus), rsrc = text + 40;
  std::memcpy(&bytes[text], ".text", 5);
  Put32(bytes, text + 8, 0x100);
  Put32(bytes, text + 12, 0x1000);
  Put32(bytes, text + 16, 0x200);
  Put32(bytes, text + 20, 0x200);
  std::memcpy(&bytes[rsrc], ".rsrc", 5);
  Put32(bytes, rsrc + 8, kManifest + static_cast<std::uint32_t>(manifest.size()));
  Put32(bytes, rsrc + 12, kRsrcRva);
  Put32(bytes, rsrc + 16, static_cast<std::uint32_t>(raw_size));
  Put32(bytes, rsrc + 20, kRsrc);
  // Types: RT_VERSION (16), then RT_MANIFEST (24); ids sorted as linkers sort them.
  Put16(bytes, kRsrc + kTypes + 14, 2);
  Put32(bytes, kRsrc + kTypes + 16, 16);
  Put32(bytes, kRsrc + kTypes + 20, 0x80000000u | 0x7FFF0000u);
  Put32(bytes, kRsrc + kTypes + 24, 24);
  Put32(bytes, kRsrc + kTypes + 28, 0x80000000u | kIds);
  Put16(bytes, kRsrc + kIds + 14, 1);
  Put32(bytes, kRsrc + kIds + 16, 1);
  Put32(bytes, kRsrc + kIds + 20, 0x80000000u | kLanguages);
  Put16(bytes, kRsrc + kLanguages + 14, 1);
  Put32(bytes, kRsrc + kLanguages + 16, 0x409);
  Put32(bytes, kRsrc + kLanguages + 20, kData);
  Put32(bytes, kRsrc + kData, kRsrcRva + kManifest);
  Put32(bytes, kRsrc + kData + 4, static_cast<std::uint32_t>(manifest.size()));
  bytes.replace(kRsrc + kManifest, manifest.size(), manifest);
  return bytes;
}

std::vector<unsigned char> Bytes(const std::string& text) { return std::vector<unsigned char>(text.begin(), text.end()); }
std::string Text(const std::vector<unsigned char>& bytes) { return std::string(bytes.begin(), bytes.end()); }

const char* Kind(bool pe32_plus) { return pe32_plus ? "PE32+" : "PE32"; }

// The manifest's element as app/setup.manifest has it, with its room.
std::string Manifest(const std::string& element) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
         "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">\n"
         "  <trustInfo xmlns=\"urn:schemas-microsoft-com:asm.v3\"><security><requestedPrivileges>\n"
         "    " + element + "\n"
         "  </requestedPrivileges></security></trustInfo>\n"
         "</assembly>\n";
}

const std::string kOurs = "<requestedExecutionLevel level=\"highestAvailable\"     uiAccess=\"false\"/>";

// ------------------------------------------------------------ the rewrite

// Each level in each kind of program: the manifest's element reads as
// expected, the resource keeps its size, and no byte outside the value and
// its blanks changes.
TEST(ExecutionLevelTest, EachLevelInPlaceInEitherKindOfProgram) {
  struct {
    ExecutionLevel level;
    const char* element;
  } const cases[] = {
      {ExecutionLevel::kAsInvoker, "<requestedExecutionLevel level=\"asInvoker\"            uiAccess=\"false\"/>"},
      {ExecutionLevel::kHighestAvailable, "<requestedExecutionLevel level=\"highestAvailable\"     uiAccess=\"false\"/>"},
      {ExecutionLevel::kRequireAdministrator,
       "<requestedExecutionLevel level=\"requireAdministrator\" uiAccess=\"false\"/>"},
  };
  const std::size_t value = kRsrc + kManifest + Manifest(kOurs).find("highestAvailable");
  const std::size_t end = kRsrc + kManifest + Manifest(kOurs).find("uiAccess");
  for (bool pe32_plus : {false, true}) {
    const std::string before = Program(pe32_plus, Manifest(kOurs));
    for (const auto& c : cases) {
      std::vector<unsigned char> program = Bytes(before);
      ASSERT_EQ(bundle::SetExecutionLevel(program, c.level), "") << Kind(pe32_plus) << " " << c.element;
      EXPECT_EQ(Text(program), Program(pe32_plus, Manifest(c.element))) << Kind(pe32_plus) << " " << c.element;
      for (std::size_t i = 0; i < before.size(); ++i) {
        if (program[i] != static_cast<unsigned char>(before[i])) {
          EXPECT_TRUE(i >= value && i < end) << Kind(pe32_plus) << ": byte " << i << " changed";
        }
      }
    }
  }
}

const std::string kLookAlikes =
    "<!-- <requestedExecutionLevel level=\"x\"/> --><![CDATA[<requestedExecutionLevel level=\"y\"/>]]>";

// The element as other programs' manifests may have it: in single quotes
// (kept), with a namespace prefix, blanks around "=", the level after
// another attribute or last, the room up to the element's end; comments
// and CDATA that look like the element are not it.
TEST(ExecutionLevelTest, TheElementAsXmlAllowsIt) {
  struct {
    const char* name;
    std::string manifest;
    ExecutionLevel level;
    std::string expected;  // the manifest after; empty when refused
  } const cases[] = {
      {"SingleQuotes", Manifest("<requestedExecutionLevel level='highestAvailable'     uiAccess='false'/>"),
       ExecutionLevel::kRequireAdministrator,
       Manifest("<requestedExecutionLevel level='requireAdministrator' uiAccess='false'/>")},
      {"PrefixAndBlanksAroundTheEquals",
       Manifest("<v3:requestedExecutionLevel uiAccess=\"false\" level = \"asInvoker\"/>"),
       ExecutionLevel::kAsInvoker, Manifest("<v3:requestedExecutionLevel uiAccess=\"false\" level = \"asInvoker\"/>")},
      {"LastWithRoomUpToTheEnd", Manifest("<requestedExecutionLevel level=\"asInvoker\"           />"),
       ExecutionLevel::kRequireAdministrator, Manifest("<requestedExecutionLevel level=\"requireAdministrator\"/>")},
      {"ExactRoomBeforeAnotherAttribute",
       Manifest("<requestedExecutionLevel level=\"asInvoker\"            uiAccess=\"false\"/>"),
       ExecutionLevel::kRequireAdministrator,
       Manifest("<requestedExecutionLevel level=\"requireAdministrator\" uiAccess=\"false\"/>")},
      {"LineEndsAreBlanks", Manifest("<requestedExecutionLevel level=\"requireAdministrator\"\r\n  uiAccess=\"false\"/>"),
       ExecutionLevel::kAsInvoker,
       Manifest("<requestedExecutionLevel level=\"asInvoker\"               uiAccess=\"false\"/>")},
      {"ACommentAndCdataBefore", Manifest(kLookAlikes + kOurs), ExecutionLevel::kAsInvoker,
       Manifest(kLookAlikes + "<requestedExecutionLevel level=\"asInvoker\"            uiAccess=\"false\"/>")},
      {"AnOpenAndACloseTag",
       Manifest("<requestedExecutionLevel level=\"highestAvailable\"     ></requestedExecutionLevel>"),
       ExecutionLevel::kRequireAdministrator,
       Manifest("<requestedExecutionLevel level=\"requireAdministrator\" ></requestedExecutionLevel>")},
  };
  for (const auto& c : cases) {
    std::vector<unsigned char> program = Bytes(Program(false, c.manifest));
    ASSERT_EQ(bundle::SetExecutionLevel(program, c.level), "") << c.name;
    EXPECT_EQ(Text(program), Program(false, c.expected)) << c.name;
  }
}

// The setup program's own manifest has room for every level.
#ifdef SETUP_MANIFEST_FILE
TEST(ExecutionLevelTest, SetupManifestTakesEveryLevel) {
  std::ifstream file(SETUP_MANIFEST_FILE, std::ios::binary);
  ASSERT_TRUE(file) << SETUP_MANIFEST_FILE;
  const std::string manifest((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  for (ExecutionLevel level :
       {ExecutionLevel::kAsInvoker, ExecutionLevel::kHighestAvailable, ExecutionLevel::kRequireAdministrator}) {
    std::vector<unsigned char> program = Bytes(Program(false, manifest));
    EXPECT_EQ(bundle::SetExecutionLevel(program, level), "") << bundle::LevelName(level);
    EXPECT_NE(Text(program).find(std::string("level=\"") + bundle::LevelName(level) + "\""), std::string::npos)
        << bundle::LevelName(level);
  }
}
#endif

// ------------------------------------------------------------ the checksum

// Hand-summed: the words 0x0001 and 0xFFFF carry into 0x0001, the field
// (filled with 0xAB here) counts as zero, then 0x0003, and an odd last
// byte is a word of its own; the length is added.
TEST(PeChecksumTest, SumsWordsWithCarryLeavingTheFieldOut) {
  const unsigned char even[] = {0x01, 0x00, 0xFF, 0xFF, 0xAB, 0xAB, 0xAB, 0xAB, 0x03, 0x00};
  EXPECT_EQ(bundle::PeChecksum(even, sizeof even, 4), 4u + 10u);
  const unsigned char odd[] = {0x01, 0x00, 0xFF, 0xFF, 0xAB, 0xAB, 0xAB, 0xAB, 0x03, 0x00, 0x05};
  EXPECT_EQ(bundle::PeChecksum(odd, sizeof odd, 4), 9u + 11u);
}

// A program without a checksum keeps none; one with a checksum gets its
// new bytes' checksum, so that the level set back gives the program back
// byte for byte.
TEST(PeChecksumTest, FollowsTheRewriteWhenTheProgramHasOne) {
  for (bool pe32_plus : {false, true}) {
    std::vector<unsigned char> program = Bytes(Program(pe32_plus, Manifest(kOurs)));
    ASSERT_EQ(bundle::SetExecutionLevel(program, ExecutionLevel::kAsInvoker), "");
    EXPECT_EQ(Get32(Text(program), kChecksum), 0u) << Kind(pe32_plus);

    std::string summed = Program(pe32_plus, Manifest(kOurs));
    Put32(summed, kChecksum, bundle::PeChecksum(Bytes(summed).data(), summed.size(), kChecksum));
    program = Bytes(summed);
    ASSERT_EQ(bundle::SetExecutionLevel(program, ExecutionLevel::kRequireAdministrator), "");
    EXPECT_NE(Get32(Text(program), kChecksum), Get32(summed, kChecksum)) << Kind(pe32_plus);
    EXPECT_EQ(Get32(Text(program), kChecksum), bundle::PeChecksum(program.data(), program.size(), kChecksum));
    ASSERT_EQ(bundle::SetExecutionLevel(program, ExecutionLevel::kHighestAvailable), "");
    EXPECT_EQ(Text(program), summed) << Kind(pe32_plus);
  }
}

// ------------------------------------------------------------ refusals

// A program or manifest that cannot take the level: the reason, and not
// a byte changed. Each case harms the fixture program in one place.
struct Refusal {
  const char* name;
  friend void PrintTo(const Refusal& row, std::ostream* out) { *out << row.name; }
  std::string manifest;
  std::function<void(std::string& program, bool pe32_plus)> harm;
  const char* fault;
};

class ExecutionLevelRefusalTest : public ::testing::TestWithParam<Refusal> {};

TEST_P(ExecutionLevelRefusalTest, ChangesNothing) {
  const Refusal& c = GetParam();
  for (bool pe32_plus : {false, true}) {
    std::string before = Program(pe32_plus, c.manifest);
    if (c.harm) c.harm(before, pe32_plus);
    std::vector<unsigned char> program = Bytes(before);
    EXPECT_EQ(bundle::SetExecutionLevel(program, ExecutionLevel::kRequireAdministrator), c.fault) << Kind(pe32_plus);
    EXPECT_EQ(Text(program), before) << Kind(pe32_plus);
  }
}

void Nothing(std::string&, bool) {}

const std::string kNoRoom = Manifest("<requestedExecutionLevel level=\"highestAvailable\" uiAccess=\"false\"/>");

INSTANTIATE_TEST_SUITE_P(
    Cases, ExecutionLevelRefusalTest,
    ::testing::Values(
        Refusal{"NotAProgram", Manifest(kOurs), [](std::string& p, bool) { p[0] = 'X'; },
                "it is not a Windows program"},
        Refusal{"Signed", Manifest(kOurs),
                [](std::string& p, bool plus) {
                  Put32(p, Directories(plus) + 32, static_cast<std::uint32_t>(p.size()));
                  Put32(p, Directories(plus) + 36, 8);
                },
                "it is signed; sign the bundle instead, after making it"},
        Refusal{"NoResourceDirectory", Manifest(kOurs),
                [](std::string& p, bool plus) { Put32(p, Directories(plus) + 16, 0); },
                "it has no resource directory, so no manifest"},
        Refusal{"TwoDataDirectoriesOnly", Manifest(kOurs),
                [](std::string& p, bool plus) { Put32(p, kOptional + (plus ? 108 : 92), 2); },
                "it has no resource directory, so no manifest"},
        Refusal{"SectionTableCut", Manifest(kOurs), [](std::string& p, bool) { Put16(p, kPe + 6, 0xFFFF); },
                "its section table is cut"},
        Refusal{"ResourceDirectoryOutsideTheSections", Manifest(kOurs),
                [](std::string& p, bool plus) { Put32(p, Directories(plus) + 16, 0x9000); },
                "its resource directory lies outside its sections"},
        Refusal{"ResourceDirectoryPastItsSection", Manifest(kOurs),
                [](std::string& p, bool plus) { Put32(p, Directories(plus) + 20, 0xFFFFFFF0u); },
                "its resource directory runs past the end of its section"},
        Refusal{"FileCutInTheResourceDirectory", Manifest(kOurs),
                [](std::string& p, bool) { p.resize(kRsrc + kLanguages); },
                "its resource directory lies past the end of the file"},
        Refusal{"TypeTableLeadsOutside", Manifest(kOurs),
                [](std::string& p, bool) { Put32(p, kRsrc + kTypes + 28, 0x80000000u | 0x5C); },
                "its resource directory is damaged: an entry leads outside it"},
        Refusal{"LanguageTableLeadsToATable", Manifest(kOurs),
                [](std::string& p, bool) { Put32(p, kRsrc + kLanguages + 20, 0x80000000u | kData); },
                "its resource directory is damaged: an entry leads outside it"},
        Refusal{"NoManifestType", Manifest(kOurs), [](std::string& p, bool) { Put32(p, kRsrc + kTypes + 24, 23); },
                "it has no manifest (no RT_MANIFEST resource)"},
        Refusal{"ManifestTwoOnly", Manifest(kOurs), [](std::string& p, bool) { Put32(p, kRsrc + kIds + 16, 2); },
                "it has no manifest Windows reads at its start (RT_MANIFEST resource 1)"},
        Refusal{"TwoLanguages", Manifest(kOurs), [](std::string& p, bool) { Put16(p, kRsrc + kLanguages + 14, 2); },
                "its manifest is there in 2 languages; one is expected"},
        Refusal{"ManifestOffsetPastTheEnd", Manifest(kOurs),
                [](std::string& p, bool) { Put32(p, kRsrc + kData, kRsrcRva + static_cast<std::uint32_t>(kRawSize)); },
                "its manifest lies outside its sections"},
        Refusal{"ManifestSizePastItsSection", Manifest(kOurs),
                [](std::string& p, bool) { Put32(p, kRsrc + kData + 4, static_cast<std::uint32_t>(kRawSize)); },
                "its manifest runs past the end of its section"},
        Refusal{"FileCutInTheManifest", Manifest(kOurs),
                [](std::string& p, bool) { p.resize(kRsrc + kManifest + 40); },
                "its manifest lies past the end of the file"},
        Refusal{"NoElement", Manifest("<requestedPrivileges/>"), Nothing,
                "its manifest has no requestedExecutionLevel element"},
        Refusal{"TheElementOnlyInAComment", Manifest("<!-- " + kOurs + " -->"), Nothing,
                "its manifest has no requestedExecutionLevel element"},
        Refusal{"TwoElements", Manifest(kOurs + kOurs), Nothing,
                "its manifest has more than one requestedExecutionLevel element"},
        Refusal{"NoLevelAttribute", Manifest("<requestedExecutionLevel xlevel=\"highestAvailable\"     />"), Nothing,
                "its manifest's requestedExecutionLevel element has no level attribute"},
        Refusal{"ElementCut", "<requestedExecutionLevel level=\"highestAvailable", Nothing,
                "its manifest's requestedExecutionLevel element is cut or not well-formed"},
        Refusal{"AttributeWithoutItsQuotes", Manifest("<requestedExecutionLevel level=highestAvailable     />"),
                Nothing, "its manifest's requestedExecutionLevel element is cut or not well-formed"},
        Refusal{"CommentNotEnded", "<!-- " + Manifest(kOurs), Nothing, "its manifest ends inside a comment"},
        Refusal{"Utf16", std::string("\xFF\xFE<\0r\0", 6), Nothing,
                "its manifest is UTF-16, and only a UTF-8 manifest's level can be rewritten"},
        Refusal{"NoRoom", kNoRoom, Nothing,
                "its manifest has room for 16 characters in level=\"highestAvailable\", and requireAdministrator "
                "takes 20 (blanks after the value make room)"},
        // Four blanks: one of them must stay before uiAccess.
        Refusal{"OneCharacterShort",
                Manifest("<requestedExecutionLevel level=\"highestAvailable\"    uiAccess=\"false\"/>"), Nothing,
                "its manifest has room for 19 characters in level=\"highestAvailable\", and requireAdministrator "
                "takes 20 (blanks after the value make room)"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
