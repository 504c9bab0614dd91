// The uninstall record's text, the registration keys of Setup.inf, and what
// an uninstall removes and keeps, on real files.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/install/setup_description.h"
#include "app/install/uninstall_record.h"
#include "bundle/bundle.h"
#include "platform/error.h"
#include "record_support.h"
#include "test_support.h"

namespace {

using test_support::Exists;
using test_support::ReadFile;
using test_support::TempDir;
using test_support::WriteFile;

using record_support::HashOf;
using record_support::Recorded;

// Gives every field that ExpectSame compares a value other than its default, so a field dropped in
// writing or reading shows up as a difference. Other tests build on these values: they change
// Files[0], search the text for "notes.exe", and count on readme.txt as the second file.
TUninstallRecord SampleRecord() {
  TUninstallRecord record;
  record.AppId = "Example.Notes";
  // C3 9C is the UTF-8 form of a capital U with two dots. The literal is split after it because a
  // hex escape takes in all hex digits that follow, and the "b" of the next word is one.
  record.Name = "Notes \xC3\x9C" "bersicht";
  record.Entries = {"HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Example.Notes"};
  record.Shortcuts = {"C:\\Users\\me\\Start Menu\\Programs\\Notes.lnk"};
  record.Dirs = {"bin", "bin\\plugins"};
  record.MadeRoot = true;
  record.MadeAbove = 2;
  record.Files = {Recorded("bin\\notes.exe", "program"), Recorded("readme.txt", "")};
  return record;
}

// Compares field by field so that a failure names the field. A field added to the record needs a
// line here too, or the round trip no longer covers it.
void ExpectSame(const TUninstallRecord& a, const TUninstallRecord& b) {
  EXPECT_EQ(a.AppId, b.AppId);
  EXPECT_EQ(a.Name, b.Name);
  EXPECT_EQ(a.Entries, b.Entries);
  EXPECT_EQ(a.Shortcuts, b.Shortcuts);
  EXPECT_EQ(a.Dirs, b.Dirs);
  EXPECT_EQ(a.MadeRoot, b.MadeRoot);
  EXPECT_EQ(a.MadeAbove, b.MadeAbove);
  // ASSERT leaves this function when the counts differ, so the loop below cannot index past the
  // end of b.Files. It does not end the calling test.
  ASSERT_EQ(a.Files.size(), b.Files.size());
  for (std::size_t i = 0; i < a.Files.size(); ++i) {
    EXPECT_EQ(a.Files[i].Path, b.Files[i].Path);
    EXPECT_EQ(a.Files[i].Size, b.Files[i].Size);
    EXPECT_EQ(a.Files[i].Sha256, b.Files[i].Sha256);
  }
}

// Writes the sample and parses it back, then pins the text itself: a change made to writer and
// reader alike would pass the round trip but could no longer read records already on a disk.
TEST(UninstallRecord, ReadsWhatItWrote) {
  const TUninstallRecord record = SampleRecord();
  const std::string text = FormatRecord(record);
  ExpectSame(ParseRecord(text), record);
  // The text is lines a person can read.
  EXPECT_EQ(text.rfind("Setup uninstall record 1\napp=Example.Notes\n", 0), 0u);
  // A file line holds size, hash and path in that order; 7 is the byte count of "program". The
  // leading "\n" in the search proves that "file=" starts a line.
  EXPECT_NE(text.find("\nfile=7 " + bundle::HexText(HashOf("program")) + " bin\\notes.exe\n"), std::string::npos);
}

// The writer refuses what the reader would misread or refuse: a line break inside Name would end
// its line early, and the rest would stand as a line of its own.
TEST(UninstallRecord, ValuesALineCannotHoldAreRefused) {
  TUninstallRecord record = SampleRecord();
  record.Name = "two\nlines";
  EXPECT_THROW(FormatRecord(record), host::InvalidArgument);
  // Starts again from a good record, so that the second refusal can come from the path alone and
  // not from the broken name.
  record = SampleRecord();
  record.Files[0].Path = "..\\outside.exe";
  EXPECT_THROW(FormatRecord(record), host::InvalidArgument);
}

// Every way a record can be damaged makes it refused whole: an uninstall
// then removes nothing.
TEST(UninstallRecord, DamagedRecordsAreRefused) {
  const std::string good = FormatRecord(SampleRecord());
  // A record rewritten by hand with a fresh checksum, to reach the line checks.
  auto resealed = [](const std::string& body) {
    // The checksum covers every byte before "end=", the last line break included. With a matching
    // one the text passes the checksum, so a refusal has to come from the check on the line
    // itself.
    return body + "end=" + bundle::HexText(HashOf(body)) + "\n";
  };
  // Cuts just before the last "end=". What remains ends in a line break, so text appended to it in
  // the cases starts a new line.
  const std::string body = good.substr(0, good.rfind("end="));
  // The text is a std::string because one case carries a zero byte, which a plain literal would
  // end at; that case adds it with std::string(1, '\0'). The cuts are taken from the end of a good
  // record: 1 byte removes just the final line break, 10 bytes that and nine digits of the hash.
  struct Case {
    const char* what;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"another file", "MZ\x90\x00"},
      {"cut before the end line", body},
      {"cut inside the end line", good.substr(0, good.size() - 10)},
      {"cut at the last byte", good.substr(0, good.size() - 1)},
      {"one byte changed", std::string(good).replace(good.find("notes.exe"), 1, "N")},
      {"a line added after the end", good + "file=1 00 x\n"},
      {"an unknown line", resealed(body + "run=format c:\n")},
      {"a path leaving the directory", resealed(body + "file=1 " + bundle::HexText(HashOf("x")) + " ..\\x\n")},
      {"a rooted path", resealed(body + "dir=C:\\Windows\n")},
      {"a size that is no number", resealed(body + "file=-1 " + bundle::HexText(HashOf("x")) + " x\n")},
      {"a short hash", resealed(body + "file=1 abc x\n")},
      {"no program named", resealed("Setup uninstall record 1\nname=x\n")},
      {"a later format", resealed("Setup uninstall record 2\napp=x\n")},
      // Values FormatRecord would refuse to write again.
      {"a CR in a value", resealed(body + "name=x\r\n")},
      {"a zero byte in a value", resealed(body + "shortcut=C:\\a" + std::string(1, '\0') + ".lnk\n")},
      // The program picks the entry removed: the list itself, or a key
      // beside the program's own, would be another program's.
      {"a program that climbs", resealed("Setup uninstall record 1\napp=x\\..\\Other\n")},
      {"a program that is the list", resealed("Setup uninstall record 1\napp=..\n")},
      {"a program with a blank", resealed("Setup uninstall record 1\napp=Notes App\n")},
      {"a program too long", resealed("Setup uninstall record 1\napp=" + std::string(65, 'x') + "\n")},
      // The bounds a fault would loosen.
      {"more levels above than a path has", resealed(body + "above=256\n")},
      {"an empty program", resealed("Setup uninstall record 1\napp=\n")},
      {"a stray byte in place of the last line break", good.substr(0, good.size() - 1) + "x"},
  };
  // Expects EDamagedRecord itself, not just any exception; c.what names the failing case, since
  // the loop shares one line.
  for (const Case& c : cases) EXPECT_THROW(ParseRecord(c.text), EDamagedRecord) << c.what;
}

// The earlier record goes first and the later one second. Name comes from the later; entries,
// shortcuts and directories are joined without repeats; a file in both is taken from the later,
// matched in any letter case.
TEST(UninstallRecord, MergeKeepsBothInstallsAndTheLaterFiles) {
  TUninstallRecord first = SampleRecord();
  TUninstallRecord second;
  second.AppId = first.AppId;
  second.Name = "Notes 2";
  second.Entries = first.Entries;
  second.Shortcuts = {"C:\\Users\\me\\Start Menu\\Programs\\Notes 2.lnk"};
  second.Dirs = {"BIN", "data"};  // the same directory in another case counts once
  second.Files = {Recorded("BIN\\NOTES.EXE", "program 2"), Recorded("data\\new.txt", "new")};
  TUninstallRecord merged = MergeRecords(first, second);
  EXPECT_EQ(merged.Name, "Notes 2");
  EXPECT_EQ(merged.Entries, first.Entries);
  EXPECT_EQ(merged.Shortcuts.size(), 2u);
  // "BIN" matches "bin" and adds nothing, and the earlier spelling stays; "data" is new and goes
  // at the end.
  EXPECT_EQ(merged.Dirs, (std::vector<std::string>{"bin", "bin\\plugins", "data"}));
  // The second record leaves MadeRoot and MadeAbove at their defaults, as an install into an
  // existing directory would. The first one's values have to survive, or the merged record would
  // forget that the directories were made by an install.
  EXPECT_TRUE(merged.MadeRoot);
  EXPECT_EQ(merged.MadeAbove, 2u);
  ASSERT_EQ(merged.Files.size(), 3u);
  // The earlier bin\notes.exe drops out and the later entry comes after what is left of the first
  // record: readme.txt, BIN\NOTES.EXE, data\new.txt. Its hash has to be the later one too, or the
  // file now on disk would count as changed and be kept.
  EXPECT_EQ(merged.Files[0].Path, "readme.txt");
  EXPECT_EQ(merged.Files[1].Path, "BIN\\NOTES.EXE");
  EXPECT_EQ(merged.Files[1].Sha256, HashOf("program 2"));
}

// A directory can be removed only once it is empty, so a\b\c has to go before a\b, and that before
// a. The input lists a parent first and a\b last, so neither the given order nor its reverse would
// pass.
TEST(UninstallRecord, DirectoriesGoDeepestFirst) {
  TUninstallRecord record;
  record.Dirs = {"a", "a\\b\\c", "d", "a\\b"};
  EXPECT_EQ(RemovalOrder(record), (std::vector<std::string>{"a\\b\\c", "a\\b", "a", "d"}));
}

TEST(RegistrationKeys, AreCheckedBeforeAnythingIsDone) {
  // One row per rule. The two rows of digits are 64 and 65 characters long and mark the longest
  // AppId that passes. C2 85 is the UTF-8 form of the control character U+0085, so Publisher is
  // checked for control characters beyond ASCII as well as for a tab.
  struct Case {
    const char* app_id;
    const char* name;
    const char* publisher;
    const char* version;
    const char* shortcut;
    const char* fault;  // a part of the text, or "" for none
  } cases[] = {
      {"", "", "\x01", "\x01", "..\\x", ""},  // without an AppId nothing else is looked at
      {"Example.Notes-2_x", "Notes", "Example Ltd.", "1.2.3 beta", "bin\\notes.exe", ""},
      {"0123456789012345678901234567890123456789012345678901234567890123", "N", "", "", "", ""},
      {"01234567890123456789012345678901234567890123456789012345678901234", "N", "", "", "", "AppId="},
      {"Notes App", "N", "", "", "", "bad AppId"},
      {"Notes\\..\\x", "N", "", "", "", "bad AppId"},
      {"\xC3\x9C" "bersicht", "N", "", "", "", "bad AppId"},
      {"..", "N", "", "", "", "bad AppId"},
      {"Notes", "", "", "", "", "no Name"},
      {"Notes", "N", "Tab\there", "", "", "bad Publisher"},
      {"Notes", "N", "C1 \xC2\x85", "", "", "bad Publisher"},
      {"Notes", "N", "", "1.0\x7F", "", "bad Version"},
      {"Notes", "N", "", "", "..\\notes.exe", "bad Shortcut"},
      {"Notes", "N", "", "", "C:\\Windows\\notepad.exe", "bad Shortcut"},
      {"Notes", "N", "", "", "\\notes.exe", "bad Shortcut"},
      {"Notes", "N", "", "", "bin/notes.exe", "bad Shortcut"},
      {"Notes", "N", "", "", "uninstall.EXE", "uninstaller"},
      {"Notes", "N", "", "", "Uninstall.dat", "uninstaller"},
  };
  for (const Case& c : cases) {
    TSetupDescription description;
    description.AppId = c.app_id;
    description.Name = c.name;
    description.Publisher = c.publisher;
    description.Version = c.version;
    description.Shortcut = c.shortcut;
    std::string fault = RegistrationFault(description);
    // An empty expected text needs its own comparison: find("") succeeds in any string, so the
    // search below would pass whatever fault came back.
    if (*c.fault == 0)
      EXPECT_EQ(fault, "") << c.app_id;
    else
      EXPECT_NE(fault.find(c.fault), std::string::npos) << c.app_id << ": " << fault;
  }
}

// Blanks around key and value are dropped, and so are the quotes around a value: "AppId =
// Example.Notes " reads as "Example.Notes".
TEST(RegistrationKeys, ReadFromTheDescription) {
  TSetupDescription description =
      ParseSetupDescription("[Setup]\nName=Notes\nAppId = Example.Notes \nPublisher=\"Example Ltd.\"\n"
                            "Version=1.2\nShortcut=bin\\notes.exe\n");
  EXPECT_EQ(description.AppId, "Example.Notes");
  EXPECT_EQ(description.Publisher, "Example Ltd.");
  EXPECT_EQ(description.Version, "1.2");
  EXPECT_EQ(description.Shortcut, "bin\\notes.exe");
  // A missing AppId reads as empty and is no error here. RegistrationFault takes an empty one to
  // mean that there is nothing to check.
  EXPECT_EQ(ParseSetupDescription("[Setup]\nName=Notes\n").AppId, "");
}

// Each character Windows forbids in a file name turns into one underscore, so the six after the C
// give six.
TEST(RegistrationKeys, ShortcutNamesAreFileNames) {
  EXPECT_EQ(ShortcutFileName("Notes"), "Notes.lnk");
  EXPECT_EQ(ShortcutFileName("Notes: A/B \\ C*?\"<>|"), "Notes_ A_B _ C______.lnk");
  // Dots and blanks at the end go before ".lnk" is added: "Notes 2.0. " loses its blank, then its
  // dot, while the dot inside 2.0 stays.
  EXPECT_EQ(ShortcutFileName("Notes 2.0. "), "Notes 2.0.lnk");
  // Here the same trimming leaves nothing, and an underscore stands in, so that the file is not
  // named just ".lnk".
  EXPECT_EQ(ShortcutFileName(".."), "_.lnk");
}

// Paths as the uninstaller compares them: the way the system resolves
// them, letters in any case, both separators.
TEST(RecordedPaths, AreComparedAsTheSystemResolvesThem) {
  const std::string dir = "C:\\Apps\\Notes";
  // The cases rule out a plain comparison of beginnings: Notes2 starts with the whole of dir and
  // still lies outside. In the row with four ".." the first two climb from Notes to C:\, the other
  // two have no effect there, and Apps\Notes\x then leads back inside.
  struct Case {
    const char* path;
    bool within;
  } cases[] = {
      {"C:\\Apps\\Notes\\bin\\notes.exe", true},
      {"c:/apps/NOTES/bin/./notes.exe", true},
      {"C:\\Apps\\Notes\\bin\\..\\notes.exe", true},
      {"C:\\Apps\\Notes", true},
      {"C:\\Apps\\Notes\\", true},
      {"C:\\Apps\\Notes\\..\\Other\\notes.exe", false},
      {"C:\\Apps\\Notes\\bin/../../Other", false},
      {"C:\\Apps\\Notes2\\notes.exe", false},  // a name that starts alike
      {"C:\\Apps\\Notes\\..\\..\\..\\..\\Apps\\Notes\\x", true},  // the root stops ".."
      {"D:\\Apps\\Notes\\x", false},
      {"Apps\\Notes\\x", false},  // relative: nowhere
      {"C:Apps\\Notes\\x", false},
      {"\\\\?\\C:\\Apps\\Notes\\x", false},  // read literally by the system
      {"\\\\server\\share\\Apps\\Notes\\x", false},
  };
  // The directory itself counts as within. A caller that needs something inside it has to rule
  // that case out, as the last checks on ShortcutTargetFault show.
  for (const Case& c : cases) EXPECT_EQ(PathWithin(c.path, dir), c.within) << c.path;
  // Letters become small, "/" becomes "\", and "." and doubled separators vanish; "bin\.." cancels
  // out, which leaves c:\apps\notes\x.exe.
  EXPECT_EQ(CanonicalPath("C:/Apps/./Notes//bin\\..\\X.exe"), "c:\\apps\\notes\\x.exe");
  // Server and share together are the root of a network path, so neither ".." can remove them.
  EXPECT_EQ(CanonicalPath("\\\\Server\\Share\\..\\..\\x"), "\\\\server\\share\\x");
  // A drive root keeps its separator: "c:" alone would mean the current directory on that drive.
  EXPECT_EQ(CanonicalPath("C:\\.."), "c:\\");
  EXPECT_EQ(CanonicalPath("/tmp/a/../b"), "\\tmp\\b");
}

TEST(RecordedPaths, OnlyAShortcutRightInAProgramsFolderThatLeadsIntoTheInstallGoes) {
  // Two folders, so that the cases show a shortcut accepted in either one.
  const std::vector<std::string> programs = {"C:\\Users\\me\\Start Menu\\Programs",
                                             "C:\\ProgramData\\Start Menu\\Programs"};
  // A shortcut is accepted directly in one of the folders, under a name that has something before
  // ".lnk". In the row with five "..", the folder lies four levels below C:\, so the path resolves
  // to C:\victim.lnk.
  struct Case {
    std::string path;
    bool placed;
  } cases[] = {
      {programs[0] + "\\Notes.lnk", true},
      {"c:/programdata/start menu/programs/NOTES.LNK", true},
      {programs[0] + "\\..\\Programs\\Notes.lnk", true},
      // Split at "\\" alone, this looked like a name in the folder.
      {programs[0] + "\\../../../../../victim.lnk", false},
      {programs[0] + "\\..\\victim.lnk", false},
      {programs[0] + "\\Sub\\Notes.lnk", false},
      {programs[0] + "\\notes.exe", false},
      {programs[0] + "\\.lnk", false},
      {programs[0], false},
      {"C:\\Users\\me\\Start Menu\\Programs2\\Notes.lnk", false},
  };
  for (const Case& c : cases) EXPECT_EQ(ShortcutPlaceFault(c.path, programs).empty(), c.placed) << c.path;
  // With no known folder nothing can be in the right place, so an empty list refuses every path
  // instead of letting it through.
  EXPECT_FALSE(ShortcutPlaceFault(programs[0] + "\\Notes.lnk", {}).empty());

  // The second half of the rule: the shortcut has to lead to something inside the install. The
  // directory itself, which PathWithin accepts, is refused here, and so is an empty target.
  const std::string dir = "C:\\Apps\\Notes";
  EXPECT_EQ(ShortcutTargetFault("C:\\Apps\\Notes\\bin\\notes.exe", dir), "");
  EXPECT_EQ(ShortcutTargetFault("c:\\apps\\notes\\NOTES.EXE", dir), "");
  EXPECT_NE(ShortcutTargetFault("C:\\Apps\\Other\\notes.exe", dir), "");
  EXPECT_NE(ShortcutTargetFault("C:\\Apps\\Notes\\..\\Other\\notes.exe", dir), "");
  EXPECT_NE(ShortcutTargetFault("C:\\Apps\\Notes", dir), "");
  EXPECT_NE(ShortcutTargetFault("", dir), "");
}

TEST(RecordedPaths, OnlyTheInstallsOwnEntryGoes) {
  const std::string dir = "C:\\Apps\\Notes";
  const std::string own = "\"C:\\Apps\\Notes\\Uninstall.exe\" /UNINSTALL";
  using Text = std::optional<std::string>;
  // nullopt stands for a value the entry does not have, which is kept apart from an empty one;
  // both are refused. Location and command each have to point to this install, since either alone
  // could belong to another. The command's program is recognised with or without quotes, and what
  // follows /UNINSTALL does not matter.
  struct Case {
    Text location, command;
    bool own;
  } cases[] = {
      {dir, own, true},
      {"c:/apps/notes/", "\"c:\\apps\\notes\\uninstall.exe\" /UNINSTALL /S", true},
      {dir, "C:\\Apps\\Notes\\Uninstall.exe /UNINSTALL", true},
      {"C:\\Apps\\Other", own, false},  // another install of the same program, or another program
      {dir, "\"C:\\Apps\\Other\\Uninstall.exe\" /UNINSTALL", false},
      {dir, "\"C:\\Apps\\Notes\\other.exe\" /UNINSTALL", false},
      {std::nullopt, own, false},
      {dir, std::nullopt, false},
      {dir, "", false},
      {"", own, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(EntryElsewhere(c.location, c.command, dir).empty(), c.own)
        << c.location.value_or("(none)") << " " << c.command.value_or("(none)");
}

// An install directory with what an install wrote, and what came later.
class Removal : public ::testing::Test {
 protected:
  // Writes each file and records it from the same bytes, so record and disk agree until a test
  // changes one of them. The order of this list is also the order in which the tests expect
  // removed files to be reported.
  void SetUp() override {
    record_.AppId = "Example.Notes";
    record_.Name = "Notes";
    record_.Dirs = {"bin", "bin\\plugins", "data", "empty"};
    for (const auto& [path, bytes] : std::vector<std::pair<std::string, std::string>>{
             {"bin/notes.exe", "program"},
             {"bin/plugins/one.dll", "plugin"},
             {"data/changed.txt", "as installed"},
             {"data/missing.txt", "gone"},
             {"readme.txt", "read me"}}) {
      std::filesystem::create_directories(std::filesystem::path(dir_ / path).parent_path());
      WriteFile(dir_ / path, bytes);
      // The disk path uses "/", which works on every platform, while the record holds "\" as an
      // install writes it. The removal has to translate between the two.
      std::string windows = path;
      std::replace(windows.begin(), windows.end(), '/', '\\');
      record_.Files.push_back(Recorded(windows, bytes));
    }
    // No file creates this directory on the way, so it is made here; it covers a recorded
    // directory that is empty from the start.
    std::filesystem::create_directories(dir_ / "empty");
    // These two are left out of record_ on purpose of the tests: they have to stay and must not be
    // reported as files the install did not make.
    WriteFile(dir_ / "Uninstall.exe", "MZ");
    WriteFile(dir_ / "Uninstall.dat", "record");
  }

  // GoogleTest builds a new fixture object for each test, so record_ is empty before SetUp fills
  // it.
  std::unique_ptr<host::FileSystem> files_ = host::MakeNativeFileSystem();
  TempDir dir_;
  TUninstallRecord record_;
};

TEST_F(Removal, UnchangedGoChangedAndUnlistedStay) {
  WriteFile(dir_ / "data/changed.txt", "as modified.");  // the same size, other bytes: the hash decides
  // A recorded file that is already gone is no failure: it appears in none of Removed, Kept and
  // Failed.
  std::filesystem::remove(dir_ / "data/missing.txt");
  WriteFile(dir_ / "data/mine.txt", "the user's");
  TRemovalReport report = RemoveRecordedFiles(*files_, dir_.Path(), record_);

  EXPECT_EQ(report.Removed, (std::vector<std::string>{"bin\\notes.exe", "bin\\plugins\\one.dll", "readme.txt"}));
  // Recorded files that were changed come first, then what is found in the directories without
  // being recorded.
  EXPECT_EQ(report.Kept, (std::vector<std::string>{"data\\changed.txt (changed since the install)",
                                                   "data\\mine.txt (not made by the install)"}));
  EXPECT_TRUE(report.Failed.empty()) << (report.Failed.empty() ? "" : report.Failed[0]);
  EXPECT_FALSE(Exists(dir_ / "bin"));
  EXPECT_FALSE(Exists(dir_ / "empty"));
  EXPECT_TRUE(Exists(dir_ / "data/changed.txt"));
  EXPECT_TRUE(Exists(dir_ / "data/mine.txt"));
  // The uninstaller and its record go once the program has ended.
  EXPECT_TRUE(Exists(dir_ / "Uninstall.exe"));
  EXPECT_TRUE(Exists(dir_ / "Uninstall.dat"));
  // Left is the record of what remains to be removed. The changed file is not in it, for it now
  // counts as the user's; data is, because the two kept files stop it from being removed.
  EXPECT_TRUE(report.Left.Files.empty());
  EXPECT_EQ(report.Left.Dirs, std::vector<std::string>{"data"});
}

// Here the size alone tells: readme.txt grew from 7 to 17 bytes. The unrecorded directory is
// empty, yet it stays and is reported with a "\" at its end, and it holds bin\plugins and bin in
// place.
TEST_F(Removal, AFileOfAnotherSizeStays) {
  WriteFile(dir_ / "readme.txt", "read me, and more");
  WriteFile(dir_ / "added.txt", "x");
  std::filesystem::create_directories(dir_ / "bin/plugins/cache");
  TRemovalReport report = RemoveRecordedFiles(*files_, dir_.Path(), record_);
  EXPECT_EQ(report.Kept, (std::vector<std::string>{"readme.txt (changed since the install)",
                                                   "added.txt (not made by the install)",
                                                   "bin\\plugins\\cache\\ (not made by the install)"}));
  EXPECT_TRUE(Exists(dir_ / "bin/plugins/cache"));
  EXPECT_FALSE(Exists(dir_ / "bin/plugins/one.dll"));
  // The directories left come deepest first, the order of removal, and not in the order SetUp
  // recorded them.
  EXPECT_EQ(report.Left.Dirs, (std::vector<std::string>{"bin\\plugins", "bin"}));
}

// A record handed over with paths that leave the directory (a record read
// elsewhere refuses them) still touches nothing outside it.
TEST_F(Removal, PathsThatResolveOutsideTheDirectoryAreKept) {
  TempDir outside;
  WriteFile(outside / "victim.txt", "victim");
  std::filesystem::create_directories(outside / "victims");
  // Leads from the install directory to the second temporary directory, given that both have the
  // same parent.
  const std::string up = "..\\" + std::filesystem::path(outside.Path()).filename().string();
  // Size and hash match the file outside, so the check for changes would let it be removed; just
  // the check of its place protects it.
  record_.Files.push_back(Recorded(up + "\\victim.txt", "victim"));
  // The same target, reached with "/" and through bin: the first ".." undoes bin and the second
  // leaves the install directory.
  record_.Files.push_back(Recorded("bin/../../" + std::filesystem::path(outside.Path()).filename().string() +
                                       "/victim.txt",
                                   "victim"));
  record_.Dirs.push_back(up + "\\victims");
  // "." resolves to the install directory itself. It is kept under the same reason as the paths
  // outside, since a recorded directory has to lie below the root.
  record_.Dirs.push_back(".");
  TRemovalReport report = RemoveRecordedFiles(*files_, dir_.Path(), record_);
  EXPECT_EQ(ReadFile(outside / "victim.txt"), "victim");
  EXPECT_TRUE(Exists(outside / "victims"));
  EXPECT_TRUE(Exists(dir_.Path()));
  for (const std::string& kept : {up + "\\victim.txt", up + "\\victims", std::string(".")})
    EXPECT_NE(std::find(report.Kept.begin(), report.Kept.end(), kept + " (it lies outside the install directory)"),
              report.Kept.end())
        << kept;
  // A refused path does not stop the rest: the valid entries of the record are still removed.
  // ParseRecord, in contrast, refuses the whole record.
  EXPECT_FALSE(Exists(dir_ / "readme.txt"));
}

// The uninstaller's log may not be its record or itself, by any name.
TEST_F(Removal, TheLogIsNeverTheUninstallersOwnFile) {
  EXPECT_NE(RecordFileFault(*files_, dir_ / "Uninstall.dat", dir_.Path()), "");
  EXPECT_NE(RecordFileFault(*files_, dir_ / "Uninstall.exe", dir_.Path()), "");
  EXPECT_EQ(RecordFileFault(*files_, dir_ / "uninstall.log", dir_.Path()), "");
  // Other files in the directory are accepted, even an installed one; the rule covers the
  // uninstaller's two files and no more.
  EXPECT_EQ(RecordFileFault(*files_, dir_ / "readme.txt", dir_.Path()), "");
#ifndef _WIN32
  // The name log.txt gives nothing away, so the check has to find out which file it leads to.
  // Writing the log through this link would overwrite the record.
  std::filesystem::create_symlink(dir_ / "Uninstall.dat", dir_ / "log.txt");
  EXPECT_NE(RecordFileFault(*files_, dir_ / "log.txt", dir_.Path()), "");
#endif
}

// A file another program holds (here: its directory cannot be opened the
// first times) is tried again; one still held when patience runs out stays
// recorded, with the directories above it.
TEST_F(Removal, AHeldFileIsTriedAgainOrLeftInTheRecord) {
  // Passes everything on to the real file system, except that the first opens of a directory with
  // "plugins" in its path fail.
  class Held : public host::ForwardingFileSystem {
   public:
    Held(int refusals) : ForwardingFileSystem(host::MakeNativeFileSystem()), refusals_(refusals) {}
    std::unique_ptr<host::Directory> OpenDirectory(const std::string& root, const std::string& path,
                                                   bool create) override {
      // The path is tested first, so opens of other directories do not use up refusals. With 2,
      // the first two matching opens throw and the third goes through.
      if (path.find("plugins") != std::string::npos && refusals_-- > 0)
        throw host::IoError("Cannot open " + path + ": held by another program");
      return ForwardingFileSystem::OpenDirectory(root, path, create);
    }

   private:
    int refusals_;
  };
  {
    // Two refusals fit well within five seconds, so the file goes in the end and nothing is
    // reported as failed.
    Held held(2);
    TRemovalReport report = RemoveRecordedFiles(held, dir_.Path(), record_, std::chrono::seconds(5));
    EXPECT_TRUE(report.Failed.empty());
    EXPECT_FALSE(Exists(dir_ / "bin"));
  }
  // The run above removed the installed files, so one.dll is the one recorded file present again.
  // The others are missing, which is no failure, and so exactly one is expected below.
  WriteFile(dir_ / "bin/plugins/one.dll", "plugin");
  // Far more refusals than the half second of patience is meant to use up, so the file stays held
  // to the end.
  Held held(1000);
  TRemovalReport report = RemoveRecordedFiles(held, dir_.Path(), record_, std::chrono::milliseconds(500));
  ASSERT_EQ(report.Failed.size(), 1u);
  EXPECT_EQ(report.Failed[0].rfind("bin\\plugins\\one.dll: Cannot open ", 0), 0u) << report.Failed[0];
  // The file stays in Left, unlike a changed one, so that a later uninstall can try it again.
  ASSERT_EQ(report.Left.Files.size(), 1u);
  EXPECT_EQ(report.Left.Files[0].Path, "bin\\plugins\\one.dll");
  EXPECT_TRUE(Exists(dir_ / "bin/plugins/one.dll"));
}

#ifndef _WIN32
// A link planted where an installed file or directory was is never
// followed: what it leads to stays untouched.
TEST_F(Removal, LinksAreNeverFollowed) {
  TempDir outside;
  // These files have the very bytes that were recorded for notes.exe and one.dll. A removal that
  // followed the links would find size and hash matching and delete them.
  WriteFile(outside / "program", "program");
  WriteFile(outside / "one.dll", "plugin");
  std::filesystem::remove(dir_ / "bin/notes.exe");
  std::filesystem::create_symlink(outside / "program", dir_ / "bin/notes.exe");
  std::filesystem::remove_all(dir_ / "bin/plugins");
  // Now the link is a directory above the file, so bin\plugins\one.dll leads to the copy outside.
  // Checking just the last part of the path for a link would miss it.
  std::filesystem::create_directory_symlink(outside.Path(), dir_ / "bin/plugins");
  TRemovalReport report = RemoveRecordedFiles(*files_, dir_.Path(), record_);
  EXPECT_TRUE(Exists(outside / "program"));
  EXPECT_TRUE(Exists(outside / "one.dll"));
  // The links themselves stay too: they are not what the install wrote.
  EXPECT_TRUE(std::filesystem::is_symlink(dir_ / "bin/notes.exe"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir_ / "bin/plugins"));
  EXPECT_NE(std::find(report.Kept.begin(), report.Kept.end(), "bin\\notes.exe (a link now stands there)"),
            report.Kept.end());
  EXPECT_NE(std::find(report.Kept.begin(), report.Kept.end(), "bin\\plugins\\one.dll (a link now stands there)"),
            report.Kept.end());
}

TEST_F(Removal, AFileThatCannotBeRemovedIsLeftInTheRecord) {
  // Permission bits do not hold root back, so the failure this test needs would not occur.
  if (::geteuid() == 0) GTEST_SKIP() << "root removes files from read-only directories";
  // On POSIX systems, removing a file takes write permission on its directory, not on the file.
  std::filesystem::permissions(dir_ / "bin/plugins", std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::remove);
  TRemovalReport report = RemoveRecordedFiles(*files_, dir_.Path(), record_, std::chrono::milliseconds(0));
  // The permission is given back before the first ASSERT, which may leave the test early; the
  // directory could then not be cleared away.
  std::filesystem::permissions(dir_ / "bin/plugins", std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add);
  ASSERT_EQ(report.Failed.size(), 1u);
  EXPECT_EQ(report.Failed[0].rfind("bin\\plugins\\one.dll: ", 0), 0u);
  ASSERT_EQ(report.Left.Files.size(), 1u);
  EXPECT_EQ(report.Left.Files[0].Path, "bin\\plugins\\one.dll");
  EXPECT_EQ(report.Left.Dirs, (std::vector<std::string>{"bin\\plugins", "bin"}));
  EXPECT_TRUE(Exists(dir_ / "bin/plugins/one.dll"));
}
#endif

}  // namespace
