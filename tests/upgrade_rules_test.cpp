// An install over an installed version of its program, and the keys that
// say who an install is for: versions compared, the installed directory
// kept, the rights a machine-wide install needs, and what an upgrade
// removes of the version before it, on real files.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/install/setup_description.h"
#include "app/install/uninstall_record.h"
#include "app/install/upgrade_rules.h"
#include "record_support.h"
#include "test_support.h"

namespace {

using test_support::Exists;
using test_support::ReadFile;
using test_support::TempDir;
using test_support::WriteFile;

// Parts are compared as numbers, not as text: 1.10 is later than 1.9 because 10 is more than 9.
// Missing parts count as zero, so 2 equals 2.0.0, and leading zeros do not matter.
TEST(Versions, CompareNumberByNumber) {
  struct Case {
    const char* a;
    const char* b;
    // 1, 0 or -1 for a later, equal or earlier first version; nullopt when either text is no
    // version of plain numbers and dots, which is not the same as equal.
    std::optional<int> order;
  } cases[] = {
      {"1.0", "1.0", 0},         {"2", "2.0.0", 0},       {"1.10", "1.9", 1},   {"1.9", "1.10", -1},
      {"2.0", "10.0", -1},       {"1.0.1", "1.0", 1},     {"01.2", "1.2", 0},   {"999999999", "1", 1},
      {"", "1.0", std::nullopt}, {"1.0 beta", "1.0", std::nullopt},           {"1..2", "1.2", std::nullopt},
      {"1.", "1", std::nullopt}, {".1", "1", std::nullopt}, {"v2", "1", std::nullopt},
      {"1234567890", "1", std::nullopt},  // more than nine digits: no version this compares
      {"-1", "1", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CompareVersions(c.a, c.b), c.order) << c.a << " vs " << c.b;
    // Swapping the arguments has to turn the sign and nothing else, and a pair that cannot be
    // compared stays so both ways round.
    const std::optional<int> back = CompareVersions(c.b, c.a);
    EXPECT_EQ(back, c.order ? std::optional<int>(-*c.order) : std::nullopt) << c.b << " vs " << c.a;
  }
}

// An install is refused just when both versions can be compared and the installed one is later:
// 2.1 against 2.0.9 is decided at the second number, 1 over 0. An empty version or one such as
// "2.1 beta" has no order, and the install goes ahead.
TEST(Versions, OnlyAnEarlierVersionIsRefused) {
  struct Case {
    const char* installed;
    const char* version;
    bool refused;
  } cases[] = {
      {"2.1", "2.0.9", true}, {"2.1", "2.1", false}, {"2.1", "2.1.0", false}, {"2.1", "3", false},
      {"2.1", "", false},     {"", "1.0", false},    {"2.1 beta", "1.0", false},
  };
  for (const Case& c : cases) {
    const std::string fault = DowngradeFault("Notes", c.installed, c.version);
    EXPECT_EQ(!fault.empty(), c.refused) << c.installed << " then " << c.version << ": " << fault;
  }
  // The whole message is compared because it tells the user what to do next; both versions appear
  // in it as they were given.
  EXPECT_EQ(DowngradeFault("Notes", "2.1", "2.0"),
            "Notes 2.1 is installed, a later version than this one (2.0). Setup does not install an earlier "
            "version over a later one: uninstall Notes first");
}

// The directory has to be the same one, not merely related: the parent and a subdirectory are both
// refused. Spelling does not count, so letter case, "/", a separator at the end, "." and "x\.."
// make no difference.
TEST(InstalledPlace, OnlyTheInstalledDirectoryTakesTheUpgrade) {
  struct Case {
    const char* dir;
    bool same;
  } cases[] = {
      {"C:\\Apps\\Notes", true},      {"c:\\apps\\NOTES", true},  {"C:/Apps/Notes/", true},
      {"C:\\Apps\\Notes\\", true},    {"C:\\Apps\\.\\Notes", true}, {"C:\\Apps\\x\\..\\Notes", true},
      {"C:\\Apps\\Notes2", false},    {"C:\\Apps", false},        {"C:\\Apps\\Notes\\bin", false},
      {"D:\\Apps\\Notes", false},     {"Apps\\Notes", false},     {"", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(OtherPlaceFault("Notes", "C:\\Apps\\Notes", c.dir).empty(), c.same) << c.dir;
  EXPECT_EQ(OtherPlaceFault("Notes", "C:\\Apps\\Notes", "D:\\Notes"),
            "Notes is installed in C:\\Apps\\Notes, and Setup installs this version over it there, not in "
            "D:\\Notes. To install it elsewhere, uninstall it first");
  // An entry without a usable place takes no directory at all.
  EXPECT_FALSE(OtherPlaceFault("Notes", "", "C:\\Apps\\Notes").empty());
}

// Only letter case is overlooked; a dot and a hyphen stay different characters.
TEST(InstalledPlace, AppIdsMatchInAnyLetterCase) {
  EXPECT_TRUE(SameAppId("Example.Notes", "example.NOTES"));
  EXPECT_FALSE(SameAppId("Example.Notes", "Example.Notes2"));
  EXPECT_FALSE(SameAppId("Example.Notes", "Example-Notes"));
}

TEST(Scope, KeysAndTheRightsTheyNeed) {
  // A scope that is not known reads as isByToken, the same as none at all. InstallScope alone
  // therefore cannot tell a bad key, and ScopeFault has to be asked as well.
  struct Case {
    const char* scope;
    TInstallScope read;
    bool fault;
  } cases[] = {
      {"", TInstallScope::isByToken, false},       {"user", TInstallScope::isUser, false},
      {"User", TInstallScope::isUser, false},      {"MACHINE", TInstallScope::isMachine, false},
      {"machine", TInstallScope::isMachine, false}, {"users", TInstallScope::isByToken, true},
      {"all", TInstallScope::isByToken, true},     {"user machine", TInstallScope::isByToken, true},
  };
  for (const Case& c : cases) {
    const TSetupDescription description = ParseSetupDescription(std::string("[Setup]\nName=N\nScope=") + c.scope + "\n");
    // The description keeps the text as it was written, even a bad value: parsing does not refuse
    // it.
    EXPECT_EQ(description.Scope, c.scope);
    EXPECT_EQ(InstallScope(description), c.read) << c.scope;
    EXPECT_EQ(!ScopeFault(description).empty(), c.fault) << c.scope;
    // Name is given and the other keys are absent, so Scope is the one possible source of a fault,
    // and it must be reported exactly once.
    EXPECT_EQ(DescriptionFaults(description).size(), c.fault ? 1u : 0u) << c.scope;
  }
  // Only a machine-wide install needs an administrator.
  for (bool elevated : {false, true}) {
    EXPECT_EQ(ScopeRightsFault(TInstallScope::isUser, elevated), "");
    EXPECT_EQ(ScopeRightsFault(TInstallScope::isByToken, elevated), "");
    // The text is empty, meaning no fault, exactly when the process is elevated.
    EXPECT_EQ(ScopeRightsFault(TInstallScope::isMachine, elevated).empty(), elevated);
  }
}

TEST(Progress, IsOneOrZero) {
  for (const char* value : {"", "0", "1"}) {
    TSetupDescription description;
    description.Progress = value;
    EXPECT_EQ(ProgressFault(description), "") << value;
    EXPECT_EQ(ShowsProgress(description), std::string(value) == "1");
  }
  // The value is compared as text, so "01" and " 1" are refused although both read as the number
  // one. The field is set directly here because ParseSetupDescription drops blanks around a value.
  for (const char* value : {"2", "yes", "01", " 1"}) {
    TSetupDescription description;
    description.Progress = value;
    EXPECT_NE(ProgressFault(description).find("bad Progress"), std::string::npos) << value;
    // A refused value shows no progress, so a caller that asks this first gets the same answer as
    // for "0".
    EXPECT_FALSE(ShowsProgress(description));
  }
}

using record_support::HashOf;
using record_support::Recorded;

// Version 1 installed in a directory with the user's own file beside it;
// version 2 then installed over it (its files written, its record made).
class Upgrade : public ::testing::Test {
 protected:
  // The order matters: version 1 is written, then the user's changes, then version 2 on top, so
  // the disk looks as it does when the cleanup runs. v2_ gets no entries, shortcuts or MadeRoot,
  // which lets the tests see these carried over from v1_.
  void SetUp() override {
    v1_.AppId = v2_.AppId = "Example.Notes";
    v1_.Name = "Notes 1";
    v2_.Name = "Notes 2";
    v1_.Entries = {"HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Example.Notes"};
    v1_.Shortcuts = {"C:\\Users\\me\\Start Menu\\Programs\\Notes 1.lnk"};
    v1_.MadeRoot = true;
    v1_.MadeAbove = 1;
    v1_.Dirs = {"bin", "plugins", "plugins\\old"};
    // Version 2 records just the directory it had to make; bin was there already.
    v2_.Dirs = {"lang"};
    Put(v1_, "bin\\notes.exe", "program 1");
    Put(v1_, "old.dll", "old library");
    Put(v1_, "notes.ini", "size=10");
    Put(v1_, "plugins\\old\\one.dll", "plugin");
    Put(v1_, "Readme.txt", "read me 1");
    // The user's own file, and one of version 1's changed.
    WriteFile(dir_ / "mine.txt", "the user's");
    // Has to come after version 1's notes.ini is written. The new text is as long as the recorded
    // "size=10", so the hash and not the size shows the change.
    WriteFile(dir_ / "notes.ini", "size=12");
    Put(v2_, "bin\\notes.exe", "program 2");
    // Where letter case counts in file names this is a second file beside Readme.txt, elsewhere it
    // overwrites it. The records have to match the two names either way, or the cleanup would
    // remove version 2's file as a leftover on Windows.
    Put(v2_, "README.TXT", "read me 2");  // the same file in another letter case
    Put(v2_, "lang\\de.txt", "Notizen");
  }

  // Writes the file and records the same bytes under the name with "\". The separators are changed
  // for the disk because on POSIX systems "\" is an ordinary character in a name.
  void Put(TUninstallRecord& Record, const std::string& Path, const std::string& Bytes) {
    std::string posix = Path;
    std::replace(posix.begin(), posix.end(), '\\', '/');
    std::filesystem::create_directories(std::filesystem::path(dir_ / posix).parent_path());
    WriteFile(dir_ / posix, Bytes);
    Record.Files.push_back(Recorded(Path, Bytes));
  }

  std::unique_ptr<host::FileSystem> files_ = host::MakeNativeFileSystem();
  TempDir dir_;
  TUninstallRecord v1_, v2_;
};

TEST_F(Upgrade, RemovesWhatOnlyTheEarlierVersionWroteAndKeepsTheUsers) {
  // Of version 1's five files, bin\notes.exe and Readme.txt are in version 2 as well, which leaves
  // three. This compares the records alone, so the changed notes.ini still counts; the removal
  // below is what spares it.
  EXPECT_EQ(FilesLeftBehind(v1_, v2_).size(), 3u);  // old.dll, notes.ini, plugins\old\one.dll
  // The earlier record goes before the later one. Swapped, version 2's own files would be the ones
  // taken for leftovers.
  const TUpgradeCleanup cleanup = RemoveLeftBehind(*files_, dir_.Path(), v1_, v2_);

  EXPECT_EQ(cleanup.Report.Removed, (std::vector<std::string>{"old.dll", "plugins\\old\\one.dll"}));
  // Only version 1's changed file is news: version 2's files and the user's
  // are no leftover of version 1.
  EXPECT_EQ(cleanup.Report.Kept, std::vector<std::string>{"notes.ini (changed since the install)"});
  EXPECT_TRUE(cleanup.Report.Failed.empty());
  struct Place {
    const char* path;
    bool there;
  } places[] = {{"old.dll", false},      {"plugins", false},     {"notes.ini", true}, {"mine.txt", true},
                {"bin/notes.exe", true}, {"README.TXT", true},   {"lang/de.txt", true}};
  for (const Place& place : places) EXPECT_EQ(Exists(dir_ / place.path), place.there) << place.path;
  EXPECT_EQ(ReadFile(dir_ / "bin/notes.exe"), "program 2");
  EXPECT_EQ(ReadFile(dir_ / "notes.ini"), "size=12");

  // The record describes version 2 and what stays of version 1's making.
  const TUninstallRecord& record = cleanup.Record;
  EXPECT_EQ(record.Name, "Notes 2");
  std::vector<std::string> paths;
  for (const TRecordedFile& file : record.Files) paths.push_back(file.Path);
  // notes.ini is on disk but no longer recorded, so from here on it belongs to the user.
  EXPECT_EQ(paths, (std::vector<std::string>{"bin\\notes.exe", "README.TXT", "lang\\de.txt"}));
  // bin was made by version 1 and is still in use, so it is carried over; plugins and plugins\old
  // are gone and drop out.
  EXPECT_EQ(record.Dirs, (std::vector<std::string>{"bin", "lang"}));
  // Version 2's record had none of the next four values. Without carrying them over, a later
  // uninstall would not know of the entry, the shortcut or the directories made.
  EXPECT_EQ(record.Entries, v1_.Entries);
  EXPECT_EQ(record.Shortcuts, v1_.Shortcuts);
  EXPECT_TRUE(record.MadeRoot);
  EXPECT_EQ(record.MadeAbove, 1u);
}

// With the same record on both sides each file finds itself in the later one, so nothing is left
// over. Even notes.ini, which differs from its recorded hash, is not reported.
TEST_F(Upgrade, TheSameVersionAgainRemovesNothing) {
  const TUpgradeCleanup cleanup = RemoveLeftBehind(*files_, dir_.Path(), v1_, v1_);
  EXPECT_TRUE(cleanup.Report.Removed.empty());
  EXPECT_TRUE(cleanup.Report.Kept.empty());
  EXPECT_EQ(cleanup.Record.Files.size(), v1_.Files.size());
  EXPECT_TRUE(Exists(dir_ / "plugins/old/one.dll"));
}

}  // namespace
