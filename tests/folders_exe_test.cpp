// A program with folders, as a publisher packs it (pak create --base in the
// program's directory) and the real setup.exe installs it with Folders=1:
// the tree arrives as it was packed, same-named files and names beyond
// ASCII included, from plain and bundled packages, silently and in the
// window; registered, its shortcut leads into bin, and its uninstall takes
// the folders it made and keeps a file the user added. Archives that cannot
// be installed with their folders are refused before anything is made.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/system/SystemEntries.h"
#include "archive/dos_time.h"
#include "archive/paths.h"
#include "archive/writer.h"
#include "log_support.h"
#include "packed_file.h"
#include "setup_process.h"
#include "test_support.h"
#include "window_probe.h"

namespace {

using setup_process::ProgramDir;
using setup_process::SetupProcess;
using test_support::TempDir;
using window_probe::Child;
using window_probe::TextOf;

namespace fs = std::filesystem;

// Paths here are UTF-8; the narrow file calls of the run time would take
// them in the ANSI code page.
fs::path U8(const std::string& path) { return fs::u8path(path); }

void WriteU8(const std::string& path, const std::string& bytes) {
  fs::create_directories(U8(path).parent_path());
  std::unique_ptr<host::FileSystem> files = host::MakeNativeFileSystem();
  files->Open(path, host::OpenMode::Create)->WriteAll(bytes.data(), bytes.size());
}

std::string ReadU8(const std::string& path) {
  std::unique_ptr<host::FileSystem> files = host::MakeNativeFileSystem();
  std::unique_ptr<host::FileStream> file = files->Open(path, host::OpenMode::Read);
  std::string bytes(static_cast<std::size_t>(file->Size()), '\0');
  file->ReadExactly(bytes.data(), bytes.size());
  return bytes;
}

// Everything below dir, relative with backslashes, directories ending in
// one; sorted.
std::vector<std::string> TreeOf(const std::string& dir) {
  std::vector<std::string> tree;
  for (const auto& item : fs::recursive_directory_iterator(U8(dir))) {
    std::string relative = fs::relative(item.path(), U8(dir)).u8string();
    std::replace(relative.begin(), relative.end(), '/', '\\');
    tree.push_back(relative + (item.is_directory() ? "\\" : ""));
  }
  std::sort(tree.begin(), tree.end());
  return tree;
}

bool Gone(const std::string& path) {
  for (int i = 0; i < 200 && fs::exists(U8(path)); ++i) Sleep(50);
  return !fs::exists(U8(path));
}

const host::LocalTime kTime{2023, 4, 5, 6, 7, 8};

class FoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const PackedFile& file : tree_) WriteU8(program_ + "\\" + file.name, file.data);
  }

  void TearDown() override {
    for (system_entries::Scope scope : {system_entries::Scope::CurrentUser, system_entries::Scope::LocalMachine}) {
      std::string why;
      system_entries::RemoveUninstallEntry(scope, app_id_, why);
      try {
        DeleteFileA((system_entries::ProgramsFolder(scope) + "\\" + name_ + ".lnk").c_str());
      } catch (const std::exception&) {
      }
    }
  }

  // Runs a program of the build with arguments in dir; its exit code.
  std::optional<DWORD> Run(const std::string& exe, const std::string& arguments, const std::string& dir) {
    SetupProcess process(exe, arguments, dir);
    if (!process.Started()) {
      ADD_FAILURE() << "cannot start " << process.CommandLine();
      return std::nullopt;
    }
    return setup_process::WaitWithoutWindows(process);
  }

  // dist\ with setup.exe, Setup.inf and Setup.pak packed from inside the
  // program's directory, as the README shows; or, bundled, dist\setup.exe
  // alone.
  void MakePackage(const std::string& inf_extra, const std::string& pak_options = "--volume-size 60000",
                   bool bundled = false) {
    fs::create_directories(U8(made_));
    ASSERT_EQ(Run(ProgramDir() + "pak.exe", "create -o " + made_ + "\\Setup.pak --base C:\\MyApp " + pak_options + " .",
                  program_),
              std::optional<DWORD>(0));
    test_support::WriteFile(made_ + "\\Setup.inf", "[Setup]\r\nName=" + name_ + "\r\nDir=C:\\MyApp\r\nFolders=1\r\n" +
                                                       inf_extra);
    fs::create_directories(U8(dist_));
    if (bundled) {
      ASSERT_EQ(Run(ProgramDir() + "pak.exe",
                    "bundle -o " + dist_ + "\\setup.exe --inf " + made_ + "\\Setup.inf --stub " + ProgramDir() +
                        "setup.exe " + made_ + "\\Setup.pak",
                    work_.Path()),
                std::optional<DWORD>(0));
      return;
    }
    for (const auto& item : fs::directory_iterator(U8(made_)))
      fs::copy_file(item.path(), U8(dist_) / item.path().filename());
    fs::copy_file(U8(ProgramDir() + "setup.exe"), U8(dist_ + "\\setup.exe"));
  }

  std::string Install(const std::string& target, DWORD expected = 0) {
    const std::string log = work_ / "install.log";
    fs::remove(U8(log));
    EXPECT_EQ(Run(dist_ + "\\setup.exe", "/S \"/DIR=" + target + "\" /LOG=" + log, work_.Path()),
              std::optional<DWORD>(expected))
        << test_support::ReadFile(log);
    return test_support::ReadFile(log);
  }

  // The program's tree arrived in target with its bytes and times, and
  // nothing else but extra.
  void ExpectTree(const std::string& target, std::vector<std::string> extra = {}) {
    std::vector<std::string> expected = TreeOf(program_);
    expected.insert(expected.end(), extra.begin(), extra.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(TreeOf(target), expected);
    std::unique_ptr<host::FileSystem> files = host::MakeNativeFileSystem();
    for (const PackedFile& file : tree_) {
      const std::string path = target + "\\" + file.name;
      EXPECT_EQ(ReadU8(path), file.data) << path;
      EXPECT_EQ(archive::FileAge(*files, path), archive::FileAge(*files, program_ + "\\" + file.name)) << path;
    }
  }

  TempDir work_;
  const std::string program_ = work_ / "MyApp", made_ = work_ / "made", dist_ = work_ / "dist",
                    apps_ = work_ / "apps";
  const std::string app_id_ = "SetupTest.Folders." + std::to_string(GetCurrentProcessId());
  const std::string name_ = "Setup Folders " + std::to_string(GetCurrentProcessId());
  const std::vector<PackedFile> tree_{{"bin\\app.exe", "MZ not really a program", kTime},
                                      {"bin\\big.bin", test_support::RandomBytes(90000, 7), kTime},
                                      {"readme.txt", "the program's readme", kTime},
                                      {"data\\readme.txt", "the data's readme", kTime},
                                      {"data\\sub\\b.txt", "b", kTime},
                                      {"lang\\de\\strings.txt", "Datei", kTime},
                                      {"lang\\ja\\strings.txt", "\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB", kTime},
                                      {"\xC3\x9C" "bersicht.txt", "overview", kTime}};
};

// Two volumes beside setup.exe, and one bundle: the same tree either way,
// the big file going on in the second volume.
TEST_F(FoldersTest, SilentInstallRecreatesTheTree) {
  for (bool bundled : {false, true}) {
    SCOPED_TRACE(bundled ? "bundle" : "two volumes");
    fs::remove_all(U8(made_));
    fs::remove_all(U8(dist_));
    MakePackage("", bundled ? "" : "--volume-size 60000", bundled);
    if (!bundled) {
      ASSERT_TRUE(fs::exists(U8(dist_ + "\\Setup.002")));
    }
    const std::string target = apps_ + (bundled ? "\\Bundled" : "\\Plain");
    const std::string log = Install(target);
    ExpectTree(target);
    EXPECT_NE(log.find("folders: kept below C:\\MyApp\\ (8 files)"), std::string::npos) << log;
    EXPECT_NE(log.find("file: " + target + "\\lang\\ja\\strings.txt (12 bytes)"), std::string::npos) << log;
    // Same-named files are files of their own, not continuations.
    EXPECT_EQ(log.find("file continued: " + target + "\\data"), std::string::npos) << log;
    if (!bundled) {
      EXPECT_NE(log.find("file continued: " + target + "\\bin\\big.bin (90000 bytes)"), std::string::npos) << log;
    }
  }
}

TEST_F(FoldersTest, WindowInstallRecreatesTheTree) {
  MakePackage("");
  const std::string target = apps_ + "\\Window";
  SetupProcess setup(dist_ + "\\setup.exe", "\"/DIR=" + target + "\"", work_.Path());
  ASSERT_TRUE(setup.Started());
  HWND window = setup.WaitForWindow([&](HWND found) { return TextOf(found) == name_ + " setup"; });
  ASSERT_NE(window, nullptr) << "no setup window";
  PostMessageA(Child(window, "Button", "&Install"), BM_CLICK, 0, 0);
  // The second volume is beside the first: OK at the disk request.
  HWND box = setup.WaitForWindow([&](HWND found) { return found != window && Child(found, "Static") != nullptr; });
  ASSERT_NE(box, nullptr) << "no box after Install";
  EXPECT_EQ(TextOf(Child(box, "Static")), "Please insert disk 2 and click OK to continue.");
  PostMessageA(Child(box, "Button", "OK"), BM_CLICK, 0, 0);
  HWND done = setup.WaitForWindow(
      [&](HWND found) { return found != window && found != box && Child(found, "Button", "&Yes") != nullptr; });
  ASSERT_NE(done, nullptr) << "no completion question";
  EXPECT_EQ(TextOf(Child(done, "Static")), "Program has been installed. Do you want to quit Setup now ?");
  PostMessageA(Child(done, "Button", "&Yes"), BM_CLICK, 0, 0);
  EXPECT_EQ(setup.Wait(), std::optional<DWORD>(0));
  ExpectTree(target);
}

// Registered: the shortcut leads to bin\app.exe; the uninstall removes the
// files and the folders the install made, deepest first, and keeps a
// folder that holds a file the user added.
TEST_F(FoldersTest, UninstallRemovesTheFoldersItMadeAndKeepsTheUsers) {
  MakePackage("AppId=" + app_id_ + "\r\nShortcut=bin\\app.exe\r\n");
  const std::string target = apps_ + "\\Registered";
  const std::string log = Install(target);
  ExpectTree(target, {"Uninstall.dat", "Uninstall.exe"});
  std::string shortcut;
  for (system_entries::Scope scope : {system_entries::Scope::CurrentUser, system_entries::Scope::LocalMachine}) {
    const std::string link = system_entries::ProgramsFolder(scope) + "\\" + name_ + ".lnk";
    if (fs::exists(U8(link))) shortcut = link;
  }
  ASSERT_FALSE(shortcut.empty()) << log;
  EXPECT_TRUE(archive::SameNameIgnoringCase(system_entries::ShortcutTarget(shortcut), target + "\\bin\\app.exe"))
      << system_entries::ShortcutTarget(shortcut);

  WriteU8(target + "\\data\\mine.txt", "the user's own");
  const std::string uninstall_log = work_ / "uninstall.log";
  EXPECT_EQ(Run(target + "\\Uninstall.exe", "/UNINSTALL /S /LOG=" + uninstall_log, work_.Path()),
            std::optional<DWORD>(0))
      << test_support::ReadFile(uninstall_log);
  EXPECT_TRUE(Gone(target + "\\Uninstall.exe"));
  EXPECT_FALSE(fs::exists(U8(shortcut)));
  EXPECT_EQ(TreeOf(target), (std::vector<std::string>{"data\\", "data\\mine.txt"}));
}

// Without a file list, with files on two drives, or below a directory too
// deep for Windows' paths: refused before anything is made.
TEST_F(FoldersTest, ArchivesThatCannotKeepTheirFoldersAreRefused) {
  struct Case {
    const char* name;
    std::string pak_options;
    std::string target;
    const char* says;
  } cases[] = {
      {"NoFileList", "--no-file-list", apps_ + "\\NoList", "its archive has no file list"},
      {"TooDeep", "", apps_ + "\\" + std::string(200, 'd'), "longer than Windows allows (259)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(U8(made_));
    fs::remove_all(U8(dist_));
    MakePackage("", c.pak_options);
    const std::string log = Install(c.target, 3);
    EXPECT_NE(log.find("Setup cannot install this program's folders: "), std::string::npos) << log;
    EXPECT_NE(log.find(c.says), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(U8(c.target)));
  }
  // Names on two drives share no base: written as another writer may.
  fs::remove_all(U8(dist_));
  fs::create_directories(U8(dist_));
  std::unique_ptr<host::FileSystem> files = host::MakeNativeFileSystem();
  std::vector<archive::WriterEntry> entries{
      {"C:\\MyApp\\readme.txt", program_ + "\\readme.txt", 0x56A53904, 20},
      {"D:\\Data\\b.txt", program_ + "\\data\\sub\\b.txt", 0x56A53904, 1}};
  archive::WriteArchive(*files, dist_ + "\\Setup.pak", entries, archive::WriterOptions{});
  test_support::WriteFile(dist_ + "\\Setup.inf", "[Setup]\r\nName=Two Drives\r\nFolders=1\r\n");
  fs::copy_file(U8(ProgramDir() + "setup.exe"), U8(dist_ + "\\setup.exe"));
  const std::string log = Install(apps_ + "\\Drives", 3);
  EXPECT_NE(log.find("do not all lie below one directory"), std::string::npos) << log;
  EXPECT_FALSE(fs::exists(U8(apps_ + "\\Drives")));
}

}  // namespace
