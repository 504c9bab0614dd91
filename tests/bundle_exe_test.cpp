// setup.exe as a bundle, the one file a user downloads: the setup.exe beside
// this program with Setup.inf and the archive inside it, made by pak.exe
// bundle. Installed silently and in its window, beside a package that is
// not its own; cut and damaged copies, which must install nothing; copies
// signed with a certificate made for the test; and bundles whose Scope set
// the execution level their program asks for.
#include <gtest/gtest.h>
#include <windows.h>
#include <imagehlp.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "archive/dos_time.h"
#include "archive/writer.h"
#include "bundle/bundle.h"
#include "bundle/sha256.h"
#include "log_support.h"
#include "setup_process.h"
#include "setup_version.h"
#include "packed_file.h"
#include "platform/error.h"
#include "test_support.h"
#include "window_probe.h"
#include "wine_unix.h"

namespace {

using log_support::ExpectLines;
using log_support::LogLines;
using setup_process::ProgramDir;
using setup_process::SetupProcess;
using test_support::ReadFile;
using test_support::TempDir;
using test_support::WriteFile;
using window_probe::Child;
using window_probe::TextOf;

const char kDamaged[] = "The setup file is damaged or incomplete. Please download it again.";
const char kInstalled[] = "Program has been installed. Do you want to quit Setup now ?";

// Reasons the log gives for a damaged bundle.
const char kNoTrailer[] = "it has no trailer at its end";
const char kOtherDigest[] = "its payload's SHA-256 is not the one its trailer holds";
const char kDoesNotFit[] = "its trailer does not fit the file's length";

std::uint32_t U32(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint32_t>(test_support::ReadI32(bytes, at));
}

std::uint32_t U16(const std::string& bytes, std::size_t at) {
  return static_cast<unsigned char>(bytes.at(at)) | static_cast<unsigned char>(bytes.at(at + 1)) << 8;
}

// Where the last section of a PE file ends in it: the loader maps the
// sections, and a file cut before that end is no program it starts. What
// follows (the linker's symbol table) is never loaded.
std::uint64_t SectionsEnd(const std::string& program) {
  const std::size_t pe = U32(program, 0x3C);
  const std::size_t table = pe + 24 + U16(program, pe + 20);
  std::uint64_t end = 0;
  for (std::size_t i = 0; i < U16(program, pe + 6); ++i) {
    const std::size_t entry = table + 40 * i;
    end = std::max<std::uint64_t>(end, std::uint64_t{U32(program, entry + 20)} + U32(program, entry + 16));
  }
  return end;
}

bundle::Layout LayoutOf(const std::string& bytes) {
  std::optional<bundle::Layout> layout = bundle::DecodeTrailer(
      reinterpret_cast<const unsigned char*>(bytes.data()) + bytes.size() - bundle::kTrailerSize);
  if (!layout) throw host::Error("no bundle trailer at the end");
  return *layout;
}

// Runs a shell script as a Unix program in the folder dir, its output in
// dir\unix.log; its exit status, or none off Wine.
std::optional<int> RunUnix(const std::string& dir, const std::string& script) {
  const std::string unix_dir = wine_unix::UnixPath(dir + "\\unix.log");
  if (unix_dir.empty()) return std::nullopt;
  if (!wine_unix::RunUnixScript(dir + "\\unix.done",
                                "cd \"$1\" && { " + script + "; } >unix.log 2>&1; echo $? >unix.status",
                                {unix_dir.substr(0, unix_dir.find_last_of('/'))}))
    return std::nullopt;
  return std::stoi(ReadFile(dir + "\\unix.status"));
}

// A package in made\ (its files' sources, Setup.inf and a one-volume
// Setup.pak) for the setup.exe beside this program, and dist\, the folder a
// bundle is run from. The middle file does not compress: its blocks are
// stored as they are, where nothing but the bundle's digest sees a changed
// byte.
class BundleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dist_);
    stub_ = ReadFile(ProgramDir() + "setup.exe");
    std::vector<archive::WriterEntry> entries;
    for (const PackedFile& file : files_)
      entries.push_back({"C:\\Src\\Tiny Notes\\" + file.name, WriteFile(made_ + "\\sources\\" + file.name, file.data),
                         file.Stamp(), static_cast<std::int64_t>(file.data.size())});
    ASSERT_EQ(archive::WriteArchive(*fs_, made_ + "\\Setup.pak", entries, archive::WriterOptions{}).volumes.size(),
              1u);
    archive_ = ReadFile(made_ + "\\Setup.pak");
    WriteFile(made_ + "\\Setup.inf", inf_);
  }

  // The bundle of the setup.exe beside this program, description and the
  // package's archive, assembled with the bundle library as pak bundle
  // writes one.
  std::string Bundle(const std::string& description) const { return Bundle(description, archive_); }
  std::string Bundle(const std::string& description, const std::string& archive) const {
    std::string program = stub_;
    bundle::Mark(reinterpret_cast<unsigned char*>(&program[0]), program.size());
    bundle::Layout layout;
    layout.payload_offset = program.size();
    layout.description_size = description.size();
    layout.archive_size = archive.size();
    bundle::Sha256 hash;
    hash.Update(description.data(), description.size());
    hash.Update(archive.data(), archive.size());
    layout.sha256 = hash.Finish();
    const auto trailer = bundle::EncodeTrailer(layout);
    return program + description + archive + std::string(trailer.begin(), trailer.end());
  }
  std::string Bundle() const { return Bundle(inf_); }

  // The package's files as a solid archive (pak create --solid) at path.
  std::string SolidArchive(const std::string& path) {
    std::vector<archive::WriterEntry> entries;
    for (const PackedFile& file : files_)
      entries.push_back({"C:\\Src\\Tiny Notes\\" + file.name, made_ + "\\sources\\" + file.name, file.Stamp(),
                         static_cast<std::int64_t>(file.data.size())});
    archive::WriterOptions options;
    options.solid = true;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    archive::WriteArchive(*fs_, path, entries, options);
    return ReadFile(path);
  }

  // Installs the bundle of archive in its window, as a user does: the
  // directory typed, Install, Yes at the end; then the files and the log.
  void InstallInTheWindow(const std::string& archive) {
    const std::string bytes = Bundle(inf_, archive);
    Place(bytes);
    SetupProcess setup(exe_, "/LOG=" + log_, work_.Path());
    ASSERT_TRUE(setup.Started());
    command_line_ = setup.CommandLine();
    HWND window = setup.WaitForWindow([](HWND found) { return TextOf(found) == "Tiny Notes setup"; });
    ASSERT_NE(window, nullptr) << "no setup window";
    HWND label = Child(window, "Static"), edit = Child(window, "Edit"), install = Child(window, "Button", "&Install");
    ASSERT_TRUE(label != nullptr && edit != nullptr && install != nullptr);
    EXPECT_EQ(TextOf(label),
              "This program is about to install Tiny Notes on your computer.This software is copyrighted by Example "
              "Software Ltd. Please click on Install to continue, or click on Exit to quit.");
    EXPECT_EQ(TextOf(edit), proposed_);
    SendMessageA(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(target_.c_str()));
    PostMessageA(install, BM_CLICK, 0, 0);

    HWND box = setup.WaitForWindow([&](HWND found) { return found != window && Child(found, "Static") != nullptr; });
    ASSERT_NE(box, nullptr) << "no box after Install";
    ASSERT_EQ(TextOf(Child(box, "Static")), kInstalled);
    HWND yes = Child(box, "Button", "&Yes");
    ASSERT_NE(yes, nullptr);
    PostMessageA(yes, BM_CLICK, 0, 0);
    EXPECT_EQ(setup.Wait(), std::optional<DWORD>(0));
    ExpectInstalled(target_);
    EXPECT_FALSE(test_support::Exists(proposed_));
    EXPECT_EQ(test_support::FilesIn(dist_), std::vector<std::string>{"setup.exe"});
    std::vector<std::string> logged = InstalledLog("window", exe_, bytes, target_, false);
    logged.insert(logged.end() - 1, {std::string("message: ") + kInstalled, "answer: Yes"});
    ExpectLines(LogLines(log_), logged);
  }

  // Puts bytes in dist\ as setup.exe, alone unless the test adds more.
  std::string Place(const std::string& bytes) { return WriteFile(exe_, bytes); }

  // Runs dist\setup.exe (or exe) with the arguments from the scratch folder;
  // its exit code, or none when it did not end in time or did not start
  // (start_error then holds why). Fails on any window.
  std::optional<DWORD> RunSilently(const std::string& arguments, const std::string& exe = std::string(),
                                   DWORD* start_error = nullptr) {
    SetupProcess setup(exe.empty() ? exe_ : exe, arguments, work_.Path());
    command_line_ = setup.CommandLine();
    if (start_error != nullptr) *start_error = setup.StartError();
    if (!setup.Started()) {
      if (start_error == nullptr) ADD_FAILURE() << "cannot start " << setup.CommandLine();
      return std::nullopt;
    }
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

  // The log of an install of the package from the bundle at exe into
  // target, given with /DIR= when from_command_line; mode is "silent" or
  // "window".
  std::vector<std::string> InstalledLog(const std::string& mode, const std::string& exe, const std::string& bytes,
                                        const std::string& target, bool from_command_line) {
    const bundle::Layout layout = LayoutOf(bytes);
    std::vector<std::string> lines{
        "Setup " SETUP_VERSION_TEXT " started: " + command_line_,
        "package: inside the program (Setup.inf " + std::to_string(layout.description_size) + " bytes, archive " +
            std::to_string(layout.archive_size) + " bytes, SHA-256 " + bundle::HexText(layout.sha256) +
            " being checked)",
        "mode: " + mode, "Setup.inf: inside " + exe, "Name: Tiny Notes", "Copyright: Example Software Ltd",
        "Dir: " + proposed_};
    if (from_command_line) lines.push_back("directory from the command line: " + target);
    for (const std::string& line :
         {"target: " + target, "archive: " + exe, std::string("space: 1 MB needed, *"),
          "file: " + target + "\\readme.txt (" + std::to_string(files_[0].data.size()) + " bytes)",
          "file: " + target + "\\notes.bin (70000 bytes)",
          "file: " + target + "\\license.txt (" + std::to_string(files_[2].data.size()) + " bytes)",
          std::string("package: SHA-256 checked"), std::string("files named: 3"), std::string("result: installed"), std::string("exit code: 0 (installed)")})
      lines.push_back(line);
    return lines;
  }

  // The log of a run that found the bundle damaged for the reason why.
  std::vector<std::string> DamagedLog(const std::string& why) {
    return {"Setup " SETUP_VERSION_TEXT " started: " + command_line_,
            std::string("error: ") + kDamaged + " (" + why + ")", "exit code: 1 (Setup did not start)"};
  }

  // The log's end for a payload whose trailer fits but whose SHA-256 does
  // not: it is hashed beside the install, which names no file until the
  // hash is found good, and is then thrown away with the directory it made.
  void ExpectDamagedPayloadLog() {
    std::vector<std::string> lines = LogLines(log_);
    ASSERT_GE(lines.size(), 4u);
    lines.erase(lines.begin(), lines.end() - 4);
    ExpectLines(lines, {std::string("error: ") + kDamaged + " (" + kOtherDigest + ")", "directory removed: " + target_,
                        "result: failed", "exit code: 1 (Setup did not start)"});
  }

  // Nothing was made: no target, no proposed directory, nothing beside the
  // program.
  void ExpectNothingMade() {
    EXPECT_FALSE(test_support::Exists(target_));
    EXPECT_FALSE(test_support::Exists(proposed_));
    EXPECT_EQ(test_support::FilesIn(dist_), std::vector<std::string>{"setup.exe"});
  }

  TempDir work_;
  const std::string made_ = work_ / "made", dist_ = work_ / "dist", exe_ = dist_ + "\\setup.exe";
  const std::string target_ = work_ / "x", log_ = work_ / "x.log";
  const std::string proposed_ = work_ / "Proposed\\Tiny Notes";
  const std::string inf_ = "[Setup]\r\nName=Tiny Notes\r\nCopyright=Example Software Ltd\r\nDir=" + proposed_ + "\r\n";
  const std::vector<PackedFile> files_{{"readme.txt", "Tiny Notes\r\nRead me first.\r\n", {2021, 3, 4, 5, 6, 8}},
                                       {"notes.bin", test_support::RandomBytes(70000, 3), {2019, 12, 31, 23, 59, 58}},
                                       {"license.txt", "Free to use.\r\n", {2000, 2, 29, 12, 0, 0}}};
  std::unique_ptr<host::FileSystem> fs_ = host::MakeNativeFileSystem();
  std::string stub_, archive_, command_line_;
};

// pak.exe bundle writes the marked setup program, Setup.inf, the archive and
// the trailer; the SHA-256 it took through the system's BCrypt is the one
// Linux's sha256sum gives for the payload.
TEST_F(BundleTest, PakExeWritesTheBundleTheFormatDescribes) {
  const std::string out = made_ + "\\bundle.exe";
  SetupProcess pak(ProgramDir() + "pak.exe",
                   "bundle -o " + out + " --inf " + made_ + "\\Setup.inf --stub " + ProgramDir() + "setup.exe " +
                       made_ + "\\Setup.pak",
                   work_.Path());
  ASSERT_TRUE(pak.Started()) << pak.CommandLine();
  ASSERT_EQ(pak.Wait(), std::optional<DWORD>(0)) << pak.CommandLine();
  const std::string bytes = ReadFile(out);
  // pak bundle carries Setup.inf as UTF-8 after its byte-order mark, with
  // the archive's code page (its default, 1252) first in its section.
  const std::string carried =
      "\xEF\xBB\xBF[Setup]\r\nCodePage=1252\r\n" + inf_.substr(std::string("[Setup]\r\n").size());
  EXPECT_TRUE(bytes == Bundle(carried)) << "pak.exe bundle wrote other bytes than stub, Setup.inf, archive and trailer";
  ASSERT_GT(bytes.size(), stub_.size());
  EXPECT_EQ(bytes.substr(bundle::kMarkOffset, 8), "SETUPBND");
  const bundle::Layout layout = LayoutOf(bytes);
  EXPECT_EQ(layout.payload_offset, stub_.size());
  EXPECT_EQ(layout.End(), bytes.size());

  std::optional<int> status =
      RunUnix(made_, "tail -c +" + std::to_string(layout.payload_offset + 1) + " bundle.exe | head -c " +
                         std::to_string(layout.description_size + layout.archive_size) + " | sha256sum");
  if (!status) GTEST_SKIP() << "sha256sum is Linux's, run through Wine";
  ASSERT_EQ(*status, 0) << ReadFile(made_ + "\\unix.log");
  EXPECT_EQ(ReadFile(made_ + "\\unix.log").substr(0, 64), bundle::HexText(layout.sha256));
}

// Alone in its folder, the bundle installs what it carries, and says so.
TEST_F(BundleTest, InstallsSilentlyFromWhatItCarries) {
  const std::string bytes = Bundle();
  Place(bytes);
  EXPECT_EQ(RunSilently("/S /DIR=" + target_ + " /LOG=" + log_), std::optional<DWORD>(0));
  ExpectInstalled(target_);
  EXPECT_FALSE(test_support::Exists(proposed_));
  EXPECT_EQ(test_support::FilesIn(dist_), std::vector<std::string>{"setup.exe"});
  ExpectLines(LogLines(log_), InstalledLog("silent", exe_, bytes, target_, true));
}

// A solid archive of the same files installs as the plain one does:
// beside setup.exe and inside a bundle, with the same log. A damaged
// stream installs nothing and says why.
TEST_F(BundleTest, InstallsASolidArchivePlainAndBundled) {
  const std::string plain_dir = work_ / "plain";
  const std::string solid = SolidArchive(plain_dir + "\\Setup.pak");
  ASSERT_EQ(solid.substr(0, 3), "PAK");
  WriteFile(plain_dir + "\\Setup.inf", inf_);
  WriteFile(plain_dir + "\\setup.exe", stub_);

  EXPECT_EQ(RunSilently("/S /DIR=" + target_ + " /LOG=" + log_, plain_dir + "\\setup.exe"), std::optional<DWORD>(0));
  ExpectInstalled(target_);
  std::vector<std::string> lines = LogLines(log_);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "result: installed"), lines.end());

  const std::string bytes = Bundle(inf_, solid);
  Place(bytes);
  const std::string bundled = work_ / "bundled", bundled_log = work_ / "bundled.log";
  EXPECT_EQ(RunSilently("/S /DIR=" + bundled + " /LOG=" + bundled_log), std::optional<DWORD>(0));
  ExpectInstalled(bundled);
  ExpectLines(LogLines(bundled_log), InstalledLog("silent", exe_, bytes, bundled, true));

  // A byte of the stream changed: the segment's CRC32 (or zstd) finds it
  // before any file is written.
  std::string damaged = solid;
  damaged[damaged.size() / 2] ^= 0x10;
  WriteFile(plain_dir + "\\Setup.pak", damaged);
  const std::string refused = work_ / "refused", refused_log = work_ / "refused.log";
  EXPECT_EQ(RunSilently("/S /DIR=" + refused + " /LOG=" + refused_log, plain_dir + "\\setup.exe"),
            std::optional<DWORD>(3));
  lines = LogLines(refused_log);
  EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                         [](const std::string& line) {
                           return line.find("error: Cannot read archive: ") == 0 &&
                                  line.find("the compressed stream is damaged") != std::string::npos;
                         }),
            lines.end())
      << test_support::ReadFile(refused_log);
  EXPECT_TRUE(!test_support::Exists(refused) || test_support::FilesIn(refused).empty());
}

// The bundle is read from the file it checked: renaming or writing it is
// refused while Setup runs, and a whole other bundle put at its name from
// the Unix side (where no share mode holds) is never read: the files come
// from the bundle that was checked.
TEST_F(BundleTest, AFileSwappedInAfterTheCheckIsNeverRead) {
  const std::string bytes = Bundle();
  Place(bytes);
  // Another whole bundle: one stored byte of notes.bin differs, and its
  // trailer's digest matches it.
  std::string other_archive = archive_;
  const std::size_t at = other_archive.find(files_[1].data.substr(0, 64));
  ASSERT_NE(at, std::string::npos);
  other_archive[at] = static_cast<char>(other_archive[at] ^ 0x55);
  WriteFile(work_ / "other.exe", Bundle(inf_, other_archive));

  SetupProcess setup(exe_, "/LOG=" + log_, work_.Path());
  ASSERT_TRUE(setup.Started());
  HWND window = setup.WaitForWindow([](HWND found) { return TextOf(found) == "Tiny Notes setup"; });
  ASSERT_NE(window, nullptr) << "no setup window";
  EXPECT_FALSE(MoveFileExA(exe_.c_str(), (work_ / "renamed.exe").c_str(), 0)) << "the checked bundle was renamed";
  HANDLE write = CreateFileA(exe_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(write, INVALID_HANDLE_VALUE) << "the checked bundle was opened for writing";
  if (write != INVALID_HANDLE_VALUE) CloseHandle(write);
  std::optional<int> swapped = RunUnix(work_.Path(), "mv -f other.exe dist/setup.exe");
  if (swapped) {
    ASSERT_EQ(*swapped, 0) << ReadFile(work_ / "unix.log");
  }

  HWND edit = Child(window, "Edit");
  SendMessageA(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(target_.c_str()));
  PostMessageA(Child(window, "Button", "&Install"), BM_CLICK, 0, 0);
  HWND box = setup.WaitForWindow([&](HWND found) { return found != window && Child(found, "Static") != nullptr; });
  ASSERT_NE(box, nullptr) << "no box after Install";
  EXPECT_EQ(TextOf(Child(box, "Static")), kInstalled);
  PostMessageA(Child(box, "Button", "&Yes"), BM_CLICK, 0, 0);
  EXPECT_EQ(setup.Wait(), std::optional<DWORD>(0));
  ExpectInstalled(target_);
}

// Beside a Setup.inf and a Setup.pak (and a further volume) of another
// program, the bundle installs its own files into its own Dir and leaves
// the others as they were.
TEST_F(BundleTest, IgnoresAPackageBesideIt) {
  const std::string bytes = Bundle(), other_dir = work_ / "Other Program";
  Place(bytes);
  WriteFile(dist_ + "\\Setup.inf", "[Setup]\r\nName=Other Program\r\nCopyright=Others\r\nDir=" + other_dir + "\r\n");
  std::vector<archive::WriterEntry> entries{
      {"C:\\Other\\other.txt", WriteFile(work_ / "other\\other.txt", "not this package's"), 0x5A6B0000, 18}};
  archive::WriteArchive(*fs_, dist_ + "\\Setup.pak", entries, archive::WriterOptions{});
  WriteFile(dist_ + "\\Setup.002", "no volume of the bundle");
  const std::string inf = ReadFile(dist_ + "\\Setup.inf"), pak = ReadFile(dist_ + "\\Setup.pak");

  EXPECT_EQ(RunSilently("/S /LOG=" + log_), std::optional<DWORD>(0));
  ExpectInstalled(proposed_);
  EXPECT_FALSE(test_support::Exists(other_dir));
  EXPECT_EQ(ReadFile(dist_ + "\\Setup.inf"), inf);
  EXPECT_EQ(ReadFile(dist_ + "\\Setup.pak"), pak);
  EXPECT_EQ(ReadFile(dist_ + "\\Setup.002"), "no volume of the bundle");
  ExpectLines(LogLines(log_), InstalledLog("silent", exe_, bytes, proposed_, false));
}

// In the window: the bundle's Setup.inf fills it, Install restores its
// archive, Yes ends it.
TEST_F(BundleTest, InstallsInTheWindow) { InstallInTheWindow(archive_); }

// A solid archive installs in the window as the plain one does.
TEST_F(BundleTest, InstallsASolidArchiveInTheWindow) { InstallInTheWindow(SolidArchive(made_ + "\\solid\\Setup.pak")); }

// ------------------------------------------------------------- damage

// Where things lie in the bundle under test.
struct Places {
  bundle::Layout layout;
  std::uint64_t sections_end;  // of the setup program
  std::uint64_t stored;        // a byte of the file that does not compress, in its stored block
  std::uint64_t dir;           // a byte of Dir's value in Setup.inf
  std::uint64_t Trailer() const { return layout.End() - bundle::kTrailerSize; }
};

enum class Harm { kCut, kFlip, kAppendZeros };

// A bundle cut short, with one byte changed, or with more than it holds.
struct DamageCase {
  const char* name;
  friend void PrintTo(const DamageCase& row, std::ostream* out) { *out << row.name; }
  Harm harm;
  std::function<std::uint64_t(const Places&)> at;  // the new length, the changed byte, or how many bytes come
  const char* why;  // the log's reason; null when the system does not even start the program
};

class DamagedBundleTest : public BundleTest, public ::testing::WithParamInterface<DamageCase> {
 protected:
  Places Find(const std::string& bytes) const {
    Places places{LayoutOf(bytes), SectionsEnd(bytes), 0, 0};
    places.stored = bytes.find(files_[1].data.substr(30000, 64));
    places.dir = bytes.find("Dir=", places.layout.payload_offset) + 6;
    return places;
  }
};

// Each run ends at once, silently, with exit code 1 and the reason in the
// log, and makes nothing.
TEST_P(DamagedBundleTest, InstallsNothing) {
  const DamageCase& c = GetParam();
  std::string bytes = Bundle();
  const Places places = Find(bytes);
  ASSERT_GT(places.stored, places.layout.ArchiveOffset());
  ASSERT_LT(places.stored, places.Trailer());
  const std::uint64_t at = c.at(places);
  switch (c.harm) {
    case Harm::kCut:
      if (at <= places.sections_end && c.why != nullptr) GTEST_SKIP() << "the setup program ends with its sections";
      bytes.resize(at);
      break;
    case Harm::kFlip: bytes[at] ^= 1; break;
    case Harm::kAppendZeros: bytes.append(at, '\0'); break;
  }
  Place(bytes);
  DWORD start_error = 0;
  std::optional<DWORD> code = RunSilently("/S /DIR=" + target_ + " /LOG=" + log_, std::string(), &start_error);
  if (c.why == nullptr) {
    // The system does not load a program whose sections are cut: Setup
    // never runs, and nothing is written, not even the log.
    EXPECT_EQ(code, std::nullopt);
    EXPECT_EQ(start_error, static_cast<DWORD>(ERROR_BAD_EXE_FORMAT));
    EXPECT_FALSE(test_support::Exists(log_));
  } else if (std::string(c.why) == kOtherDigest) {
    EXPECT_EQ(code, std::optional<DWORD>(1));
    ExpectDamagedPayloadLog();
  } else {
    EXPECT_EQ(code, std::optional<DWORD>(1));
    ExpectLines(LogLines(log_), DamagedLog(c.why));
  }
  ExpectNothingMade();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedBundleTest,
    ::testing::Values(
        DamageCase{"CutInsideTheProgramsSections", Harm::kCut,
                   [](const Places& p) { return p.sections_end / 2; }, nullptr},
        DamageCase{"CutInsideTheProgramAfterItsSections", Harm::kCut,
                   [](const Places& p) { return (p.sections_end + p.layout.payload_offset) / 2; }, kNoTrailer},
        DamageCase{"CutAtTheProgramsEnd", Harm::kCut, [](const Places& p) { return p.layout.payload_offset; },
                   kNoTrailer},
        DamageCase{"CutInsideSetupInf", Harm::kCut,
                   [](const Places& p) { return p.layout.payload_offset + p.layout.description_size / 2; }, kNoTrailer},
        DamageCase{"CutInsideTheArchive", Harm::kCut,
                   [](const Places& p) { return p.layout.ArchiveOffset() + p.layout.archive_size / 2; }, kNoTrailer},
        DamageCase{"CutInsideTheTrailer", Harm::kCut, [](const Places& p) { return p.Trailer() + 40; }, kNoTrailer},
        DamageCase{"OneByteShort", Harm::kCut, [](const Places& p) { return p.layout.End() - 1; }, kNoTrailer},
        DamageCase{"ByteOfAStoredBlock", Harm::kFlip, [](const Places& p) { return p.stored; }, kOtherDigest},
        DamageCase{"ByteOfTheDirInSetupInf", Harm::kFlip, [](const Places& p) { return p.dir; }, kOtherDigest},
        DamageCase{"ByteOfTheTrailersDigest", Harm::kFlip, [](const Places& p) { return p.Trailer() + 40; },
                   kOtherDigest},
        DamageCase{"ArchiveSizeInTheTrailer", Harm::kFlip, [](const Places& p) { return p.Trailer() + 32; },
                   kDoesNotFit},
        // Up to 7 zero bytes are a signer's padding; 8 are not.
        DamageCase{"EightZeroBytesAfterTheTrailer", Harm::kAppendZeros, [](const Places&) { return 8; },
                   kNoTrailer}),
    [](const auto& info) { return std::string(info.param.name); });

// In the window, a damaged bundle shows the one box that says so, in place
// of the setup window, and makes nothing.
TEST_F(BundleTest, DamagedBundleShowsItsBoxInTheWindow) {
  std::string bytes = Bundle();
  const bundle::Layout layout = LayoutOf(bytes);
  bytes.resize(layout.ArchiveOffset() + layout.archive_size / 2);
  Place(bytes);
  SetupProcess setup(exe_, "/LOG=" + log_, work_.Path());
  ASSERT_TRUE(setup.Started());
  HWND box = setup.WaitForWindow([](HWND found) { return Child(found, "Static") != nullptr; });
  ASSERT_NE(box, nullptr) << "no box";
  EXPECT_EQ(TextOf(box), "Error");
  EXPECT_EQ(TextOf(Child(box, "Static")), kDamaged);
  for (HWND window : window_probe::TopWindows(setup.Id()))
    EXPECT_EQ(window, box) << "another window: \"" << TextOf(window) << "\"";
  HWND ok = Child(box, "Button", "OK");
  ASSERT_NE(ok, nullptr);
  PostMessageA(ok, BM_CLICK, 0, 0);
  EXPECT_EQ(setup.Wait(), std::optional<DWORD>(1));
  ExpectLines(LogLines(log_), {"Setup " SETUP_VERSION_TEXT " started: " + setup.CommandLine(),
                               std::string("error: ") + kDamaged + " (" + kNoTrailer + ")",
                               "exit code: 1 (Setup did not start)"});
  ExpectNothingMade();
}

// A changed byte of the archive, whose trailer still fits: the window
// opens at once (the SHA-256 is taken beside it), Install restores, finds
// the payload damaged before a file has its name, says so with the same
// box, and Setup ends with nothing made.
TEST_F(BundleTest, DamagedPayloadIsRefusedAtInstallInTheWindow) {
  std::string bytes = Bundle();
  const std::size_t stored = bytes.find(files_[1].data.substr(30000, 64));
  ASSERT_NE(stored, std::string::npos);
  bytes[stored] ^= 1;
  Place(bytes);
  SetupProcess setup(exe_, "/DIR=" + target_ + " /LOG=" + log_, work_.Path());
  ASSERT_TRUE(setup.Started());
  HWND window = setup.WaitForWindow([](HWND found) { return TextOf(found) == "Tiny Notes setup"; });
  ASSERT_NE(window, nullptr) << "no setup window";
  PostMessageA(Child(window, "Button", "&Install"), BM_CLICK, 0, 0);
  HWND box = setup.WaitForWindow([&](HWND found) { return found != window && Child(found, "Static") != nullptr; });
  ASSERT_NE(box, nullptr) << "no box after Install";
  EXPECT_EQ(TextOf(box), "Error");
  EXPECT_EQ(TextOf(Child(box, "Static")), kDamaged);
  EXPECT_FALSE(test_support::Exists(target_ + "\\readme.txt"));
  PostMessageA(Child(box, "Button", "OK"), BM_CLICK, 0, 0);
  EXPECT_EQ(setup.Wait(), std::optional<DWORD>(1));
  ExpectNothingMade();
}

// ------------------------------------------------------------ signing

// A bundle signed with osslsigncode and a certificate made for the test:
// the signature verifies and the bundle installs; a copy with one byte of
// its payload changed fails both. The signer pads the file to 8 bytes
// before the certificate table: the cases give none and the most, 7.
class SignedBundleTest : public BundleTest, public ::testing::WithParamInterface<int> {};

TEST_P(SignedBundleTest, InstallsAndADamagedCopyDoesNot) {
  const int padding = GetParam();
  const std::string sign = work_ / "sign";
  std::filesystem::create_directories(sign);
  std::optional<int> status =
      RunUnix(sign, "for p in openssl osslsigncode; do command -v $p >/dev/null || echo \"$p is missing\"; done");
  if (!status) GTEST_SKIP() << "signing runs Linux's openssl and osslsigncode through Wine";
  if (!ReadFile(sign + "\\unix.log").empty()) GTEST_SKIP() << ReadFile(sign + "\\unix.log");

  // A comment line in Setup.inf gives the bundle the length that needs the
  // padding.
  std::string inf = inf_ + ";";
  while ((Bundle(inf + "\r\n").size() + padding) % 8 != 0) inf += "-";
  const std::string bytes = Bundle(inf + "\r\n");
  WriteFile(sign + "\\bundle.exe", bytes);
  status = RunUnix(sign,
                   "openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 "
                   "-subj '/CN=Setup test signer' && "
                   "osslsigncode sign -certs cert.pem -key key.pem -n 'Tiny Notes' -in bundle.exe -out signed.exe && "
                   "osslsigncode verify -CAfile cert.pem signed.exe");
  ASSERT_EQ(status, std::optional<int>(0)) << ReadFile(sign + "\\unix.log");
  const std::string signed_bytes = ReadFile(sign + "\\signed.exe");
  std::optional<bundle::PeHead> head = bundle::ReadPeHead(
      reinterpret_cast<const unsigned char*>(signed_bytes.data()), std::min<std::size_t>(signed_bytes.size(), 4096));
  ASSERT_TRUE(head.has_value());
  ASSERT_NE(head->security_size, 0u) << "not signed";
  ASSERT_EQ(head->security_offset, bytes.size() + padding);
  EXPECT_EQ(signed_bytes.substr(bytes.size(), padding), std::string(padding, '\0'));

  Place(signed_bytes);
  EXPECT_EQ(RunSilently("/S /DIR=" + target_ + " /LOG=" + log_), std::optional<DWORD>(0));
  ExpectInstalled(target_);
  const std::vector<std::string> lines = LogLines(log_);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "exit code: 0 (installed)");

  // One byte of a stored block changed: the signature and the bundle's
  // digest both see it.
  std::string damaged = signed_bytes;
  const std::size_t stored = damaged.find(files_[1].data.substr(30000, 64));
  ASSERT_NE(stored, std::string::npos);
  damaged[stored] ^= 1;
  WriteFile(sign + "\\damaged.exe", damaged);
  status = RunUnix(sign, "osslsigncode verify -CAfile cert.pem damaged.exe");
  ASSERT_TRUE(status.has_value());
  EXPECT_NE(*status, 0) << "osslsigncode verify takes the damaged copy:\n" << ReadFile(sign + "\\unix.log");

  std::filesystem::remove_all(target_);
  std::filesystem::remove(log_);
  Place(damaged);
  EXPECT_EQ(RunSilently("/S /DIR=" + target_ + " /LOG=" + log_), std::optional<DWORD>(1));
  ExpectDamagedPayloadLog();
  ExpectNothingMade();
}

INSTANTIATE_TEST_SUITE_P(Padding, SignedBundleTest, ::testing::Values(0, 7),
                         [](const auto& info) { return "Padding" + std::to_string(info.param); });

// ------------------------------------------------------------ Scope

// pak.exe bundle with Scope=user or Scope=machine: the bundle's program
// asks for its level (Wine starts every program elevated, so
// requireAdministrator prompts nobody), its PE checksum is the one the
// system computes for its new bytes, it installs silently, and signed with
// osslsigncode it verifies and installs too.
struct ScopeCase {
  friend void PrintTo(const ScopeCase& row, std::ostream* out) { *out << row.scope; }
  const char* scope;
  const char* level;  // as the manifest then has it, with its blanks
};

class ScopedBundleTest : public BundleTest, public ::testing::WithParamInterface<ScopeCase> {};

// The checksum in the headers and the one the system computes, of a
// program's bytes.
std::pair<DWORD, DWORD> Checksums(std::string bytes) {
  DWORD header = 0, computed = 0;
  if (CheckSumMappedFile(&bytes[0], static_cast<DWORD>(bytes.size()), &header, &computed) == nullptr)
    ADD_FAILURE() << "CheckSumMappedFile took no PE file";
  return {header, computed};
}

TEST_P(ScopedBundleTest, AsksForItsLevelInstallsAndSigns) {
  const ScopeCase& c = GetParam();
  const std::string inf = made_ + "\\Scope.inf", out = made_ + "\\bundle.exe";
  WriteFile(inf, inf_ + "Scope=" + c.scope + "\r\n");
  SetupProcess pak(ProgramDir() + "pak.exe",
                   "bundle -o " + out + " --inf " + inf + " --stub " + ProgramDir() + "setup.exe " + made_ +
                       "\\Setup.pak",
                   work_.Path());
  ASSERT_TRUE(pak.Started()) << pak.CommandLine();
  ASSERT_EQ(pak.Wait(), std::optional<DWORD>(0)) << pak.CommandLine();
  const std::string bytes = ReadFile(out);
  const bundle::Layout layout = LayoutOf(bytes);
  ASSERT_EQ(layout.payload_offset, stub_.size());
  const std::string program = bytes.substr(0, stub_.size());
  EXPECT_NE(program.find(std::string("<requestedExecutionLevel level=\"") + c.level + "uiAccess=\"false\"/>"),
            std::string::npos)
      << "no level " << c.level;
  // The linker gave setup.exe a checksum; the program alone (the
  // uninstaller a bundle leaves) keeps a right one.
  const std::pair<DWORD, DWORD> linked = Checksums(stub_);
  ASSERT_NE(linked.first, 0u);
  EXPECT_EQ(linked.first, linked.second);
  const std::vector<unsigned char> image = bundle::StubImage(*fs_->Open(out, host::OpenMode::Read), layout);
  const std::pair<DWORD, DWORD> alone = Checksums(std::string(image.begin(), image.end()));
  EXPECT_EQ(alone.first, alone.second);
  EXPECT_NE(alone.first, linked.first);

  Place(bytes);
  EXPECT_EQ(RunSilently("/S /DIR=" + target_ + " /LOG=" + log_), std::optional<DWORD>(0));
  ExpectInstalled(target_);

  const std::string sign = work_ / "sign";
  std::filesystem::create_directories(sign);
  std::optional<int> status =
      RunUnix(sign, "for p in openssl osslsigncode; do command -v $p >/dev/null || echo \"$p is missing\"; done");
  if (!status) GTEST_SKIP() << "signing runs Linux's openssl and osslsigncode through Wine";
  if (!ReadFile(sign + "\\unix.log").empty()) GTEST_SKIP() << ReadFile(sign + "\\unix.log");
  WriteFile(sign + "\\bundle.exe", bytes);
  status = RunUnix(sign,
                   "openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 "
                   "-subj '/CN=Setup test signer' && "
                   "osslsigncode sign -certs cert.pem -key key.pem -n 'Tiny Notes' -in bundle.exe -out signed.exe && "
                   "osslsigncode verify -CAfile cert.pem signed.exe");
  ASSERT_EQ(status, std::optional<int>(0)) << ReadFile(sign + "\\unix.log");
  std::filesystem::remove_all(target_);
  Place(ReadFile(sign + "\\signed.exe"));
  EXPECT_EQ(RunSilently("/S /DIR=" + target_ + " /LOG=" + log_), std::optional<DWORD>(0));
  ExpectInstalled(target_);
}

INSTANTIATE_TEST_SUITE_P(Scopes, ScopedBundleTest,
                         ::testing::Values(ScopeCase{"user", "asInvoker\"            "},
                                           ScopeCase{"machine", "requireAdministrator\" "}),
                         [](const auto& info) { return std::string(info.param.scope); });

}  // namespace
