// Setup.inf as pak bundle and pak check judge it: its bytes decoded, its
// keys and values, and the archive's names against it.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tools/pak/inf_rules.h"

namespace {

using pak::InfEncoding;

// UTF-16 bytes of text (ASCII and Latin-1 only), with the order's mark.
std::string Utf16(const std::u16string& text, bool little) {
  // The mark is U+FEFF written in the chosen byte order. It is always put in front, so the row for
  // unmarked UTF-16 cuts it off again with substr(2).
  std::string bytes = little ? "\xFF\xFE" : "\xFE\xFF";
  // Units are copied one by one with no look at surrogate pairs. That lets the lone 0xD800 of one
  // row reach DecodeInf as it stands.
  for (char16_t unit : text) {
    // Splits the 16-bit unit into its two bytes: U+20AC gives low AC and high 20, so little-endian
    // order writes AC 20 and big-endian order 20 AC.
    const char low = static_cast<char>(unit & 0xFF), high = static_cast<char>(unit >> 8);
    // The braces make a string of exactly these two characters; parentheses would choose the
    // constructor that takes a count and a character. The length is explicit, so the zero high
    // byte of an ASCII letter is kept.
    bytes += little ? std::string{low, high} : std::string{high, low};
  }
  return bytes;
}

// Each row is one call of DecodeInf, first the files it reads and then those it refuses. The rows
// fix an order of choice: a byte-order mark decides first, then valid UTF-8, and the given code
// page comes last, so C3 A9 stays one letter even with 1252 given. The mark is dropped from the
// text, and line ends stay as they were.
TEST(DecodeInf, ReadsWhatSetupReadsAndRefusesTheRest) {
  struct Case {
    const char* name;
    // The file as it lies on disk. Rows with zero bytes are built by Utf16, because a plain
    // literal turned into a std::string would end at its first zero.
    std::string bytes;
    // 0 means that no code page was given; bytes that are not UTF-8 are then refused with advice
    // to name one.
    unsigned code_page;
    // In UTF-8 whatever the file was written in: the single byte E9 under 1252 and the UTF-16 unit
    // 00E9 both come out as C3 A9.
    std::string text;       // when read
    // Refused rows hold Utf8 here just to fill the field; the loop leaves them before it compares
    // the encoding.
    InfEncoding encoding;
    std::string fault;      // when refused
  } cases[] = {
      {"UTF-8 after its mark", "\xEF\xBB\xBF[Setup]\r\nName=Caf\xC3\xA9\r\n", 0, "[Setup]\r\nName=Caf\xC3\xA9\r\n",
       InfEncoding::Utf8Marked, ""},
      {"UTF-8 without a mark", "[Setup]\nName=Caf\xC3\xA9\n", 0, "[Setup]\nName=Caf\xC3\xA9\n", InfEncoding::Utf8, ""},
      {"UTF-16 little-endian", Utf16(u"[Setup]\r\nName=Caf\u00E9\r\n", true), 0, "[Setup]\r\nName=Caf\xC3\xA9\r\n",
       InfEncoding::Utf16LE, ""},
      {"UTF-16 big-endian", Utf16(u"[Setup]\nName=\u20AC\n", false), 0, "[Setup]\nName=\xE2\x82\xAC\n",
       InfEncoding::Utf16BE, ""},
      {"a legacy file in its code page", "[Setup]\nName=Caf\xE9\n", 1252, "[Setup]\nName=Caf\xC3\xA9\n",
       InfEncoding::CodePage, ""},
      {"a legacy file in a double-byte code page", "[Setup]\r\nName=\x93\xFA\x96\x7B\r\n", 932,
       "[Setup]\r\nName=\xE6\x97\xA5\xE6\x9C\xAC\r\n", InfEncoding::CodePage, ""},
      {"UTF-8 wins over the legacy code page", "Name=Caf\xC3\xA9", 1252, "Name=Caf\xC3\xA9", InfEncoding::Utf8, ""},

      {"a legacy file without its code page", "[Setup]\r\nName=Caf\xE9\r\n", 0, "", InfEncoding::Utf8,
       "Setup.inf line 2 is not UTF-8: save the file as UTF-8, or give the code page it is written in with "
       "--inf-codepage N"},
      {"bytes the legacy code page does not define", "[Setup]\nA=1\nName=\xA0\n", 932, "", InfEncoding::Utf8,
       "Setup.inf line 3 is not text in code page 932 (--inf-codepage)"},
      {"a UTF-8 mark before other bytes", "\xEF\xBB\xBF[Setup]\r\n\r\nName=Caf\xE9\r\n", 0, "", InfEncoding::Utf8,
       "Setup.inf line 3 is not UTF-8, which the byte-order mark at its start promises"},
      {"UTF-16 cut inside a unit", Utf16(u"[Setup]", true) + "x", 0, "", InfEncoding::Utf8,
       "Setup.inf is not UTF-16 little-endian, which the byte-order mark at its start promises: it ends inside a "
       "character or holds half of a surrogate pair"},
      {"UTF-16 with a lone surrogate", Utf16(u"Name=\xD800x", false), 0, "", InfEncoding::Utf8,
       "Setup.inf is not UTF-16 big-endian, which the byte-order mark at its start promises: it ends inside a "
       "character or holds half of a surrogate pair"},
      {"UTF-16 without its mark", Utf16(u"[Setup]\r\n", true).substr(2), 0, "", InfEncoding::Utf8,
       "Setup.inf holds zero bytes, as no text does (UTF-16 needs its byte-order mark, FF FE or FE FF)"},
      {"a zero character in UTF-16", Utf16(std::u16string(u"[Setup]\nName=a") + u'\0' + u"b\n", true), 0, "",
       InfEncoding::Utf8, "Setup.inf line 2: a zero character (U+0000), which is no text"},
      {"CR alone throughout", "[Setup]\rName=Notes\rDir=C:\\Notes\r", 0, "", InfEncoding::Utf8,
       "Setup.inf line 1: the line ends in a CR alone, which setup.exe does not take for a line end; save the file "
       "with CR LF or LF line ends"},
      {"CR alone after CR LF lines", "[Setup]\r\nName=Notes\rDir=C:\\Notes\r\n", 0, "", InfEncoding::Utf8,
       "Setup.inf line 2: the line ends in a CR alone, which setup.exe does not take for a line end; save the file "
       "with CR LF or LF line ends"},
      {"CR alone at the end of UTF-16", Utf16(u"[Setup]\r\nName=x\r", true), 0, "", InfEncoding::Utf8,
       "Setup.inf line 2: the line ends in a CR alone, which setup.exe does not take for a line end; save the file "
       "with CR LF or LF line ends"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const pak::InfText inf = pak::DecodeInf(c.bytes, c.code_page);
    // Compared for accepted rows too, where any fault at all is a failure.
    EXPECT_EQ(inf.fault, c.fault);
    // The test asks nothing of the text and encoding that come with a refusal, so a refused row
    // ends here.
    if (!c.fault.empty()) continue;
    EXPECT_EQ(inf.text, c.text);
    EXPECT_EQ(inf.encoding, c.encoding);
  }
}

// Beside Setup.pak the system's reader takes unmarked text in its ANSI
// code page: only UTF-8 that holds more than ASCII comes out wrong.
TEST(ProfileReaderWarning, OnlyForUnmarkedUtf8BeyondAscii) {
  struct Case {
    std::string bytes;
    unsigned code_page;
    // Empty when no warning may be given.
    std::string warning;
  } cases[] = {
      {"[Setup]\nName=Notes\n", 0, ""},
      {"\xEF\xBB\xBF[Setup]\nName=Caf\xC3\xA9\n", 0, ""},
      {Utf16(u"[Setup]\nName=Caf\u00E9\n", true), 0, ""},
      {"[Setup]\nName=Caf\xE9\n", 1252, ""},
      {"[Setup]\nName=Caf\xC3\xA9\n", 0,
       "Setup.inf line 2: more than ASCII in UTF-8 without a byte-order mark, which setup.exe beside Setup.pak reads "
       "in the system's ANSI code page; save it with a byte-order mark"},
  };
  for (const Case& c : cases) {
    const pak::InfText inf = pak::DecodeInf(c.bytes, c.code_page);
    // The warning is asked of a file that was read, so a refusal here is a broken row. ASSERT ends
    // the whole test, and the rows after it do not run.
    ASSERT_EQ(inf.fault, "") << c.bytes;
    EXPECT_EQ(pak::ProfileReaderWarning(inf), c.warning) << c.bytes;
  }
}

const std::string kGood = "[Setup]\r\nName=Notes\r\nDir=C:\\Notes\r\n";
// The common ending of the faults for a Dir that is no full path. It closes with a parenthesis
// after its dots, so Expect does not take it for a shortened sentence and compares it whole.
const std::string kDirForm =
    " (it must start with a drive, as C:\\Program Files\\..., or a share, as \\\\server\\share\\...)";

// One call of CheckInf and everything it must answer. An empty list means that nothing of that
// kind may be reported, so a row also fails on a message it did not foresee.
struct CheckCase {
  const char* name;
  // Text already decoded, handed straight to CheckInf without passing through DecodeInf.
  std::string text;
  // Without a value, CheckInf gets a null pointer and judges the text alone.
  std::optional<pak::InfArchive> archive;
  std::vector<std::string> faults, warnings;  // each the whole sentence, or the start of one ending in "..."
};

// Compares two lists of messages by position, so rows must name them in the order CheckInf reports
// them. The word in what tells faults from warnings in the output.
void Expect(const std::vector<std::string>& got, const std::vector<std::string>& want, const char* what) {
  // Guards the loop, which would read past the end of a shorter got. ASSERT leaves this function
  // only, so CheckAll still goes on to the warnings after a mismatch in the faults. The first
  // message is printed to show what came instead.
  ASSERT_EQ(got.size(), want.size()) << what << ": " << (got.empty() ? std::string("none") : got.front());
  for (std::size_t i = 0; i < want.size(); ++i) {
    const std::string& w = want[i];
    // The size test keeps w.size() - 3 from wrapping below zero on a short string; a bare "..." is
    // compared literally. For "Setup.inf has a bad Folders: Folders=yes ..." the three dots are
    // dropped, and the message must begin with the rest, including the space before them.
    if (w.size() > 3 && w.compare(w.size() - 3, 3, "...") == 0)
      EXPECT_EQ(got[i].substr(0, w.size() - 3), w.substr(0, w.size() - 3)) << what;
    else
      EXPECT_EQ(got[i], w) << what;
  }
}

// Both tests of CheckInf run their tables through this, so rows for the text alone and rows with
// an archive are held to the same comparison.
void CheckAll(const std::vector<CheckCase>& cases) {
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The pointer leads into the row's own optional, which lives as long as the table, so nothing
    // is copied for the call.
    const pak::InfVerdict verdict = pak::CheckInf(c.text, c.archive ? &*c.archive : nullptr);
    Expect(verdict.faults, c.faults, "faults");
    Expect(verdict.warnings, c.warnings, "warnings");
  }
}

TEST(CheckInf, TheTextAlone) {
  CheckAll({
      {"Name and a full Dir", kGood, std::nullopt, {}, {}},
      {"every key, in any letter case, and comments",
       "; Setup for Notes\n[Other]\nFoo=1\n[ setup ]\nNAME=Notes\ncopyright=Me\ndir=C:\\Notes\ncodepage=1250\n"
       "AppId=notes\nPublisher=Me\nVersion=1.0\nShortcut=notes.exe\nFolders=0\n; Directory=C:\\Old\n",
       std::nullopt, {}, {}},
      {"a share as Dir", "[Setup]\nName=N\nDir=\\\\server\\share\n", std::nullopt, {}, {}},
      {"a folder of a share as Dir", "[Setup]\nName=N\nDir=\\\\server\\share\\Notes\n", std::nullopt, {}, {}},

      {"no [Setup] section", "[Other]\r\nName=Notes\r\nDir=C:\\Notes\r\n", std::nullopt,
       {"Setup.inf has no [Setup] section"}, {}},
      {"an empty file", "", std::nullopt, {"Setup.inf has no [Setup] section"}, {}},
      {"a bracket that is never closed", "[Setup\nName=N\nDir=C:\\N\n", std::nullopt,
       {"Setup.inf has no [Setup] section"}, {}},
      {"no Name and no Dir", "[Setup]\r\nName=\r\nCopyright=Me\r\n", std::nullopt,
       {"Setup.inf gives no Name= in [Setup]: the program's name",
        "Setup.inf gives no Dir= in [Setup]: the directory setup.exe proposes to install to"},
       {}},
      {"a relative Dir", "[Setup]\nName=N\nDir=Program Files\\Notes\n", std::nullopt,
       {"Setup.inf's Dir is not a full path with backslashes: Dir=Program Files\\Notes" + kDirForm}, {}},
      {"a drive without its backslash", "[Setup]\nName=N\nDir=C:Notes\n", std::nullopt,
       {"Setup.inf's Dir is not a full path with backslashes: Dir=C:Notes" + kDirForm}, {}},
      {"a server without a share", "[Setup]\nName=N\nDir=\\\\server\n", std::nullopt,
       {"Setup.inf's Dir is not a full path with backslashes: Dir=\\\\server" + kDirForm}, {}},
      {"forward slashes", "[Setup]\nName=N\nDir=C:/Program Files/Notes\n", std::nullopt,
       {"Setup.inf's Dir is not a full path with backslashes: Dir=C:/Program Files/Notes (write it with backslashes: "
        "setup.exe makes the directory level by level at them)"},
       {}},

      {"a variable every Windows sets", "[Setup]\nName=N\nDir=%LOCALAPPDATA%\\Programs\\N\n", std::nullopt, {}, {}},
      {"a variable in another letter case, with slashes", "[Setup]\nName=N\nDir=%programfiles%/N\n", std::nullopt, {},
       {}},
      {"a variable not every Windows sets", "[Setup]\nName=N\nDir=%MYAPPS%\\N\n", std::nullopt, {},
       {"Setup.inf's Dir=%MYAPPS%\\N names %MYAPPS%, which not every Windows sets: setup.exe refuses to install "
        "where it is not set"}},
      {"a variable that gives no full path", "[Setup]\nName=N\nDir=Programs\\%LOCALAPPDATA%\n", std::nullopt,
       {"Setup.inf's Dir Programs\\%LOCALAPPDATA% is Programs\\C:\\Users\\user\\AppData\\Local here, which is not a "
        "full path"},
       {}},

      {"a key that is a longer form of one", kGood + "Directory=C:\\Other\r\n", std::nullopt,
       {"Setup.inf line 4: Directory= is not a key of [Setup]; did you mean Dir=?"}, {}},
      {"two letters swapped", "[Setup]\nNmae=Notes\nDir=C:\\N\n", std::nullopt,
       {"Setup.inf line 2: Nmae= is not a key of [Setup]; did you mean Name=?",
        "Setup.inf gives no Name= in [Setup]: the program's name"},
       {}},
      {"a letter off, in another case", kGood + "FOLDER=1\n", std::nullopt,
       {"Setup.inf line 4: FOLDER= is not a key of [Setup]; did you mean Folders=?"}, {}},
      {"the start of a key", kGood + "Ver=1.0\n", std::nullopt,
       {"Setup.inf line 4: Ver= is not a key of [Setup]; did you mean Version=?"}, {}},
      {"nothing near", kGood + "Title=Notes\nIcon=x.ico\n", std::nullopt,
       {"Setup.inf line 4: Title= is not a key of [Setup]", "Setup.inf line 5: Icon= is not a key of [Setup]"}, {}},
      {"a known key without \"=\"", kGood + "Version\nVersion=1.0\n", std::nullopt,
       {"Setup.inf line 4: Version without \"=\", which gives Version no value"},
       {"Setup.inf line 5: a second Version= in [Setup]; setup.exe reads only the first, on line 4"}},
      {"a key without \"=\" after its value", kGood + "Dir\n", std::nullopt, {},
       {"Setup.inf line 4: a second Dir= in [Setup]; setup.exe reads only the first, on line 3"}},
      {"unknown keys outside [Setup] and in a second one", "[Other]\nDirectory=x\n" + kGood + "[Setup]\nDirectory=y\n",
       std::nullopt, {}, {"Setup.inf line 6: a second [Setup] section, which setup.exe does not read"}},
      {"a key given twice", kGood + "dir=D:\\Notes\r\n", std::nullopt, {},
       {"Setup.inf line 4: a second Dir= in [Setup]; setup.exe reads only the first, on line 3"}},

      {"values setup.exe refuses", kGood + "CodePage=1200\nFolders=yes\nAppId=my notes\n", std::nullopt,
       {"Setup.inf names an unknown code page: CodePage=1200 ...", "Setup.inf has a bad Folders: Folders=yes ...",
        "Setup.inf has a bad AppId: AppId=my notes ..."},
       {}},
      {"a Shortcut that setup.exe refuses", kGood + "AppId=notes\nShortcut=..\\evil.exe\n", std::nullopt,
       {"Setup.inf has a bad Shortcut: Shortcut=..\\evil.exe ..."}, {}},
      {"a Shortcut without an AppId", kGood + "Shortcut=notes.exe\n", std::nullopt, {},
       {"Setup.inf has Shortcut=notes.exe but no AppId=, and setup.exe makes the shortcut only for an install with "
        "an AppId"}},
  });
}

// An archive without a file list, as --no-file-list makes it.
pak::InfArchive Flat(std::vector<std::string> names) { return {std::move(names), std::nullopt}; }

// An archive with a file list. With the base left empty, messages name the directory common to the
// files: C:\Src\bin\notes.exe and C:\Src\readme.txt give C:\Src\.
pak::InfArchive Listed(std::vector<std::string> names, std::string base = std::string()) {
  // The names are needed twice, in the archive and in its list, so they are copied; the base is
  // used once and can be moved.
  return {names, archive::FileList{names, std::move(base)}};
}

// Without Folders=1 just the last part of a name counts, in any letter case, so a\read.txt and
// b\READ.TXT collide. There is one fault for each shared name, however many files share it: three
// on x and two on y give two. With Folders=1 the paths below the base count instead, which is why
// a Shortcut must then carry its folder, while in the flat layout it must not.
TEST(CheckInf, TheArchiveAgainstIt) {
  const std::string folders = kGood + "Folders=1\r\n";
  // The AppId keeps the Shortcut rows to their point: without it CheckInf would add its warning
  // about a Shortcut with no AppId, and the number of warnings would no longer match.
  const std::string registered = kGood + "AppId=notes\r\n";
  CheckAll({
      {"one name each in the flat layout", kGood, Flat({"C:\\Src\\a\\read.txt", "C:\\Src\\b\\read.me"}), {}, {}},
      {"two files on one name", kGood, Flat({"C:\\Src\\a\\read.txt", "C:\\Src\\c.txt", "C:\\Src\\b\\READ.TXT"}),
       {"the archive's files C:\\Src\\a\\read.txt and C:\\Src\\b\\READ.TXT land on one file, read.txt, in the install "
        "directory, where setup.exe puts every file without Folders=1; add Folders=1 to keep the folders"},
       {}},
      {"three files on one name, two on another", kGood + "Folders=0\n",
       Flat({"C:\\a\\x", "C:\\b\\x", "C:\\c\\x", "C:\\a\\y", "D:\\y"}),
       {"the archive's files C:\\a\\x, C:\\b\\x and C:\\c\\x land on one file, x, ...",
        "the archive's files C:\\a\\y and D:\\y land on one file, y, ..."},
       {}},
      {"Folders=1 keeps them apart", folders, Listed({"C:\\Src\\a\\read.txt", "C:\\Src\\b\\READ.TXT"}), {}, {}},
      {"Folders=1 without a file list", folders, Flat({"C:\\Src\\a.txt"}),
       {"Setup.inf has Folders=1, but the archive has no file list (it was made with --no-file-list), and Folders=1 "
        "needs one"},
       {}},
      {"Folders=1 over two drives", folders, Listed({"C:\\Src\\a.txt", "D:\\Src\\b.txt"}),
       {"Setup.inf has Folders=1, but the archive's files do not all lie below one directory ..."}, {}},
      {"Folders=1 outside the recorded base", folders, Listed({"C:\\Src\\a.txt", "C:\\Other\\b.txt"}, "C:\\Src\\"),
       {"Setup.inf has Folders=1, but the archive's file C:\\Other\\b.txt does not lie below its base directory "
        "C:\\Src\\"},
       {}},

      {"a Shortcut to a file name, in any case", registered + "Shortcut=NOTES.exe\r\n",
       Flat({"C:\\Src\\bin\\notes.exe"}), {}, {}},
      {"a Shortcut with a folder in the flat layout", registered + "Shortcut=bin\\notes.exe\r\n",
       Flat({"C:\\Src\\bin\\notes.exe"}), {},
       {"Setup.inf's Shortcut=bin\\notes.exe names no file of the archive, whose files all land directly in the "
        "install directory (no Folders=1)"}},
      {"a Shortcut below the base", folders + "AppId=notes\r\nShortcut=bin\\notes.exe\r\n",
       Listed({"C:\\Src\\bin\\notes.exe", "C:\\Src\\readme.txt"}), {}, {}},
      {"a Shortcut to a file name with folders kept", folders + "AppId=notes\r\nShortcut=notes.exe\r\n",
       Listed({"C:\\Src\\bin\\notes.exe", "C:\\Src\\readme.txt"}), {},
       {"Setup.inf's Shortcut=notes.exe names no file of the archive, whose files go to their paths below C:\\Src\\"}},
  });
}

}  // namespace
