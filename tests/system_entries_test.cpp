// What an install leaves in the system, under Wine: the entry in the list of
// installed programs, the Start menu's shortcut, and the uninstaller's
// removal of its own file after its end.
//
// This program is also its own uninstaller: started with /REMOVE-AFTER it
// is the copy that removes the program file, as setup.exe is; started with
// --start-removal DIR... it hands its own file and DIRs to such a copy and
// ends, as the uninstaller does.
#include <gtest/gtest.h>
#include <windows.h>

#include <shellapi.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "app/system/SystemEntries.h"
#include "app/setup_options.h"
#include "platform/error.h"
#include "platform/wide_text.h"

namespace {

using host::Utf8ToWide;
using host::WideToUtf8;
using system_entries::Scope;

constexpr char kStartRemoval[] = "--start-removal";

std::string OwnFile() {
  wchar_t path[MAX_PATH * 2];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH * 2);
  return WideToUtf8(std::wstring(path, n));
}

bool Exists(const std::string& path) { return GetFileAttributesW(Utf8ToWide(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

bool IsDirectory(const std::string& path) {
  DWORD attributes = GetFileAttributesW(Utf8ToWide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Polls done for at most 30 s (a process start in the emulated 32-bit
// machine takes seconds).
bool Polled(const std::function<bool()>& done) {
  for (int i = 0; i < 3000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

std::string Read(const std::string& path) {
  std::ifstream in(std::filesystem::path(Utf8ToWide(path)), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Write(const std::string& path, const std::string& bytes) {
  std::ofstream out(std::filesystem::path(Utf8ToWide(path)), std::ios::binary | std::ios::trunc);
  out << bytes;
  ASSERT_TRUE(out.good()) << path;
}

// Starts program with the text after its name, inheriting handles, and
// waits for its exit code; -1 when it did not start or end in time.
long RunProgram(const std::string& program, const std::string& arguments, const std::string& current_dir) {
  std::wstring line = Utf8ToWide("\"" + program + "\" " + arguments);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(Utf8ToWide(program).c_str(), &line[0], nullptr, nullptr, TRUE, 0, nullptr,
                      Utf8ToWide(current_dir).c_str(), &startup, &started))
    return -1;
  DWORD code = static_cast<DWORD>(-1);
  if (WaitForSingleObject(started.hProcess, 60000) == WAIT_OBJECT_0)
    GetExitCodeProcess(started.hProcess, &code);
  else
    TerminateProcess(started.hProcess, 99);
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
  return static_cast<long>(code);
}

// A fresh folder in the temporary folder, removed with all it holds at the
// end.
class Scratch {
 public:
  Scratch() {
    static int counter = 0;
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    do {
      FPath = WideToUtf8(
          (base / ("system_entries_" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(counter++)))
              .wstring());
    } while (!CreateDirectoryW(Utf8ToWide(FPath).c_str(), nullptr));
  }
  ~Scratch() {
    // Read-only files would stay behind.
    const std::filesystem::path root(Utf8ToWide(FPath));
    std::error_code ignored;
    for (const auto& item : std::filesystem::recursive_directory_iterator(root, ignored))
      SetFileAttributesW(item.path().c_str(), FILE_ATTRIBUTE_NORMAL);
    std::filesystem::remove_all(root, ignored);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  const std::string& Path() const { return FPath; }
  std::string In(const std::string& name) const { return FPath + "\\" + name; }

 private:
  std::string FPath;
};

// ------------------------------------------------------------ the entries

HKEY Root(Scope where) { return where == Scope::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER; }

// An entry of this test's own, in both scopes, removed with whatever it
// holds at the end. The machine's list needs an elevated test.
class UninstallEntry : public ::testing::TestWithParam<Scope> {
 protected:
  void SetUp() override {
    if (GetParam() == Scope::LocalMachine && !system_entries::ProcessElevated())
      GTEST_SKIP() << "the machine's list needs an elevated process";
  }
  void TearDown() override { RegDeleteTreeW(Root(GetParam()), Key().c_str()); }

  const std::string app_id_ = "SetupTest.SystemEntries." + std::to_string(GetCurrentProcessId());
  std::wstring Key() const { return Utf8ToWide(system_entries::UninstallKey(app_id_)); }
  bool KeyExists(const std::wstring& key) const {
    HKEY opened = nullptr;
    if (RegOpenKeyExW(Root(GetParam()), key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) return false;
    RegCloseKey(opened);
    return true;
  }
  // A value's type and bytes; type REG_NONE when it is missing.
  std::pair<DWORD, std::vector<BYTE>> ValueOf(const std::string& name) const {
    DWORD type = REG_NONE, size = 0;
    const std::wstring wide = Utf8ToWide(name);
    if (RegGetValueW(Root(GetParam()), Key().c_str(), wide.c_str(), RRF_RT_ANY | RRF_NOEXPAND, &type, nullptr, &size) !=
        ERROR_SUCCESS)
      return {REG_NONE, {}};
    std::vector<BYTE> data(size);
    RegGetValueW(Root(GetParam()), Key().c_str(), wide.c_str(), RRF_RT_ANY | RRF_NOEXPAND, &type, data.data(), &size);
    data.resize(size);
    return {type, data};
  }
  std::string TextOf(const std::string& name) const {
    auto [type, data] = ValueOf(name);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ)) << name;
    if (type != REG_SZ || data.size() < sizeof(wchar_t)) return std::string();
    return WideToUtf8(std::wstring(reinterpret_cast<const wchar_t*>(data.data()), data.size() / sizeof(wchar_t) - 1));
  }
  DWORD NumberOf(const std::string& name) const {
    auto [type, data] = ValueOf(name);
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD)) << name;
    DWORD number = 0;
    if (type == REG_DWORD && data.size() == sizeof number) std::memcpy(&number, data.data(), sizeof number);
    return number;
  }
};

TEST_P(UninstallEntry, HoldsExactlyTheValuesLastWritten) {
  system_entries::WriteUninstallEntry(GetParam(), app_id_,
                                      {{"DisplayName", std::string("Démo \xE2\x9C\x93")},
                                       {"DisplayVersion", std::string("1.2")},
                                       {"EstimatedSize", std::uint32_t{0x89ABCDEF}},
                                       {"NoModify", std::uint32_t{1}}});
  EXPECT_EQ(TextOf("DisplayName"), "Démo \xE2\x9C\x93");
  EXPECT_EQ(TextOf("DisplayVersion"), "1.2");
  EXPECT_EQ(NumberOf("EstimatedSize"), 0x89ABCDEFu);
  EXPECT_EQ(NumberOf("NoModify"), 1u);

  // A value someone else put there is as stray as one of an older install.
  const DWORD foreign = 7;
  ASSERT_EQ(RegSetKeyValueW(Root(GetParam()), Key().c_str(), L"Foreign", REG_DWORD, &foreign, sizeof foreign),
            ERROR_SUCCESS);
  system_entries::WriteUninstallEntry(GetParam(), app_id_,
                                      {{"DisplayName", std::string("Second")}, {"NoModify", std::uint32_t{0}}});
  EXPECT_EQ(TextOf("DisplayName"), "Second");
  EXPECT_EQ(NumberOf("NoModify"), 0u);
  for (const char* gone : {"DisplayVersion", "EstimatedSize", "Foreign"})
    EXPECT_EQ(ValueOf(gone).first, static_cast<DWORD>(REG_NONE)) << gone;
}

TEST_P(UninstallEntry, RemovalLeavesNoKeyAndAMissingEntryCountsAsRemoved) {
  system_entries::WriteUninstallEntry(GetParam(), app_id_, {{"DisplayName", std::string("Demo")}});
  ASSERT_TRUE(KeyExists(Key()));
  for (int time = 0; time < 2; ++time) {
    std::string why;
    EXPECT_TRUE(system_entries::RemoveUninstallEntry(GetParam(), app_id_, why)) << time << ": " << why;
    EXPECT_FALSE(KeyExists(Key())) << time;
  }
}

TEST_P(UninstallEntry, AnEntryWithAnotherProgramsSubkeyIsKept) {
  system_entries::WriteUninstallEntry(GetParam(), app_id_, {{"DisplayName", std::string("Demo")}});
  HKEY sub = nullptr;
  ASSERT_EQ(RegCreateKeyExW(Root(GetParam()), (Key() + L"\\Foreign").c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &sub,
                            nullptr),
            ERROR_SUCCESS);
  RegCloseKey(sub);
  std::string why;
  EXPECT_FALSE(system_entries::RemoveUninstallEntry(GetParam(), app_id_, why));
  EXPECT_FALSE(why.empty());
  EXPECT_TRUE(KeyExists(Key() + L"\\Foreign"));
}

INSTANTIATE_TEST_SUITE_P(Scopes, UninstallEntry, ::testing::Values(Scope::CurrentUser, Scope::LocalMachine),
                         [](const ::testing::TestParamInfo<Scope>& info) {
                           return std::string(system_entries::ScopeName(info.param));
                         });

// An AppId that names no entry of its own would reach the list itself (and
// strip its values) or another program's entry.
TEST(UninstallEntryAppId, OneThatNamesNoEntryOfItsOwnIsRefused) {
  const std::string list = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
  for (const std::string& app_id : {std::string(), std::string("SetupTest\\Other")}) {
    EXPECT_THROW(system_entries::WriteUninstallEntry(Scope::CurrentUser, app_id, {}), host::Error) << app_id;
    std::string why;
    EXPECT_FALSE(system_entries::RemoveUninstallEntry(Scope::CurrentUser, app_id, why)) << app_id;
  }
  HKEY made = nullptr;
  EXPECT_NE(RegOpenKeyExW(HKEY_CURRENT_USER, Utf8ToWide(list + "\\SetupTest").c_str(), 0, KEY_READ, &made),
            ERROR_SUCCESS);
  if (made != nullptr) RegCloseKey(made);
}

// ------------------------------------------- the Start menu and this process

TEST(ProgramsFolder, BothScopesNameAnExistingFolder) {
  for (Scope where : {Scope::CurrentUser, Scope::LocalMachine}) {
    const std::string folder = system_entries::ProgramsFolder(where);
    EXPECT_TRUE(IsDirectory(folder)) << system_entries::ScopeName(where) << ": " << folder;
  }
}

TEST(ProcessElevated, Answers) { RecordProperty("elevated", system_entries::ProcessElevated() ? "yes" : "no"); }

TEST(Shortcut, PointsAtItsTargetAndIsReplacedByTheNextOne) {
  Scratch scratch;
  const std::string link = scratch.In("Démo \xE2\x9C\x93.lnk");
  const std::string first = scratch.In("First.exe"), second = scratch.In("Zweite \xC3\xA4.exe");
  Write(first, "1");
  Write(second, "2");
  system_entries::WriteShortcut(link, first, scratch.Path(), "Démo");
  EXPECT_EQ(system_entries::ShortcutTarget(link), first);
  system_entries::WriteShortcut(link, second, scratch.Path(), "Démo");
  EXPECT_EQ(system_entries::ShortcutTarget(link), second);
  EXPECT_EQ(system_entries::ShortcutTarget(scratch.In("missing.lnk")), "");
  EXPECT_THROW(system_entries::WriteShortcut(scratch.In("no such folder\\x.lnk"), first, scratch.Path(), "x"),
               host::Error);
}

// ------------------------------------------------- removal after the end

// The uninstaller's copies in the temporary folder, by name.
std::vector<std::wstring> TemporaryCopies() {
  std::vector<std::wstring> names;
  const std::filesystem::path temp = std::filesystem::temp_directory_path();
  WIN32_FIND_DATAW item;
  HANDLE find = FindFirstFileW((temp / L"Uninstall-*.exe").c_str(), &item);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    names.push_back((temp / item.cFileName).wstring());
  } while (FindNextFileW(find, &item));
  FindClose(find);
  return names;
}

// The uninstaller in a folder of its own, started as a person starts it: it
// hands itself and its folders to the copy and ends; the copy then removes
// the program and the folders, deepest first.
TEST(RemovalAfterExit, RemovesTheEndedUninstallerAndItsEmptyFolders) {
  Scratch scratch;
  const std::string app = scratch.In("App"), bin = scratch.In("App\\bin");
  const std::string uninstaller = bin + "\\Uninstall.exe";
  ASSERT_TRUE(CreateDirectoryW(Utf8ToWide(app).c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(Utf8ToWide(bin).c_str(), nullptr));
  ASSERT_TRUE(CopyFileW(Utf8ToWide(OwnFile()).c_str(), Utf8ToWide(uninstaller).c_str(), TRUE));

  const std::vector<std::wstring> copies_before = TemporaryCopies();
  EXPECT_EQ(RunProgram(uninstaller, std::string(kStartRemoval) + " \"" + bin + "\" \"" + app + "\"", bin), 0);
  EXPECT_TRUE(Polled([&] { return !Exists(uninstaller); })) << uninstaller;
  EXPECT_TRUE(Polled([&] { return !Exists(app); })) << app;

  // The copy is removed at the next restart; a test removes its own once
  // it has ended.
  for (const std::wstring& copy : TemporaryCopies()) {
    if (std::find(copies_before.begin(), copies_before.end(), copy) != copies_before.end()) continue;
    EXPECT_TRUE(Polled([&] { return DeleteFileW(copy.c_str()) != 0; })) << WideToUtf8(copy);
  }
}

// The copy's side, started with argument texts of its own: it removes only
// a program file that holds its own bytes and only empty folders, and
// nothing at all for arguments it cannot read.
TEST(RemovalAfterExit, RemovesOnlyItsOwnBytesAndEmptyFolders) {
  // The uninstaller's end, already come.
  HANDLE ended = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  ASSERT_NE(ended, nullptr);
  ASSERT_TRUE(SetHandleInformation(ended, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT));
  const std::string handle = std::to_string(reinterpret_cast<std::uintptr_t>(ended));
  const std::string own = Read(OwnFile());
  ASSERT_FALSE(own.empty());
  std::string other = own;
  other[other.size() / 2] ^= 1;

  struct Case {
    const char* name;
    // The arguments after /REMOVE-AFTER; $ stands for the case's folder.
    std::string arguments;
    long code;
    std::vector<std::string> gone, kept;
  };
  const Case cases[] = {
      {"own bytes and an empty folder", handle + " \"$\\Same.exe\" \"$\\Empty\"", 0, {"Same.exe", "Empty"}, {}},
      {"own bytes, read-only", handle + " \"$\\ReadOnly.exe\"", 0, {"ReadOnly.exe"}, {}},
      {"a byte differs", handle + " \"$\\Other.exe\"", 3, {}, {"Other.exe"}},
      {"a missing program, a folder with a file", handle + " \"$\\Missing.exe\" \"$\\Full\"", 3, {}, {"Full"}},
      {"a file named as a folder", handle + " \"$\\Same.exe\" \"$\\Full\\file\"", 3, {"Same.exe"}, {"Full\\file"}},
      {"no handle", "\"$\\Same.exe\" \"$\\Empty\"", 1, {}, {"Same.exe", "Empty"}},
      {"no program", handle, 1, {}, {}},
      {"a path without quotation marks", handle + " $\\Same.exe", 1, {}, {"Same.exe"}},
      {"a path without its closing mark", handle + " \"$\\Same.exe", 1, {}, {"Same.exe"}},
      {"no handle of the copy's", "1000000 \"$\\Same.exe\"", 1, {}, {"Same.exe"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch scratch;
    const std::string runner = scratch.In("runner.exe");
    ASSERT_TRUE(CopyFileW(Utf8ToWide(OwnFile()).c_str(), Utf8ToWide(runner).c_str(), TRUE));
    ASSERT_TRUE(CopyFileW(Utf8ToWide(OwnFile()).c_str(), Utf8ToWide(scratch.In("Same.exe")).c_str(), TRUE));
    Write(scratch.In("Other.exe"), other);
    ASSERT_TRUE(CopyFileW(Utf8ToWide(OwnFile()).c_str(), Utf8ToWide(scratch.In("ReadOnly.exe")).c_str(), TRUE));
    ASSERT_TRUE(SetFileAttributesW(Utf8ToWide(scratch.In("ReadOnly.exe")).c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(CreateDirectoryW(Utf8ToWide(scratch.In("Empty")).c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(Utf8ToWide(scratch.In("Full")).c_str(), nullptr));
    Write(scratch.In("Full\\file"), "x");

    std::string arguments = c.arguments;
    for (std::size_t at; (at = arguments.find('$')) != std::string::npos;) arguments.replace(at, 1, scratch.Path());
    EXPECT_EQ(RunProgram(runner, std::string(system_entries::kRemoveAfterOption) + " " + arguments, scratch.Path()),
              c.code);
    for (const std::string& name : c.gone) EXPECT_FALSE(Exists(scratch.In(name))) << name;
    for (const std::string& name : c.kept) EXPECT_TRUE(Exists(scratch.In(name))) << name;
  }
  CloseHandle(ended);
}

// --start-removal DIR...: hands this program's file and DIRs to the copy;
// 0 when it started, 2 when not.
int StartRemoval(const std::wstring& command_line) {
  int count = 0;
  LPWSTR* arguments = CommandLineToArgvW(command_line.c_str(), &count);
  if (arguments == nullptr) return 2;
  std::vector<std::string> dirs;
  for (int i = 2; i < count; ++i) dirs.push_back(WideToUtf8(arguments[i]));
  LocalFree(arguments);
  std::string why;
  return system_entries::StartRemovalAfterExit(OwnFile(), dirs, why) ? 0 : 2;
}

}  // namespace

namespace system_entries {
void PrintTo(Scope where, std::ostream* out) { *out << ScopeName(where); }
}  // namespace system_entries

int main(int argc, char** argv) {
  const std::string arguments = setup_app::ArgumentsOf(WideToUtf8(GetCommandLineW()));
  const std::string removal = std::string(system_entries::kRemoveAfterOption) + " ";
  if (arguments.compare(0, removal.size(), removal) == 0)
    return system_entries::RunRemovalAfterExit(arguments.substr(removal.size()));
  if (argc > 1 && std::string(argv[1]) == kStartRemoval) return StartRemoval(GetCommandLineW());
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
