// An install with an AppId, from the real setup.exe beside this program:
// the program-list entry with its values, the Start-menu shortcut, the
// uninstaller and its record; then the uninstaller run as a package manager
// runs it (the entry's quiet command) and with its question, which removes
// what the install made and keeps what the user changed or added.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/system/SystemEntries.h"
#include "app/install/uninstall_record.h"
#include "archive/dos_time.h"
#include "archive/paths.h"
#include "archive/writer.h"
#include "bundle/bundle.h"
#include "bundle/sha256.h"
#include "log_support.h"
#include "setup_process.h"
#include "packed_file.h"
#include "test_support.h"
#include "window_probe.h"

namespace {

using log_support::LogLines;
using setup_process::ProgramDir;
using setup_process::SetupProcess;
using test_support::Exists;
using test_support::ReadFile;
using test_support::TempDir;
using test_support::WriteFile;
using window_probe::Child;
using window_probe::TextOf;

const host::LocalTime kTime{2022, 5, 6, 7, 8, 10};
const char kKeyBase[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// The values of a program-list entry, numbers written in decimal; empty
// when there is none under either root. Root says where it was found.
std::map<std::string, std::string> EntryValues(const std::string& AppId, std::string* Root = nullptr) {
  std::map<std::string, std::string> values;
  for (auto [root, name] : {std::pair{HKEY_CURRENT_USER, "HKCU"}, std::pair{HKEY_LOCAL_MACHINE, "HKLM"}}) {
    HKEY key;
    if (RegOpenKeyExA(root, (kKeyBase + AppId).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) continue;
    if (Root != nullptr) *Root = name;
    for (DWORD i = 0;; ++i) {
      char value_name[256];
      DWORD name_size = sizeof value_name, type = 0;
      BYTE data[4096];
      DWORD data_size = sizeof data;
      if (RegEnumValueA(key, i, value_name, &name_size, nullptr, &type, data, &data_size) != ERROR_SUCCESS) break;
      if (type == REG_DWORD)
        values[value_name] = std::to_string(*reinterpret_cast<DWORD*>(data));
      else if (type == REG_SZ)
        values[value_name] = std::string(reinterpret_cast<char*>(data), data_size > 0 ? data_size - 1 : 0);
      else
        values[value_name] = "type " + std::to_string(type);
    }
    RegCloseKey(key);
    return values;
  }
  return values;
}

bool Gone(const std::string& path) {
  for (int i = 0; i < 200 && Exists(path); ++i) Sleep(50);
  return !Exists(path);
}

std::string Today() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  char text[16];
  wsprintfA(text, "%04u%02u%02u", now.wYear, now.wMonth, now.wDay);
  return text;
}

// A package (Setup.inf with an AppId, Setup.pak) beside a copy of setup.exe
// in dist\, made from the files given; installs go below apps\. Setup
// restores every file into the install directory itself, whatever folder
// it was packed from.
class UninstallTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // An entry a failed test left behind goes with it.
    for (system_entries::Scope scope : {system_entries::Scope::CurrentUser, system_entries::Scope::LocalMachine}) {
      std::string why;
      system_entries::RemoveUninstallEntry(scope, app_id_, why);
      DeleteFileA((ProgramsFolderOf(scope) + "\\" + name_ + ".lnk").c_str());
    }
  }

  static std::string ProgramsFolderOf(system_entries::Scope scope) {
    try {
      return system_entries::ProgramsFolder(scope);
    } catch (const std::exception&) {
      return std::string();
    }
  }

  // Makes dir\Setup.pak of files and dir\Setup.inf with inf_extra after
  // Name, with setup.exe beside them.
  void MakePackage(const std::string& dir, const std::vector<PackedFile>& files, const std::string& inf_extra,
                   std::int64_t volume_size = 0) {
    std::vector<archive::WriterEntry> entries;
    for (const PackedFile& file : files)
      entries.push_back({"C:\\Src\\Notes\\" + file.name, WriteFile(work_ / ("src\\" + file.name), file.data),
                         file.Stamp(),
                         static_cast<std::int64_t>(file.data.size())});
    std::filesystem::create_directories(dir);
    archive::WriterOptions options;
    options.volume_size = volume_size;
    archive::WriteArchive(*fs_, dir + "\\Setup.pak", entries, options);
    std::filesystem::remove_all(work_ / "src");
    WriteFile(dir + "\\Setup.inf", "[Setup]\r\nName=" + name_ + "\r\n" + inf_extra);
    WriteFile(dir + "\\setup.exe", ReadFile(ProgramDir() + "setup.exe"));
  }

  std::string Keys() const {
    return "AppId=" + app_id_ + "\r\nPublisher=Example Software Ltd\r\nVersion=2.1.0\r\nShortcut=notes.exe\r\n";
  }

  // Runs exe with arguments, without a window; its exit code.
  std::optional<DWORD> RunSilently(const std::string& exe, const std::string& arguments) {
    SetupProcess setup(exe, arguments, work_.Path());
    if (!setup.Started()) {
      ADD_FAILURE() << "cannot start " << setup.CommandLine();
      return std::nullopt;
    }
    return setup_process::WaitWithoutWindows(setup);
  }

  // Runs a command line as a package manager does: the program is the
  // quoted text at its start.
  std::optional<DWORD> RunCommand(const std::string& command) {
    EXPECT_EQ(command.substr(0, 1), "\"");
    std::size_t close = command.find('"', 1);
    return RunSilently(command.substr(1, close - 1), command.substr(close + 2));
  }

  std::string Install(const std::string& dist, const std::string& target, const char* log_name = "install.log") {
    const std::string log = work_ / log_name;
    EXPECT_EQ(RunSilently(dist + "\\setup.exe", "/S \"/DIR=" + target + "\" /LOG=" + log), std::optional<DWORD>(0))
        << ReadFile(log);
    return log;
  }

  TempDir work_;
  const std::string app_id_ = "SetupTest.Notes." + std::to_string(GetCurrentProcessId());
  const std::string name_ = "Setup Test Notes " + std::to_string(GetCurrentProcessId());
  const std::string dist_ = work_ / "dist", apps_ = work_ / "apps";
  const std::vector<PackedFile> files_{{"notes.exe", "MZ not really a program", kTime},
                                       {"de.txt", "Notizen", kTime},
                                       {"readme.txt", "Read me.\r\n", kTime},
                                       {"notes.ini", "[notes]\r\nsize=10\r\n", kTime}};
  std::unique_ptr<host::FileSystem> fs_ = host::MakeNativeFileSystem();
};

// The whole round as a package manager drives it: a silent install enters
// the program in the list with every value, makes the shortcut, and the
// entry's quiet command removes what the install made and nothing else.
TEST_F(UninstallTest, SilentInstallThenQuietUninstall) {
  MakePackage(dist_, files_, Keys());
  const std::string target = apps_ + "\\Example\\Notes";
  const std::string install_log = Install(dist_, target);

  std::string root;
  std::map<std::string, std::string> values = EntryValues(app_id_, &root);
  ASSERT_FALSE(values.empty()) << "no program-list entry for " << app_id_;
  const std::string uninstaller = target + "\\Uninstall.exe";
  std::uint64_t bytes = ReadFile(uninstaller).size();
  for (const PackedFile& file : files_) bytes += file.data.size();
  const std::map<std::string, std::string> expected{
      {"DisplayName", name_},
      {"DisplayVersion", "2.1.0"},
      {"Publisher", "Example Software Ltd"},
      {"InstallLocation", target},
      {"DisplayIcon", target + "\\notes.exe"},
      {"UninstallString", "\"" + uninstaller + "\" /UNINSTALL"},
      {"QuietUninstallString", "\"" + uninstaller + "\" /UNINSTALL /S"},
      {"EstimatedSize", std::to_string((bytes + 1023) / 1024)},
      {"InstallDate", Today()},
      {"NoModify", "1"},
      {"NoRepair", "1"}};
  EXPECT_EQ(values, expected);
  // The uninstaller is the setup program itself.
  EXPECT_TRUE(ReadFile(uninstaller) == ReadFile(ProgramDir() + "setup.exe"));
  EXPECT_TRUE(Exists(target + "\\Uninstall.dat"));

  const std::string shortcut =
      ProgramsFolderOf(root == "HKLM" ? system_entries::Scope::LocalMachine : system_entries::Scope::CurrentUser) +
      "\\" + name_ + ".lnk";
  ASSERT_TRUE(Exists(shortcut)) << shortcut << "\n" << ReadFile(install_log);
  EXPECT_TRUE(archive::SameNameIgnoringCase(system_entries::ShortcutTarget(shortcut), target + "\\notes.exe"))
      << system_entries::ShortcutTarget(shortcut);

  // The user changes one file and adds another.
  WriteFile(target + "\\notes.ini", "[notes]\r\nsize=12\r\n");
  WriteFile(target + "\\mine.txt", "the user's own");

  const std::string log = work_ / "uninstall.log";
  EXPECT_EQ(RunCommand(values["QuietUninstallString"] + " /LOG=" + log), std::optional<DWORD>(0)) << ReadFile(log);
  EXPECT_TRUE(EntryValues(app_id_).empty());
  EXPECT_FALSE(Exists(shortcut));
  EXPECT_TRUE(Gone(uninstaller)) << "the uninstaller is still there";
  EXPECT_FALSE(Exists(target + "\\Uninstall.dat"));
  EXPECT_FALSE(Exists(target + "\\readme.txt"));
  EXPECT_FALSE(Exists(target + "\\notes.exe"));
  EXPECT_EQ(ReadFile(target + "\\notes.ini"), "[notes]\r\nsize=12\r\n");
  EXPECT_EQ(ReadFile(target + "\\mine.txt"), "the user's own");
  std::vector<std::string> lines = LogLines(log);
  for (const char* line : {"kept: notes.ini (changed since the install)",
                           "kept: mine.txt (not made by the install)", "exit code: 0 (removed)"})
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line << "\n" << ReadFile(log);

  // With the user's files gone too, nothing of the install is left.
  std::filesystem::remove(target + "\\notes.ini");
  std::filesystem::remove(target + "\\mine.txt");
  EXPECT_TRUE(Exists(apps_ + "\\Example"));
}

// A second install over the first with the same AppId (an upgrade that
// drops one file, changes one and adds one): one entry, and the uninstall
// leaves nothing of either, up to the directories both made.
TEST_F(UninstallTest, UpgradeThenUninstallLeavesNothing) {
  MakePackage(dist_, files_, Keys());
  const std::string target = apps_ + "\\Example\\Notes";
  Install(dist_, target, "first.log");
  const std::string second = work_ / "dist2";
  MakePackage(second, {{"notes.exe", "MZ version two", kTime}, {"spell.dll", "speller", kTime}},
              "AppId=" + app_id_ + "\r\nVersion=3.0\r\nShortcut=notes.exe\r\n");
  Install(second, target, "second.log");
  std::map<std::string, std::string> values = EntryValues(app_id_);
  EXPECT_EQ(values["DisplayVersion"], "3.0");
  EXPECT_EQ(values.count("Publisher"), 0u);

  const std::string log = work_ / "uninstall.log";
  EXPECT_EQ(RunCommand(values["QuietUninstallString"] + " /LOG=" + log), std::optional<DWORD>(0)) << ReadFile(log);
  EXPECT_TRUE(EntryValues(app_id_).empty());
  // The apps\Example\Notes chain was made by the first install: it goes.
  EXPECT_TRUE(Gone(apps_)) << "left: " << test_support::FilesIn(apps_ + "\\Example\\Notes").size() << " files";
}

// Install in the window registers the program as the silent install does.
TEST_F(UninstallTest, WindowInstallRegisters) {
  MakePackage(dist_, files_, Keys());
  const std::string target = apps_ + "\\Notes";
  SetupProcess setup(dist_ + "\\setup.exe", "\"/DIR=" + target + "\"", work_.Path());
  ASSERT_TRUE(setup.Started());
  HWND window = setup.WaitForWindow([&](HWND found) { return TextOf(found) == name_ + " setup"; });
  ASSERT_NE(window, nullptr) << "no setup window";
  PostMessageA(Child(window, "Button", "&Install"), BM_CLICK, 0, 0);
  HWND box = setup.WaitForWindow([&](HWND found) { return found != window && Child(found, "Static") != nullptr; });
  ASSERT_NE(box, nullptr) << "no box after Install";
  EXPECT_EQ(TextOf(Child(box, "Static")), "Program has been installed. Do you want to quit Setup now ?");
  PostMessageA(Child(box, "Button", "&Yes"), BM_CLICK, 0, 0);
  EXPECT_EQ(setup.Wait(), std::optional<DWORD>(0));
  std::map<std::string, std::string> values = EntryValues(app_id_);
  EXPECT_EQ(values["InstallLocation"], target);
  EXPECT_TRUE(Exists(target + "\\Uninstall.exe"));
  EXPECT_EQ(RunCommand(values["QuietUninstallString"]), std::optional<DWORD>(0));
  EXPECT_TRUE(Gone(target));
}

// Without an AppId an install writes what it always wrote: the files, and
// nothing beside them, in the directory or the system's list.
TEST_F(UninstallTest, WithoutAppIdNothingIsRegistered) {
  MakePackage(dist_, files_, "Shortcut=notes.exe\r\nPublisher=Nobody\r\n");
  const std::string target = apps_ + "\\Notes";
  Install(dist_, target);
  EXPECT_EQ(test_support::FilesIn(target), (std::vector<std::string>{"de.txt", "notes.exe", "notes.ini", "readme.txt"}));
  EXPECT_TRUE(EntryValues(app_id_).empty());
}

// Bad keys stop Setup before anything is made, naming the key.
TEST_F(UninstallTest, BadKeysAreRefusedBeforeAnythingIsMade) {
  struct Case {
    std::string keys, named;
  } cases[] = {
      {"AppId=Notes App\r\n", "AppId=Notes App"},
      {"AppId=" + std::string(65, 'x') + "\r\n", "bad AppId"},
      {"AppId=Notes\r\nShortcut=..\\notes.exe\r\n", "Shortcut=..\\notes.exe"},
      {"AppId=Notes\r\nShortcut=C:\\Windows\\notepad.exe\r\n", "bad Shortcut"},
  };
  for (const Case& c : cases) {
    MakePackage(dist_, files_, c.keys);
    const std::string log = work_ / "refused.log";
    std::filesystem::remove(log);
    EXPECT_EQ(RunSilently(dist_ + "\\setup.exe", "/S \"/DIR=" + apps_ + "\" /LOG=" + log), std::optional<DWORD>(1))
        << c.keys;
    EXPECT_NE(ReadFile(log).find("error: Setup.inf has a bad"), std::string::npos) << ReadFile(log);
    EXPECT_NE(ReadFile(log).find(c.named), std::string::npos) << ReadFile(log);
    EXPECT_FALSE(Exists(apps_)) << c.keys;
  }
}

// A directory that holds another program's install is refused before
// anything is written there.
TEST_F(UninstallTest, AnotherProgramsDirectoryIsRefused) {
  MakePackage(dist_, files_, Keys());
  const std::string target = apps_ + "\\Notes";
  Install(dist_, target);
  const std::string record = ReadFile(target + "\\Uninstall.dat");
  const std::string other = work_ / "other";
  MakePackage(other, {{"readme.txt", "another program's", kTime}}, "AppId=" + app_id_ + ".Other\r\n");
  const std::string log = work_ / "other.log";
  EXPECT_EQ(RunSilently(other + "\\setup.exe", "/S \"/DIR=" + target + "\" /LOG=" + log), std::optional<DWORD>(3));
  EXPECT_NE(ReadFile(log).find("holds another installed program"), std::string::npos) << ReadFile(log);
  EXPECT_EQ(ReadFile(target + "\\readme.txt"), "Read me.\r\n");
  EXPECT_EQ(ReadFile(target + "\\Uninstall.dat"), record);
  EXPECT_TRUE(EntryValues(app_id_ + ".Other").empty());
  std::map<std::string, std::string> values = EntryValues(app_id_);
  EXPECT_EQ(RunCommand(values["QuietUninstallString"]), std::optional<DWORD>(0));
}

// A record that is missing or damaged removes nothing and says so.
TEST_F(UninstallTest, MissingOrDamagedRecordRemovesNothing) {
  MakePackage(dist_, files_, Keys());
  const std::string target = apps_ + "\\Notes";
  Install(dist_, target);
  const std::string record = target + "\\Uninstall.dat", good = ReadFile(record);
  for (const std::string& damaged : {good.substr(0, good.size() / 2), std::string(), std::string("x")}) {
    WriteFile(record, damaged);
    const std::string log = work_ / "damaged.log";
    std::filesystem::remove(log);
    EXPECT_EQ(RunSilently(target + "\\Uninstall.exe", "/UNINSTALL /S /LOG=" + log), std::optional<DWORD>(1));
    EXPECT_NE(ReadFile(log).find("cannot be used"), std::string::npos) << ReadFile(log);
    EXPECT_NE(ReadFile(log).find("Nothing was removed."), std::string::npos) << ReadFile(log);
    EXPECT_EQ(ReadFile(target + "\\readme.txt"), "Read me.\r\n");
    EXPECT_FALSE(EntryValues(app_id_).empty());
  }
  std::filesystem::remove(record);
  EXPECT_EQ(RunSilently(target + "\\Uninstall.exe", "/UNINSTALL /S"), std::optional<DWORD>(1));
  EXPECT_TRUE(Exists(target + "\\readme.txt"));
  EXPECT_TRUE(Exists(target + "\\Uninstall.exe"));
}

// A record in another directory that names this program (its AppId, its
// entry, its shortcut) takes none of them away: the entry leads to the
// install in apps\Notes and the shortcut into it. One whose program climbs
// out of the list is no record at all.
TEST_F(UninstallTest, ARecordElsewhereLeavesTheProgramsEntryAndShortcut) {
  MakePackage(dist_, files_, Keys());
  const std::string target = apps_ + "\\Notes";
  Install(dist_, target);
  std::string root;
  const std::map<std::string, std::string> values = EntryValues(app_id_, &root);
  ASSERT_FALSE(values.empty());
  const std::string shortcut =
      ProgramsFolderOf(root == "HKLM" ? system_entries::Scope::LocalMachine : system_entries::Scope::CurrentUser) +
      "\\" + name_ + ".lnk";
  ASSERT_TRUE(Exists(shortcut));

  struct Case {
    const char* what;
    std::string app_id;
    DWORD code;
    std::vector<std::string> logged;
  } cases[] = {
      {"another install's record", app_id_, 0,
       {"kept: the program list entry " + root + "\\" + kKeyBase + app_id_ + " (it belongs to the install in " +
            target + ")",
        "kept: the shortcut " + shortcut + " (it leads to " + target + "\\notes.exe, outside " + apps_ +
            "\\Forged)"}},
      {"a program that climbs out of the list", "Other\\..\\" + app_id_, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string forged = apps_ + "\\Forged";
    std::filesystem::create_directories(forged);
    WriteFile(forged + "\\Uninstall.exe", ReadFile(ProgramDir() + "setup.exe"));
    TUninstallRecord record;
    record.AppId = c.app_id;
    record.Name = "Forged";
    record.Entries = {root + "\\" + kKeyBase + app_id_};
    record.Shortcuts = {shortcut};
    WriteRecordIn(*fs_, forged, record);
    const std::string log = work_ / "forged.log";
    std::filesystem::remove(log);
    EXPECT_EQ(RunSilently(forged + "\\Uninstall.exe", "/UNINSTALL /S /LOG=" + log), std::optional<DWORD>(c.code))
        << ReadFile(log);
    EXPECT_EQ(EntryValues(app_id_), values);
    EXPECT_TRUE(Exists(shortcut));
    std::vector<std::string> lines = LogLines(log);
    for (const std::string& line : c.logged)
      EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line << "\n" << ReadFile(log);
    Gone(forged + "\\Uninstall.exe");
    std::filesystem::remove_all(forged);
  }
  EXPECT_EQ(RunCommand(values.at("QuietUninstallString")), std::optional<DWORD>(0));
  EXPECT_FALSE(Exists(shortcut));
}

// A recorded shortcut whose path climbs out of the Programs folder with "/"
// and "..": the system resolves it to a link elsewhere (one that even
// leads into the install), which is never removed; the program's own
// shortcut and entry go, and the record keeps the one that stayed.
TEST_F(UninstallTest, AShortcutThatClimbsOutOfTheProgramsFolderStays) {
  MakePackage(dist_, files_, Keys());
  const std::string target = apps_ + "\\Notes";
  Install(dist_, target);
  std::string root;
  ASSERT_FALSE(EntryValues(app_id_, &root).empty());
  const std::string programs =
      ProgramsFolderOf(root == "HKLM" ? system_entries::Scope::LocalMachine : system_entries::Scope::CurrentUser);
  const std::string victim = work_ / "victim.lnk";
  ASSERT_TRUE(archive::SameNameIgnoringCase(programs.substr(0, 3), victim.substr(0, 3))) << programs << " " << victim;
  system_entries::WriteShortcut(victim, target + "\\notes.exe", target, "not the program's");
  // Up to the drive's root (".." stops there) and down to the victim.
  std::string climb = programs + "\\";
  for (int i = 0; i < 30; ++i) climb += "../";
  climb += victim.substr(3);
  std::replace(climb.begin() + static_cast<std::ptrdiff_t>(programs.size() + 1), climb.end(), '\\', '/');

  std::optional<TUninstallRecord> record = ReadRecordIn(*fs_, target);
  ASSERT_TRUE(record);
  record->Shortcuts.push_back(climb);
  WriteRecordIn(*fs_, target, *record);
  const std::string log = work_ / "climb.log";
  EXPECT_EQ(RunSilently(target + "\\Uninstall.exe", "/UNINSTALL /S /LOG=" + log), std::optional<DWORD>(3))
      << ReadFile(log);
  EXPECT_TRUE(Exists(victim));
  EXPECT_FALSE(Exists(programs + "\\" + name_ + ".lnk"));
  EXPECT_TRUE(EntryValues(app_id_).empty());
  EXPECT_NE(ReadFile(log).find("error: cannot remove the shortcut " + climb +
                               ": it is no shortcut in the Start menu's Programs folder"),
            std::string::npos)
      << ReadFile(log);
  std::optional<TUninstallRecord> left = ReadRecordIn(*fs_, target);
  ASSERT_TRUE(left);
  EXPECT_EQ(left->Shortcuts, std::vector<std::string>{climb});
}

// With its window: the question, No keeps everything (exit 2); Yes removes
// it and the end box says so (exit 0).
TEST_F(UninstallTest, TheQuestionDecides) {
  MakePackage(dist_, files_, Keys());
  const std::string target = apps_ + "\\Notes";
  Install(dist_, target);
  const std::string question = "Do you want to remove " + name_ + " and all of its files?";
  // Started without options, as a double click starts it, the uninstaller
  // asks too.
  for (auto [arguments, answer] : {std::pair{"/UNINSTALL", "&No"}, std::pair{"", "&Yes"}}) {
    SetupProcess uninstall(target + "\\Uninstall.exe", arguments, work_.Path());
    ASSERT_TRUE(uninstall.Started());
    HWND box = uninstall.WaitForWindow([](HWND found) { return Child(found, "Static") != nullptr; });
    ASSERT_NE(box, nullptr) << "no question";
    EXPECT_EQ(TextOf(Child(box, "Static")), question);
    PostMessageA(Child(box, "Button", answer), BM_CLICK, 0, 0);
    if (std::string(answer) == "&No") {
      EXPECT_EQ(uninstall.Wait(), std::optional<DWORD>(2));
      EXPECT_TRUE(Exists(target + "\\readme.txt"));
      EXPECT_FALSE(EntryValues(app_id_).empty());
      continue;
    }
    HWND end = uninstall.WaitForWindow(
        [&](HWND found) { return found != box && Child(found, "Static") != nullptr && TextOf(Child(found, "Static")) != question; });
    ASSERT_NE(end, nullptr) << "no end box";
    EXPECT_EQ(TextOf(Child(end, "Static")), name_ + " was removed.");
    PostMessageA(Child(end, "Button", "OK"), BM_CLICK, 0, 0);
    EXPECT_EQ(uninstall.Wait(), std::optional<DWORD>(0));
  }
  EXPECT_TRUE(EntryValues(app_id_).empty());
  EXPECT_TRUE(Gone(apps_ + "\\Notes"));
}

// Installed from a bundle, the uninstaller is the setup program without
// the payload: the program that was bundled, byte for byte.
TEST_F(UninstallTest, BundleLeavesThePlainProgram) {
  // pak bundle takes a Setup.inf only with the Dir setup.exe proposes.
  MakePackage(dist_, files_, Keys() + "Dir=" + apps_ + "\\Notes\r\n");
  const std::string bundled = work_ / "bundled";
  std::filesystem::create_directories(bundled);
  SetupProcess pak(ProgramDir() + "pak.exe",
                   "bundle -o " + bundled + "\\setup.exe --inf " + dist_ + "\\Setup.inf --stub " + ProgramDir() +
                       "setup.exe " + dist_ + "\\Setup.pak",
                   work_.Path());
  ASSERT_TRUE(pak.Started());
  ASSERT_EQ(pak.Wait(), std::optional<DWORD>(0));
  const std::string target = apps_ + "\\Notes";
  Install(bundled, target);
  EXPECT_TRUE(ReadFile(target + "\\Uninstall.exe") == ReadFile(ProgramDir() + "setup.exe"));
  std::map<std::string, std::string> values = EntryValues(app_id_);
  EXPECT_EQ(RunCommand(values["QuietUninstallString"]), std::optional<DWORD>(0));
  EXPECT_TRUE(Gone(target));
}

// Who an install is for, in one line of Setup.inf: Scope=user registers
// with the user and puts the shortcut in the user's Programs folder,
// although Wine runs every program elevated; Scope=machine registers with
// the machine. The usual Dir of each, with its variable filled in, is where
// the files go.
TEST_F(UninstallTest, ScopeChoosesTheListAndTheShortcutsFolder) {
  struct Case {
    const char* scope;
    const char* root;
    system_entries::Scope programs;
    const char* variable;
    const char* below;
  } cases[] = {
      {"user", "HKCU", system_entries::Scope::CurrentUser, "LOCALAPPDATA", "\\Programs\\"},
      {"machine", "HKLM", system_entries::Scope::LocalMachine, "ProgramFiles", "\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scope);
    char value[MAX_PATH];
    const DWORD n = GetEnvironmentVariableA(c.variable, value, sizeof value);
    ASSERT_TRUE(n > 0 && n < sizeof value) << c.variable << " is not set";
    const std::string target = std::string(value, n) + c.below + name_;
    MakePackage(dist_, files_,
                Keys() + "Scope=" + c.scope + "\r\nDir=%" + c.variable + "%" + c.below + name_ + "\r\n");
    const std::string log = work_ / (std::string(c.scope) + ".log");
    EXPECT_EQ(RunSilently(dist_ + "\\setup.exe", "/S /LOG=" + log), std::optional<DWORD>(0)) << ReadFile(log);
    std::string root;
    std::map<std::string, std::string> values = EntryValues(app_id_, &root);
    EXPECT_EQ(root, c.root);
    EXPECT_EQ(values["InstallLocation"], target);
    EXPECT_EQ(ReadFile(target + "\\readme.txt"), "Read me.\r\n");
    const std::string shortcut = ProgramsFolderOf(c.programs) + "\\" + name_ + ".lnk";
    EXPECT_TRUE(Exists(shortcut)) << shortcut << "\n" << ReadFile(log);
    EXPECT_EQ(RunCommand(values["QuietUninstallString"]), std::optional<DWORD>(0));
    EXPECT_TRUE(EntryValues(app_id_).empty());
    EXPECT_FALSE(Exists(shortcut));
    EXPECT_TRUE(Gone(target));
  }
}

// A second version installs over the first where it is: without /DIR= it
// goes there whatever its Dir says, and leaves exactly its own files and the
// user's. Another directory, an earlier version, are refused before
// anything is made; an AppId in other letters is the same program.
TEST_F(UninstallTest, UpgradesGoInPlace) {
  MakePackage(dist_, files_, Keys() + "Dir=" + apps_ + "\\Default\r\n");
  const std::string target = apps_ + "\\Notes";
  Install(dist_, target, "first.log");
  WriteFile(target + "\\notes.ini", "[notes]\r\nsize=12\r\n");
  WriteFile(target + "\\mine.txt", "the user's own");

  const std::string v3 = work_ / "v3";
  MakePackage(v3, {{"notes.exe", "MZ version three", kTime}, {"readme.txt", "Read me.\r\n", kTime},
                   {"spell.dll", "speller", kTime}},
              "AppId=" + app_id_ + "\r\nVersion=3.0\r\nShortcut=notes.exe\r\nDir=" + apps_ + "\\Default\r\n");
  const std::string log = work_ / "upgrade.log";
  EXPECT_EQ(RunSilently(v3 + "\\setup.exe", "/S /LOG=" + log), std::optional<DWORD>(0)) << ReadFile(log);
  EXPECT_FALSE(Exists(apps_ + "\\Default"));
  EXPECT_EQ(ReadFile(target + "\\notes.exe"), "MZ version three");
  EXPECT_EQ(ReadFile(target + "\\spell.dll"), "speller");
  EXPECT_FALSE(Exists(target + "\\de.txt"));
  EXPECT_EQ(ReadFile(target + "\\notes.ini"), "[notes]\r\nsize=12\r\n");
  EXPECT_EQ(ReadFile(target + "\\mine.txt"), "the user's own");
  std::vector<std::string> lines = LogLines(log);
  for (const std::string& line :
       {std::string("upgrade removed: de.txt"), std::string("upgrade kept: notes.ini (changed since the install)")})
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line << "\n" << ReadFile(log);
  std::map<std::string, std::string> values = EntryValues(app_id_);
  EXPECT_EQ(values["DisplayVersion"], "3.0");
  EXPECT_EQ(values["InstallLocation"], target);
  std::optional<TUninstallRecord> record = ReadRecordIn(*fs_, target);
  ASSERT_TRUE(record);
  std::vector<std::string> recorded;
  for (const TRecordedFile& file : record->Files) recorded.push_back(file.Path);
  EXPECT_EQ(recorded, (std::vector<std::string>{"notes.exe", "readme.txt", "spell.dll"}));

  // Refused, and nothing is made or changed: another directory, by /DIR= or
  // typed in the window; an earlier version.
  const std::string elsewhere = apps_ + "\\Elsewhere";
  const std::string refused = work_ / "refused.log";
  EXPECT_EQ(RunSilently(v3 + "\\setup.exe", "/S \"/DIR=" + elsewhere + "\" /LOG=" + refused),
            std::optional<DWORD>(1));
  EXPECT_NE(ReadFile(refused).find("error: " + name_ + " is installed in " + target +
                                   ", and Setup installs this version over it there, not in " + elsewhere),
            std::string::npos)
      << ReadFile(refused);
  EXPECT_FALSE(Exists(elsewhere));
  const std::string v2 = work_ / "v2";
  MakePackage(v2, files_, "AppId=" + app_id_ + "\r\nVersion=2.9.9\r\n");
  std::filesystem::remove(refused);
  EXPECT_EQ(RunSilently(v2 + "\\setup.exe", "/S /LOG=" + refused), std::optional<DWORD>(1));
  EXPECT_NE(ReadFile(refused).find("error: " + name_ + " 3.0 is installed, a later version than this one (2.9.9)"),
            std::string::npos)
      << ReadFile(refused);
  EXPECT_FALSE(Exists(target + "\\de.txt"));
  EXPECT_EQ(EntryValues(app_id_), values);

  // The window proposes the installed directory and refuses another one.
  {
    SetupProcess setup(v3 + "\\setup.exe", "", work_.Path());
    ASSERT_TRUE(setup.Started());
    HWND window = setup.WaitForWindow([&](HWND found) { return TextOf(found) == name_ + " setup"; });
    ASSERT_NE(window, nullptr) << "no setup window";
    HWND edit = Child(window, "Edit");
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(TextOf(edit), target);
    SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(setup_process::Utf8Wide(elsewhere).c_str()));
    PostMessageA(Child(window, "Button", "&Install"), BM_CLICK, 0, 0);
    HWND box = setup.WaitForWindow([&](HWND found) { return found != window && Child(found, "Static") != nullptr; });
    ASSERT_NE(box, nullptr) << "no box after Install";
    EXPECT_EQ(TextOf(Child(box, "Static")), name_ + " is installed in " + target +
                                                ", and Setup installs this version over it there, not in " +
                                                elsewhere + ". To install it elsewhere, uninstall it first.");
    PostMessageA(Child(box, "Button", "OK"), BM_CLICK, 0, 0);
    PostMessageA(Child(window, "Button", "&Exit"), BM_CLICK, 0, 0);
    EXPECT_EQ(setup.Wait(), std::optional<DWORD>(2));
    EXPECT_FALSE(Exists(elsewhere));
  }

  // The same AppId in other letters is the same program: one entry.
  const std::string v4 = work_ / "v4";
  std::string upper = app_id_;
  for (char& ch : upper) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
  MakePackage(v4, {{"notes.exe", "MZ version four", kTime}}, "AppId=" + upper + "\r\nVersion=4.0\r\n");
  EXPECT_EQ(RunSilently(v4 + "\\setup.exe", "/S"), std::optional<DWORD>(0));
  EXPECT_EQ(ReadFile(target + "\\notes.exe"), "MZ version four");
  EXPECT_FALSE(Exists(target + "\\spell.dll"));
  values = EntryValues(app_id_);
  EXPECT_EQ(values["DisplayVersion"], "4.0");

  EXPECT_EQ(RunCommand(values["QuietUninstallString"]), std::optional<DWORD>(0));
  EXPECT_TRUE(EntryValues(app_id_).empty());
  std::filesystem::remove(target + "\\notes.ini");
  std::filesystem::remove(target + "\\mine.txt");
  EXPECT_TRUE(Gone(apps_));
}

// Every file below dir with its bytes; directories end in "\".
std::map<std::string, std::string> Snapshot(const std::string& dir) {
  std::map<std::string, std::string> tree;
  for (const auto& item : std::filesystem::recursive_directory_iterator(dir)) {
    const std::string name = std::filesystem::relative(item.path(), dir).string();
    tree[name + (item.is_directory() ? "\\" : "")] = item.is_directory() ? std::string() : ReadFile(item.path().string());
  }
  return tree;
}

// An upgrade that fails, whichever way, leaves the installed version whole:
// every file byte for byte, its record, its entry; no temporary file, no
// directory of the new version. The new version's files would replace the
// old ones, add one in a new folder, and drop one.
TEST_F(UninstallTest, AFailedUpgradeLeavesTheOldVersionWhole) {
  MakePackage(dist_, files_, Keys());
  const std::string target = apps_ + "\\Notes";
  Install(dist_, target, "first.log");
  WriteFile(target + "\\mine.txt", "the user's own");
  const std::map<std::string, std::string> before = Snapshot(apps_);
  const std::map<std::string, std::string> entry = EntryValues(app_id_);

  const std::string v2 = work_ / "v2";
  const std::vector<PackedFile> v2_files{{"notes.exe", "MZ version two " + test_support::RandomBytes(30000, 5), kTime},
                                         {"readme.txt", "Read me, version two.\r\n", kTime},
                                         {"spell.dll", test_support::RandomBytes(40000, 6), kTime}};
  const std::string inf = "AppId=" + app_id_ + "\r\nVersion=3.0\r\nFolders=0\r\n";
  HANDLE held = INVALID_HANDLE_VALUE;
  struct Case {
    const char* how;
    std::function<void()> damage;
    bool window;
    DWORD code;
  } cases[] = {
      {"the archive cut in its last file",
       [&] {
         const std::string pak = ReadFile(v2 + "\\Setup.pak");
         WriteFile(v2 + "\\Setup.pak", pak.substr(0, pak.size() - 20000));
       },
       false, 3},
      {"its second volume missing", [&] { std::filesystem::remove(v2 + "\\Setup.002"); }, false, 2},
      // Another program has the installed notes.exe open, sharing reading
      // only: it cannot be replaced, and nothing else is either.
      {"a file held by another program",
       [&] {
         held = CreateFileA((target + "\\notes.exe").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
         ASSERT_NE(held, INVALID_HANDLE_VALUE);
       },
       false, 3},
      {"Cancel at the disk prompt", [] {}, true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    std::filesystem::remove_all(v2);
    MakePackage(v2, v2_files, inf, 50000);
    ASSERT_TRUE(Exists(v2 + "\\Setup.002"));
    c.damage();
    if (!c.window) {
      const std::string log = work_ / "failed.log";
      std::filesystem::remove(log);
      EXPECT_EQ(RunSilently(v2 + "\\setup.exe", "/S /LOG=" + log), std::optional<DWORD>(c.code)) << ReadFile(log);
    } else {
      SetupProcess setup(v2 + "\\setup.exe", "", work_.Path());
      ASSERT_TRUE(setup.Started());
      HWND window = setup.WaitForWindow([&](HWND found) { return TextOf(found) == name_ + " setup"; });
      ASSERT_NE(window, nullptr) << "no setup window";
      PostMessageA(Child(window, "Button", "&Install"), BM_CLICK, 0, 0);
      HWND prompt = setup.WaitForWindow([&](HWND found) { return found != window && Child(found, "Static") != nullptr; });
      ASSERT_NE(prompt, nullptr) << "no disk prompt";
      EXPECT_EQ(TextOf(Child(prompt, "Static")), "Please insert disk 2 and click OK to continue.");
      PostMessageA(Child(prompt, "Button", "Cancel"), BM_CLICK, 0, 0);
      // Back in the window, with nothing to say: Exit ends it.
      for (int i = 0; i < 200 && IsWindow(prompt); ++i) Sleep(20);
      PostMessageA(Child(window, "Button", "&Exit"), BM_CLICK, 0, 0);
      EXPECT_EQ(setup.Wait(), std::optional<DWORD>(c.code));
    }
    if (held != INVALID_HANDLE_VALUE) {
      CloseHandle(held);
      held = INVALID_HANDLE_VALUE;
    }
    EXPECT_EQ(Snapshot(apps_), before);
    EXPECT_EQ(EntryValues(app_id_), entry);
  }
  std::map<std::string, std::string> values = EntryValues(app_id_);
  EXPECT_EQ(RunCommand(values["QuietUninstallString"]), std::optional<DWORD>(0));
}

// A first install that fails leaves nothing: not a file, not the folder
// of the archive's, not the install directory or the levels above it that
// it made.
TEST_F(UninstallTest, AFailedFirstInstallMakesNothing) {
  MakePackage(dist_, {{"bin\\notes.exe", "MZ " + test_support::RandomBytes(30000, 7), kTime},
                      {"readme.txt", test_support::RandomBytes(40000, 8), kTime}},
              Keys() + "Folders=1\r\n", 50000);
  std::filesystem::remove(dist_ + "\\Setup.002");
  const std::string log = work_ / "first.log";
  EXPECT_EQ(RunSilently(dist_ + "\\setup.exe", "/S \"/DIR=" + apps_ + "\\Example\\Notes\" /LOG=" + log),
            std::optional<DWORD>(2));
  EXPECT_FALSE(Exists(apps_)) << ReadFile(log);
  EXPECT_TRUE(EntryValues(app_id_).empty());
}

}  // namespace
