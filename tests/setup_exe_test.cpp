// The real setup.exe (the one beside this program) started with a command
// line, as a deployment script starts it: silent installs and their exit
// codes and logs, with no window ever shown; the options' boxes in the
// windowed mode; and the icon and version resources of setup.exe and
// pak.exe. Every run has a time-out: a program that waits for an answer
// nobody gives fails the test instead of hanging it.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tools/make_icon/icon_file.h"
#include "app/window/pictures.h"
#include "archive/dos_time.h"
#include "caption/caption_logic.h"
#include "archive/writer.h"
#include "log_support.h"
#include "setup_process.h"
#include "setup_version.h"
#include "packed_file.h"
#include "test_support.h"
#include "window_probe.h"
#include "wine_unix.h"

namespace {

using log_support::ExpectLines;
using log_support::LogLines;
using test_support::ReadFile;
using test_support::TempDir;
using test_support::WriteFile;

using setup_process::ProgramDir;
using setup_process::SetupProcess;
using window_probe::Child;
using window_probe::TextOf;

// ---------------------------------------------------------- the package

// setup.exe with Setup.inf and a two-volume archive of three files beside
// it, in dist/ of a scratch directory; the middle file does not compress
// and continues in Setup.002.
class SilentInstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dist_);
    ASSERT_TRUE(CopyFileA((ProgramDir() + "setup.exe").c_str(), (dist_ + "\\setup.exe").c_str(), FALSE))
        << "no setup.exe beside " << ProgramDir();
    WriteFile(dist_ + "\\Setup.inf",
              "[Setup]\r\nName=Tiny Notes\r\nCopyright=Example Software Ltd\r\nDir=" + proposed_ + "\r\n");
    std::vector<archive::WriterEntry> entries;
    for (const PackedFile& file : files_)
      entries.push_back({"C:\\Src\\Tiny Notes\\" + file.name, WriteFile(work_ / ("sources\\" + file.name), file.data),
                         file.Stamp(), static_cast<std::int64_t>(file.data.size())});
    archive::WriterOptions options;
    options.volume_size = 50000;
    auto written = archive::WriteArchive(*fs_, dist_ + "\\Setup.pak", entries, options);
    ASSERT_EQ(written.volumes.size(), 2u);
  }

  // Runs setup.exe with the arguments from the scratch directory; its exit
  // code, or none when it did not end in time. Fails on any window.
  std::optional<DWORD> RunSilently(const std::string& arguments, const std::string& exe = std::string()) {
    SetupProcess setup(exe.empty() ? dist_ + "\\setup.exe" : exe, arguments, work_.Path());
    if (!setup.Started()) {
      ADD_FAILURE() << "cannot start " << setup.CommandLine();
      return std::nullopt;
    }
    command_line_ = setup.CommandLine();
    return setup_process::WaitWithoutWindows(setup);
  }

  // Every file arrived in dir with its data and the archive's time, and
  // nothing else is there.
  void ExpectInstalled(const std::string& dir) {
    for (const PackedFile& file : files_) {
      std::string path = dir + "\\" + file.name;
      ASSERT_TRUE(test_support::Exists(path)) << path;
      EXPECT_EQ(ReadFile(path), file.data) << path;
      EXPECT_EQ(archive::FileAge(*fs_, path), file.Stamp()) << path;
    }
    EXPECT_EQ(test_support::FilesIn(dir), (std::vector<std::string>{"license.txt", "notes.bin", "readme.txt"}));
  }

  TempDir work_;
  const std::string dist_ = work_ / "dist";
  const std::string proposed_ = work_ / "Proposed\\Tiny Notes";
  const std::vector<PackedFile> files_{{"readme.txt", "Tiny Notes\r\nRead me first.\r\n", {2021, 3, 4, 5, 6, 8}},
                                       {"notes.bin", test_support::RandomBytes(70000, 3), {2019, 12, 31, 23, 59, 58}},
                                       {"license.txt", "Free to use.\r\n", {2000, 2, 29, 12, 0, 0}}};
  std::unique_ptr<host::FileSystem> fs_ = host::MakeNativeFileSystem();
  std::string command_line_;
};

TEST_F(SilentInstallTest, InstallsBothVolumesWithoutAWindow) {
  const std::string target = work_ / "x", log = work_ / "x.log";
  std::optional<DWORD> code = RunSilently("/S /DIR=" + target + " /LOG=" + log);
  EXPECT_EQ(code, std::optional<DWORD>(0));
  ExpectInstalled(target);
  EXPECT_FALSE(test_support::Exists(proposed_));
  ExpectLines(LogLines(log),
              {"Setup " SETUP_VERSION_TEXT " started: " + command_line_, "mode: silent",
               "Setup.inf: " + dist_ + "\\Setup.inf", "Name: Tiny Notes", "Copyright: Example Software Ltd",
               "Dir: " + proposed_, "directory from the command line: " + target, "target: " + target,
               "archive: " + dist_ + "\\Setup.pak", "space: 1 MB needed, *",
               "file: " + target + "\\readme.txt (" + std::to_string(files_[0].data.size()) + " bytes)",
               "file: " + target + "\\notes.bin (*", "volume 2: " + dist_ + "\\Setup.002",
               "file continued: " + target + "\\notes.bin (70000 bytes)",
               "file: " + target + "\\license.txt (" + std::to_string(files_[2].data.size()) + " bytes)",
               "files named: 3", "result: installed", "exit code: 0 (installed)"});

  // A second run appends to the log.
  EXPECT_EQ(RunSilently("-silent -dir=" + target + " -log=" + log), std::optional<DWORD>(0));
  std::vector<std::string> lines = LogLines(log);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "exit code: 0 (installed)"), 2);
}

// A second volume cut inside notes.bin's continuation: notes.bin was
// written and logged, then never took its name, and the log says so after
// its lines; the file before it, written whole, goes too, and so does the
// directory the install made.
TEST_F(SilentInstallTest, ADiscardedFileIsLoggedAsDiscarded) {
  const std::string second = ReadFile(dist_ + "\\Setup.002");
  WriteFile(dist_ + "\\Setup.002", second.substr(0, second.size() / 2));
  const std::string target = work_ / "x", log = work_ / "x.log";
  EXPECT_EQ(RunSilently("/S /DIR=" + target + " /LOG=" + log), std::optional<DWORD>(3));
  EXPECT_FALSE(test_support::Exists(target));
  std::vector<std::string> lines = LogLines(log);
  const std::string discarded =
      "file discarded: " + target + "\\notes.bin (not installed; what was there before stays)";
  auto continued = std::find_if(lines.begin(), lines.end(), [&](const std::string& line) {
    return line.rfind("file continued: " + target + "\\notes.bin (", 0) == 0;
  });
  ASSERT_NE(continued, lines.end()) << ReadFile(log);
  EXPECT_NE(std::find(continued, lines.end(), discarded), lines.end()) << ReadFile(log);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) { return line.rfind("file discarded: ", 0) == 0; }),
            2);
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "file discarded: " + target + "\\readme.txt (not installed; what was there before stays)"),
            lines.end());
}

// Paths on the command line are taken whole, beyond ASCII: the directory
// and the log are made under the names given, which a Unix program sees as
// UTF-8, and the log is UTF-8.
TEST_F(SilentInstallTest, DirAndLogBeyondAscii) {
  const std::string uebersicht = "\xC3\x9C" "bersicht";  // Übersicht
  // Joined as bytes: std::filesystem would take them for another code page.
  const std::string target = work_.Path() + "\\Programme\\" + uebersicht,
                    log = work_.Path() + "\\Protokoll " + uebersicht + ".log";
  EXPECT_EQ(RunSilently("/S \"/DIR=" + target + "\" \"/LOG=" + log + "\""), std::optional<DWORD>(0));
  for (const PackedFile& file : files_) {
    SCOPED_TRACE(file.name);
    EXPECT_EQ(fs_->FileSize(target + "\\" + file.name), static_cast<std::int64_t>(file.data.size()));
  }
  // The log through a name of plain ASCII, for the readers of the tests.
  const std::string copy = work_ / "log.txt";
  ASSERT_TRUE(CopyFileW(setup_process::Utf8Wide(log).c_str(), setup_process::Utf8Wide(copy).c_str(), FALSE));
  ExpectLines(LogLines(copy),
              {"Setup " SETUP_VERSION_TEXT " started: " + command_line_, "mode: silent",
               "Setup.inf: " + dist_ + "\\Setup.inf", "Name: Tiny Notes", "Copyright: Example Software Ltd",
               "Dir: " + proposed_, "directory from the command line: " + target, "target: " + target,
               "archive: " + dist_ + "\\Setup.pak", "space: 1 MB needed, *", "file: " + target + "\\readme.txt (*",
               "file: " + target + "\\notes.bin (*", "volume 2: " + dist_ + "\\Setup.002",
               "file continued: " + target + "\\notes.bin (70000 bytes)", "file: " + target + "\\license.txt (*",
               "files named: 3", "result: installed", "exit code: 0 (installed)"});

  const std::string unix_work = wine_unix::UnixPath(work_.Path());
  if (unix_work.empty()) GTEST_SKIP() << "no Unix side here (not Wine)";
  EXPECT_EQ(wine_unix::UnixPath(target), unix_work + "/Programme/" + uebersicht);
  const std::string listing = work_ / "listing.txt";
  ASSERT_TRUE(wine_unix::RunUnixScript(work_ / "unix.done", "cd \"$1\" && LC_ALL=C ls -d Programme/* Protokoll*.log >listing.txt",
                                       {unix_work}));
  EXPECT_EQ(ReadFile(listing), "Programme/" + uebersicht + "\nProtokoll " + uebersicht + ".log\n");
}

// Without /DIR the install goes where Setup.inf proposes.
TEST_F(SilentInstallTest, TakesDirFromSetupInf) {
  EXPECT_EQ(RunSilently("/SILENT"), std::optional<DWORD>(0));
  ExpectInstalled(proposed_);
}

TEST_F(SilentInstallTest, MissingSecondVolumeCancels) {
  std::filesystem::remove(dist_ + "\\Setup.002");
  const std::string target = work_ / "x", log = work_ / "x.log";
  EXPECT_EQ(RunSilently("/S /DIR=" + target + " /LOG=" + log), std::optional<DWORD>(2));
  // Nothing is left behind, neither the split file as if it were whole nor
  // the one before it, and the log, which named them, says so.
  EXPECT_FALSE(test_support::Exists(target));
  std::vector<std::string> lines = LogLines(log);
  ASSERT_GE(lines.size(), 6u);
  lines.erase(lines.begin(), lines.end() - 6);
  ExpectLines(lines, {"volume 2: " + dist_ + "\\Setup.002 is missing; the install is cancelled",
                              "file discarded: " + target + "\\notes.bin (not installed; what was there before stays)",
                              "file discarded: " + target + "\\readme.txt (not installed; what was there before stays)",
                              "directory removed: " + target, "result: cancelled", "exit code: 2 (cancelled)"});
}

using wine_unix::ThroughDriveZ;

// A second name of an outside file planted in the target is replaced by the
// restored file, never written through.
TEST_F(SilentInstallTest, HardLinkInTheTargetIsReplacedNotWrittenThrough) {
  const std::string target = work_ / "x", victim = work_ / "outside\\victim.txt";
  WriteFile(victim, "victim");
  std::filesystem::create_directories(target);
  ASSERT_TRUE(CreateHardLinkA((target + "\\readme.txt").c_str(), victim.c_str(), nullptr));
  EXPECT_EQ(RunSilently("/S /DIR=" + target), std::optional<DWORD>(0));
  ExpectInstalled(target);
  EXPECT_EQ(ReadFile(victim), "victim");
}

// A Unix symbolic link planted in the target (by a Linux user, outside
// Wine's view of links): setup.exe neither writes through it nor reports
// an install.
TEST_F(SilentInstallTest, UnixLinkInTheTargetIsNeverFollowed) {
  const std::string target = work_ / "x", log = work_ / "x.log", victim = work_ / "outside\\victim.txt";
  WriteFile(victim, "victim");
  std::filesystem::create_directories(target);
  const std::string unix_victim = wine_unix::UnixPath(victim), unix_link = wine_unix::UnixPath(target + "\\readme.txt");
  if (unix_victim.empty()) GTEST_SKIP() << "Unix links are Wine's";
  ASSERT_TRUE(wine_unix::RunUnixScript(work_ / "unix.done", "ln -s \"$1\" \"$2\"", {unix_victim, unix_link}));
  EXPECT_EQ(RunSilently("/S /DIR=" + target + " /LOG=" + log), std::optional<DWORD>(3));
  EXPECT_EQ(ReadFile(victim), "victim");
  EXPECT_EQ(test_support::FilesIn(work_ / "outside"), std::vector<std::string>{"victim.txt"});
  std::vector<std::string> lines = LogLines(log);
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    return line.rfind("error: The archive holds a file name that would be restored outside the target directory", 0) == 0;
  }));
  // Removing the scratch folder through Windows calls would follow the link.
  EXPECT_TRUE(wine_unix::RunUnixScript(work_ / "unix.done", "rm -f \"$1\"", {unix_link}));
}

// setup.exe started through drive Z:, its target on C: holding a second name
// of Setup.pak where a restored file goes: that is still its own volume,
// whatever drive letter reaches it, and stays as it is, under both names.
TEST_F(SilentInstallTest, SecondNameOfItsArchiveThroughAnotherDriveIsRefused) {
  std::optional<std::string> z_dist = ThroughDriveZ(dist_);
  if (!z_dist) GTEST_SKIP() << "drive Z: is Wine's";
  const std::string target = work_ / "x", log = work_ / "x.log";
  const std::string volume = ReadFile(dist_ + "\\Setup.pak");
  std::filesystem::create_directories(target);
  ASSERT_TRUE(CreateHardLinkA((target + "\\readme.txt").c_str(), (dist_ + "\\Setup.pak").c_str(), nullptr));
  EXPECT_EQ(RunSilently("/S /DIR=" + target + " /LOG=" + log, *z_dist + "\\setup.exe"), std::optional<DWORD>(3));
  EXPECT_EQ(ReadFile(dist_ + "\\Setup.pak"), volume);
  EXPECT_EQ(ReadFile(target + "\\readme.txt"), volume);
  std::vector<std::string> lines = LogLines(log);
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    return line.rfind("error: The archive holds a file that would overwrite one of its own volumes", 0) == 0;
  }));
}

// pak.exe create given an input that is, through another drive letter, a
// second name of its output: refused before anything is written.
TEST_F(SilentInstallTest, PakCreateRefusesItsOutputThroughAnotherDrive) {
  std::optional<std::string> z_work = ThroughDriveZ(work_.Path());
  if (!z_work) GTEST_SKIP() << "drive Z: is Wine's";
  const std::string out = work_ / "out.pak";
  WriteFile(out, "the archive made before");
  WriteFile(work_ / "in\\a.txt", "a");
  ASSERT_TRUE(CreateHardLinkA((work_ / "in\\old.pak").c_str(), out.c_str(), nullptr));
  SetupProcess pak(ProgramDir() + "pak.exe", "create -o " + *z_work + "\\out.pak " + (work_ / "in"), work_.Path());
  ASSERT_TRUE(pak.Started());
  std::vector<std::string> windows;
  EXPECT_EQ(pak.WaitWatchingWindows(windows), std::optional<DWORD>(1));
  EXPECT_EQ(ReadFile(out), "the archive made before");
}

// Blanks in the directory, with the quotation marks where scripts put them.
struct QuotingCase {
  const char* name;
  friend void PrintTo(const QuotingCase& row, std::ostream* out) { *out << row.name; }
  const char* before;  // the text before the directory
  const char* after;   // and after it
};

class DirQuotingTest : public SilentInstallTest, public ::testing::WithParamInterface<QuotingCase> {};

TEST_P(DirQuotingTest, InstallsIntoTheDirectory) {
  const std::string target = work_ / "Program Files\\Tiny Notes";
  EXPECT_EQ(RunSilently(std::string(GetParam().before) + target + GetParam().after), std::optional<DWORD>(0));
  ExpectInstalled(target);
}

INSTANTIATE_TEST_SUITE_P(Cases, DirQuotingTest,
                         ::testing::Values(QuotingCase{"QuotedValue", "/S /DIR=\"", "\""},
                                           QuotingCase{"QuotedArgument", "/S \"/DIR=", "\""},
                                           QuotingCase{"QuotedBeforeSilent", "\"/DIR=", "\" /S"},
                                           QuotingCase{"ShortRestOfLine", "/S /D=", ""},
                                           QuotingCase{"ShortQuoted", "-s -d=\"", "\"  "}),
                         [](const auto& info) { return std::string(info.param.name); });

// Variables in Setup.inf's Dir and in /DIR= are filled in from setup.exe's
// environment; one that is not set refuses the install before anything is
// made.
TEST_F(SilentInstallTest, DirVariablesAreFilledInOrRefused) {
  ASSERT_TRUE(SetEnvironmentVariableA("SETUP_TEST_ROOT", work_.Path().c_str()));
  WriteFile(dist_ + "\\Setup.inf",
            "[Setup]\r\nName=Tiny Notes\r\nCopyright=Example Software Ltd\r\nDir=%SETUP_TEST_ROOT%\\From Inf\r\n");
  EXPECT_EQ(RunSilently("/S"), std::optional<DWORD>(0));
  ExpectInstalled(work_ / "From Inf");
  EXPECT_EQ(RunSilently("/S \"/DIR=%setup_test_root%/From Option\""), std::optional<DWORD>(0));
  ExpectInstalled(work_ / "From Option");

  const std::string log = work_ / "refused.log";
  EXPECT_EQ(RunSilently("/S \"/DIR=%SETUP_TEST_NOT_SET%\\Notes\" /LOG=" + log), std::optional<DWORD>(1));
  const std::vector<std::string> lines = LogLines(log);
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "error: /DIR= %SETUP_TEST_NOT_SET%\\Notes names the variable %SETUP_TEST_NOT_SET%, which is not "
                      "set on this system"),
            lines.end())
      << ReadFile(log);
  EXPECT_FALSE(test_support::Exists(work_ / "%SETUP_TEST_NOT_SET%"));
  SetEnvironmentVariableA("SETUP_TEST_ROOT", nullptr);
}

// Every way a silent run ends without installing: the exit code, the
// log's error, and nothing in the target.
struct SilentFailureCase {
  const char* name;
  friend void PrintTo(const SilentFailureCase& row, std::ostream* out) { *out << row.name; }
  std::function<void(const std::string& dist, const std::string& work)> prepare;
  std::string arguments;  // {TARGET} stands for the target directory, {LOG} for the log
  DWORD code;
  // A line the log must hold, {DIST} standing for setup.exe's folder and
  // {TARGET} for the target, "*" at its end for any rest; empty: no log.
  std::string logged;
};

class SilentFailureTest : public SilentInstallTest, public ::testing::WithParamInterface<SilentFailureCase> {};

std::string Substituted(std::string text, const std::string& name, const std::string& value) {
  for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + value.size()))
    text.replace(at, name.size(), value);
  return text;
}

TEST_P(SilentFailureTest, EndsWithItsExitCode) {
  const SilentFailureCase& c = GetParam();
  if (c.prepare) c.prepare(dist_, work_.Path());
  const std::string target = work_ / "x", log = work_ / "x.log";
  std::string arguments = Substituted(Substituted(c.arguments, "{TARGET}", target), "{LOG}", log);
  EXPECT_EQ(RunSilently(arguments), std::optional<DWORD>(c.code));
  EXPECT_FALSE(test_support::Exists(target + "\\readme.txt"));
  EXPECT_FALSE(test_support::Exists(proposed_));
  if (c.logged.empty()) return;
  std::vector<std::string> lines = LogLines(log);
  std::string logged = Substituted(Substituted(c.logged, "{DIST}", dist_), "{TARGET}", target);
  bool prefix = logged.back() == '*';
  if (prefix) logged.pop_back();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
    return prefix ? line.rfind(logged, 0) == 0 : line == logged;
  })) << logged;
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().substr(0, 13), "exit code: " + std::to_string(c.code) + " ");
}

void Remove(const std::string& path) { std::filesystem::remove(path); }

INSTANTIATE_TEST_SUITE_P(
    Cases, SilentFailureTest,
    ::testing::Values(
        SilentFailureCase{"UnknownOption", nullptr, "/S /BOGUS /DIR={TARGET} /LOG={LOG}", 1,
                          "error: Unknown option \"/BOGUS\"."},
        SilentFailureCase{"RelativeDirectory", nullptr, "/LOG={LOG} /DIR=Tiny /S", 1,
                          "error: The directory \"Tiny\" given with /DIR is not a full path: give a drive and a path "
                          "(C:\\Program Files\\Name) or a network share (\\\\server\\share\\Name)."},
        SilentFailureCase{"OnlyTheOptions", nullptr, "/S /? /LOG={LOG}", 1, "/LOG=FILE: add a log of the install to FILE."},
        SilentFailureCase{"LogCannotBeOpened", nullptr, "/S /DIR={TARGET} /LOG={TARGET}\\no\\such\\dir\\x.log", 1, ""},
        SilentFailureCase{"NoSetupInf", [](const std::string& dist, const std::string&) { Remove(dist + "\\Setup.inf"); },
                          "/S /DIR={TARGET} /LOG={LOG}", 1, "error: no Setup.inf beside the program: {DIST}\\Setup.inf"},
        SilentFailureCase{"NoDirectoryAnywhere",
                          [](const std::string& dist, const std::string&) {
                            WriteFile(dist + "\\Setup.inf", "[Setup]\r\nName=Tiny Notes\r\n");
                          },
                          "/S /LOG={LOG}", 1,
                          "error: no directory to install to: Setup.inf has no Dir, and /DIR= was not given"},
        SilentFailureCase{"NoArchive", [](const std::string& dist, const std::string&) { Remove(dist + "\\Setup.pak"); },
                          "/S /DIR={TARGET} /LOG={LOG}", 3, "error: no archive beside the program: {DIST}\\Setup.pak"},
        SilentFailureCase{"DamagedArchive",
                          [](const std::string& dist, const std::string&) { WriteFile(dist + "\\Setup.pak", "\x05"); },
                          "/S /DIR={TARGET} /LOG={LOG}", 3, "error: Cannot read archive"},
        SilentFailureCase{"TargetNotCreatable",
                          [](const std::string&, const std::string& work) { WriteFile(work + "\\x", "a file"); },
                          "/S /DIR={TARGET}\\app /LOG={LOG}", 3, "error: cannot create the directory {TARGET}\\app: *"}),
    [](const auto& info) { return std::string(info.param.name); });

// A log that is one of the package's own files is refused before anything
// is done, as a log that cannot be opened is: exit code 1, the package as
// it was, no volume made where a later one could be put.
struct OwnFileLogCase {
  const char* name;
  friend void PrintTo(const OwnFileLogCase& row, std::ostream* out) { *out << row.name; }
  const char* log;  // {DIST} stands for setup.exe's folder, {WORK} for the scratch one
  const char* second_name_of;  // when set, the log is made a second name of this file of {DIST} first
};

class OwnFileLogTest : public SilentInstallTest, public ::testing::WithParamInterface<OwnFileLogCase> {
 protected:
  // Every file of the package folder with its size and CRC-32, one a line.
  std::vector<std::string> Package() {
    std::vector<std::string> files;
    for (const std::string& name : test_support::FilesIn(dist_)) {
      const std::string bytes = ReadFile(dist_ + "\\" + name);
      uLong sum = crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(bytes.data()),
                        static_cast<uInt>(bytes.size()));
      files.push_back(name + " " + std::to_string(bytes.size()) + " " + std::to_string(sum));
    }
    return files;
  }
};

TEST_P(OwnFileLogTest, IsRefusedAndChangesNothing) {
  const OwnFileLogCase& c = GetParam();
  const std::string log = Substituted(Substituted(c.log, "{DIST}", dist_), "{WORK}", work_.Path());
  if (c.second_name_of != nullptr) {
    ASSERT_TRUE(CreateHardLinkA(log.c_str(), (dist_ + "\\" + c.second_name_of).c_str(), nullptr)) << log;
  }
  const auto before = Package();
  const std::string target = work_ / "x";
  EXPECT_EQ(RunSilently("/S /DIR=" + target + " /LOG=" + log), std::optional<DWORD>(1));
  EXPECT_EQ(Package(), before);
  EXPECT_FALSE(test_support::Exists(target));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OwnFileLogTest,
    ::testing::Values(OwnFileLogCase{"Archive", "{DIST}\\Setup.pak", nullptr},
                      OwnFileLogCase{"ArchiveOtherCase", "{DIST}\\SETUP.pak", nullptr},
                      OwnFileLogCase{"Description", "{DIST}\\Setup.inf", nullptr},
                      OwnFileLogCase{"Program", "{DIST}\\setup.exe", nullptr},
                      OwnFileLogCase{"SecondVolume", "{DIST}\\Setup.002", nullptr},
                      OwnFileLogCase{"VolumeStillToCome", "{DIST}\\Setup.003", nullptr},
                      OwnFileLogCase{"RelativeVolumeName", "dist\\Setup.004", nullptr},
                      OwnFileLogCase{"SecondNameOfAVolume", "{WORK}\\second.log", "Setup.002"},
                      OwnFileLogCase{"SecondNameOfTheArchive", "{WORK}\\archive.log", "Setup.pak"}),
    [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------- windowed mode

// The box setup.exe shows in place of its window: its title and text.
struct Shown {
  std::string title, text;
};

// Starts setup.exe with arguments beside a package, waits for its message
// box, presses OK and returns what the box said and the exit code.
class WindowedOptionsTest : public SilentInstallTest {
 protected:
  std::optional<DWORD> AnswerTheBox(const std::string& arguments, Shown& shown) {
    SetupProcess setup(dist_ + "\\setup.exe", arguments, work_.Path());
    if (!setup.Started()) {
      ADD_FAILURE() << "cannot start " << setup.CommandLine();
      return std::nullopt;
    }
    HWND box = setup.WaitForWindow([](HWND window) { return Child(window, "Static") != nullptr; });
    if (box == nullptr) {
      ADD_FAILURE() << "no box from " << setup.CommandLine();
      return std::nullopt;
    }
    shown = {TextOf(box), TextOf(Child(box, "Static"))};
    HWND ok = Child(box, "Button", "OK");
    if (ok == nullptr) {
      ADD_FAILURE() << "no OK on the box \"" << shown.text << "\"";
      return std::nullopt;
    }
    PostMessageA(ok, BM_CLICK, 0, 0);
    return setup.Wait();
  }
};

TEST_F(WindowedOptionsTest, UnknownOptionShowsAnErrorBox) {
  Shown shown;
  EXPECT_EQ(AnswerTheBox("/BOGUS", shown), std::optional<DWORD>(1));
  EXPECT_EQ(shown.title, "Error");
  EXPECT_EQ(shown.text.rfind("Unknown option \"/BOGUS\".\r\n\r\nSetup options", 0), 0u) << shown.text;
  EXPECT_FALSE(test_support::Exists(proposed_));
}

// A log into the package gets the box of a log that cannot be opened,
// saying which of the package's files it is.
TEST_F(WindowedOptionsTest, LogIntoThePackageShowsTheLogBox) {
  const std::string volume = dist_ + "\\Setup.002", before = ReadFile(volume);
  Shown shown;
  EXPECT_EQ(AnswerTheBox("/LOG=" + volume, shown), std::optional<DWORD>(1));
  EXPECT_EQ(shown.title, "Error");
  EXPECT_EQ(shown.text, "Cannot open the log file " + volume + ": it is " + volume +
                            ", a volume of the package's archive, which Setup only reads.");
  EXPECT_EQ(ReadFile(volume), before);

  // Not there yet, a further volume's name is refused all the same.
  const std::string later = dist_ + "\\Setup.003";
  EXPECT_EQ(AnswerTheBox("/LOG=" + later, shown), std::optional<DWORD>(1));
  EXPECT_EQ(shown.text, "Cannot open the log file " + later +
                            ": it is named like a further volume of the package's archive " + dist_ +
                            "\\Setup.pak, which Setup would read from there.");
  EXPECT_FALSE(test_support::Exists(later));
}

TEST_F(WindowedOptionsTest, HelpListsTheOptions) {
  Shown shown;
  EXPECT_EQ(AnswerTheBox("/?", shown), std::optional<DWORD>(1));
  EXPECT_EQ(shown.title, "Information");
  for (const char* option : {"/SILENT", "/DIR=PATH", "/D=PATH", "/LOG=FILE", "/HELP", "Exit codes"})
    EXPECT_NE(shown.text.find(option), std::string::npos) << option << " in " << shown.text;
}

// /DIR= fills the edit of the window; leaving with Exit before installing
// is a cancel.
TEST_F(WindowedOptionsTest, DirFillsTheEditAndExitCancels) {
  const std::string target = work_ / "Chosen Place\\Tiny";
  SetupProcess setup(dist_ + "\\setup.exe", "\"/DIR=" + target + "\"", work_.Path());
  ASSERT_TRUE(setup.Started());
  HWND window = setup.WaitForWindow([](HWND found) { return TextOf(found) == "Tiny Notes setup"; });
  ASSERT_NE(window, nullptr) << "no setup window";
  HWND edit = Child(window, "Edit");
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(TextOf(edit), target);
  HWND exit = Child(window, "Button", "&Exit");
  ASSERT_NE(exit, nullptr);
  PostMessageA(exit, BM_CLICK, 0, 0);
  EXPECT_EQ(setup.Wait(), std::optional<DWORD>(2));
  EXPECT_FALSE(test_support::Exists(target));
}

// ----------------------------------------------------------- resources

// A program's resources, read from its file without running it.
class ResourceFile {
 public:
  explicit ResourceFile(const std::string& path)
      : FModule(LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE)) {}
  ~ResourceFile() {
    if (FModule != nullptr) FreeLibrary(FModule);
  }
  ResourceFile(const ResourceFile&) = delete;
  ResourceFile& operator=(const ResourceFile&) = delete;

  bool Loaded() const { return FModule != nullptr; }
  // The bytes of a resource; none when it is missing.
  std::optional<std::string> Bytes(LPCSTR type, LPCSTR name) const {
    HRSRC found = FindResourceA(FModule, name, type);
    if (found == nullptr) return std::nullopt;
    HGLOBAL loaded = LoadResource(FModule, found);
    const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
    if (data == nullptr) return std::nullopt;
    return std::string(static_cast<const char*>(data), SizeofResource(FModule, found));
  }

 private:
  HMODULE FModule;
};

std::uint32_t U16(const std::string& bytes, std::size_t at) {
  return static_cast<unsigned char>(bytes.at(at)) | static_cast<unsigned char>(bytes.at(at + 1)) << 8;
}

// The program's icon group: the first one, which Explorer shows, holds the
// picture at 16, 32 and 48 pixels, each image exactly as the picture makes it.
TEST(ResourcesTest, SetupExeCarriesTheProgramIcon) {
  ResourceFile setup(ProgramDir() + "setup.exe");
  ASSERT_TRUE(setup.Loaded());
  std::optional<std::string> group = setup.Bytes(RT_GROUP_ICON, MAKEINTRESOURCEA(1));
  ASSERT_TRUE(group.has_value()) << "no icon group 1";
  ASSERT_GE(group->size(), 6u);
  ASSERT_EQ(U16(*group, 4), 3u);
  const setup_app::Image picture = setup_app::Rasterize(pictures::ProgramIcon);
  for (std::size_t i = 0; i < 3; ++i) {
    std::size_t entry = 6 + 14 * i;  // GRPICONDIRENTRY
    int size = setup_app::kProgramIconSizes[i];
    SCOPED_TRACE(size);
    EXPECT_EQ(static_cast<unsigned char>(group->at(entry)), size);
    EXPECT_EQ(U16(*group, entry + 6), 32u);
    std::optional<std::string> image = setup.Bytes(RT_ICON, MAKEINTRESOURCEA(U16(*group, entry + 12)));
    ASSERT_TRUE(image.has_value());
    EXPECT_TRUE(*image == setup_app::IconImageBytes(setup_app::Resample(picture, size, size)));
  }
}

// Windows itself reads each size of the icon back to exactly the picture's
// pixels, transparency and all: the images are PNGs, which the system
// decodes, not bitmaps it takes as they are.
TEST(ResourcesTest, WindowsReadsTheIconsPixels) {
  HMODULE module = LoadLibraryExA((ProgramDir() + "setup.exe").c_str(), nullptr,
                                  LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(module, nullptr);
  const setup_app::Image picture = setup_app::Rasterize(pictures::ProgramIcon);
  HDC screen = GetDC(nullptr);
  for (int size : setup_app::kProgramIconSizes) {
    SCOPED_TRACE(size);
    auto* icon = static_cast<HICON>(LoadImageA(module, MAKEINTRESOURCEA(1), IMAGE_ICON, size, size, 0));
    ASSERT_NE(icon, nullptr);
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(icon, &info));
    BITMAPINFO format{};
    format.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    format.bmiHeader.biWidth = size;
    format.bmiHeader.biHeight = -size;  // rows from the top
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    std::vector<unsigned char> bgra(static_cast<std::size_t>(size * size * 4));
    EXPECT_EQ(GetDIBits(screen, info.hbmColor, 0, static_cast<UINT>(size), bgra.data(), &format, DIB_RGB_COLORS), size);
    const setup_app::Image expected = setup_app::Resample(picture, size, size);
    int wrong = 0;
    for (std::size_t i = 0; i < expected.pixels.size(); ++i) {
      const setup_app::Rgba& p = expected.pixels[i];
      const unsigned char* got = &bgra[i * 4];
      if (got[0] != p.b || got[1] != p.g || got[2] != p.r || got[3] != p.a) ++wrong;
    }
    EXPECT_EQ(wrong, 0) << "pixels that differ from the picture's";
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    DestroyIcon(icon);
  }
  ReleaseDC(nullptr, screen);
  FreeLibrary(module);
}

struct VersionCase {
  const char* name;
  friend void PrintTo(const VersionCase& row, std::ostream* out) { *out << row.name; }
  const char* file;
};

class VersionResourceTest : public ::testing::TestWithParam<VersionCase> {};

// Both programs carry the build's version, as numbers and as text, with the
// product's name.
TEST_P(VersionResourceTest, CarriesTheBuildsVersion) {
  std::string path = ProgramDir() + GetParam().file;
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
  ASSERT_GT(size, 0u) << "no version information in " << path;
  std::vector<char> info(size);
  ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, info.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(fixed->dwFileVersionMS, static_cast<DWORD>(SETUP_VERSION_MAJOR << 16 | SETUP_VERSION_MINOR));
  EXPECT_EQ(fixed->dwFileVersionLS, static_cast<DWORD>(SETUP_VERSION_PATCH << 16));
  EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
  EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);
  auto text = [&](const char* key) {
    char* value = nullptr;
    UINT chars = 0;
    std::string query = std::string("\\StringFileInfo\\040904B0\\") + key;
    if (!VerQueryValueA(info.data(), query.c_str(), reinterpret_cast<void**>(&value), &chars) || value == nullptr)
      return std::string("<none>");
    return std::string(value);
  };
  EXPECT_EQ(text("FileVersion"), SETUP_VERSION_TEXT);
  EXPECT_EQ(text("ProductVersion"), SETUP_VERSION_TEXT);
  EXPECT_EQ(text("ProductName"), "Setup");
  EXPECT_EQ(text("OriginalFilename"), GetParam().file);
  EXPECT_NE(text("FileDescription"), "<none>");
}

INSTANTIATE_TEST_SUITE_P(Programs, VersionResourceTest,
                         ::testing::Values(VersionCase{"Setup", "setup.exe"}, VersionCase{"Pak", "pak.exe"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The title bar shows a copy of the program's icon taken from the resource
// at the size the bar wants: at 16 pixels that is the resource's own 16-pixel
// image, not the 32-pixel one scaled down.
TEST_F(SilentInstallTest, TitleBarShowsTheIconsSmallImage) {
  SetupProcess setup(dist_ + "\\setup.exe", "", work_.Path());
  ASSERT_TRUE(setup.Started());
  HWND window = setup.WaitForWindow([](HWND found) { return TextOf(found) == "Tiny Notes setup"; });
  ASSERT_NE(window, nullptr);
  // Where the caption puts the icon: laid out as the caption component
  // does, with this display's metrics (the same as setup.exe's).
  RECT frame;
  ASSERT_TRUE(GetWindowRect(window, &frame));
  caption::LayoutInput in{};
  in.metrics = {GetSystemMetrics(SM_CYCAPTION), GetSystemMetrics(SM_CXDLGFRAME),  GetSystemMetrics(SM_CYDLGFRAME),
                GetSystemMetrics(SM_CXSIZE),    GetSystemMetrics(SM_CYSIZE),      GetSystemMetrics(SM_CXFRAME),
                GetSystemMetrics(SM_CYFRAME),   GetSystemMetrics(SM_CYSMCAPTION), GetSystemMetrics(SM_CXSMSIZE)};
  in.windowWidth = frame.right - frame.left;
  in.borderStyle = caption::bsSizeable;
  in.formBorderIcons = caption::biSystemMenu;
  const caption::Rect icon = caption::ComputeLayout(in).icon;
  const int size = icon.Right - icon.Left - 2;
  if (size != 16 || icon.Bottom - icon.Top - 2 != 16) GTEST_SKIP() << "the title bar wants a " << size << "-pixel icon";
  const setup_app::Image expected = setup_app::Resample(setup_app::Rasterize(pictures::ProgramIcon), 16, 16);

  // The opaque pixels of the image, as the screen shows them once painted.
  auto differing = [&] {
    HDC screen = GetDC(nullptr);
    int count = 0;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        const setup_app::Rgba& p = expected.At(x, y);
        if (p.a != 255) continue;
        COLORREF shown = GetPixel(screen, frame.left + icon.Left + 2 + x, frame.top + icon.Top + 1 + y);
        if (shown != RGB(p.r, p.g, p.b)) ++count;
      }
    ReleaseDC(nullptr, screen);
    return count;
  };
  int last = -1;
  for (ULONGLONG deadline = GetTickCount64() + 10000; GetTickCount64() < deadline && last != 0; Sleep(100))
    last = differing();
  EXPECT_EQ(last, 0) << "pixels of the title bar's icon differ from the 16-pixel image";

  HWND exit = Child(window, "Button", "&Exit");
  ASSERT_NE(exit, nullptr);
  PostMessageA(exit, BM_CLICK, 0, 0);
  EXPECT_EQ(setup.Wait(), std::optional<DWORD>(2));
}

}  // namespace
