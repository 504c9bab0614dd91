// pak extract as a program: exit statuses and the options that reach the
// restore. POSIX only; the archives come from the archive writer.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <vector>

#include "archive/dos_time.h"
#include "archive/writer.h"
#include "tests/test_support.h"

namespace {

const std::int32_t kStamp = *archive::EncodeDosStamp(host::LocalTime{2020, 6, 15, 12, 0, 0});

class PakExtract : public ::testing::Test {
 protected:
  PakExtract() : fs_(host::MakeNativeFileSystem()) {}

  // Writes Setup.pak (and further volumes) below the scratch directory.
  std::vector<std::string> Pack(const std::vector<std::pair<std::string, std::string>>& files,
                                std::int64_t volume_size = 0) {
    std::vector<archive::WriterEntry> entries;
    for (std::size_t i = 0; i < files.size(); ++i) {
      std::string source = test_support::WriteFile(tmp_ / ("src/" + std::to_string(i)), files[i].second);
      entries.push_back({files[i].first, source, kStamp, static_cast<std::int64_t>(files[i].second.size())});
    }
    archive::WriterOptions options;
    options.level = 0;
    options.volume_size = volume_size;
    return archive::WriteArchive(*fs_, tmp_ / "Setup.pak", entries, options).volumes;
  }

  // Runs pak in the scratch directory with input (none by default) on its
  // standard input; returns its exit status. A pak that does not end within
  // 20 seconds is stopped (124).
  int Pak(const std::string& args, const std::string& input = std::string()) {
    std::string from = "/dev/null";
    if (!input.empty()) from = test_support::WriteFile(tmp_ / "input.txt", input);
    std::string command =
        "cd '" + tmp_.Path() + "' && timeout 20 '" PAK_EXE "' " + args + " <'" + from + "' >pak.log 2>&1";
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string Log() { return test_support::ReadFile(tmp_ / "pak.log"); }

  test_support::TempDir tmp_;
  std::unique_ptr<host::FileSystem> fs_;
};

struct StatusCase {
  const char* name;
  const char* args;
  int status;
};
void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.name; }

class PakExtractStatus : public PakExtract, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(PakExtractStatus, Is) {
  Pack({{"D:\\Src\\a.txt", "abc"}});
  test_support::WriteFile(tmp_ / "broken.pak", test_support::I32(100) + "short");
  std::filesystem::create_directories(tmp_ / "blocked/a.txt");
  EXPECT_EQ(Pak(GetParam().args), GetParam().status) << Log();
}

INSTANTIATE_TEST_SUITE_P(
    Pak, PakExtractStatus,
    ::testing::Values(StatusCase{"Restored", "extract Setup.pak out", 0},
                      StatusCase{"NoSuchArchive", "extract missing.pak out", 3},
                      StatusCase{"TargetFileIsADirectory", "extract Setup.pak blocked", 1},
                      StatusCase{"NoArchiveGiven", "extract", 2}, StatusCase{"UnknownMode", "extract Setup.pak out --mode x", 2},
                      StatusCase{"DrivePathsWithoutDriveRoot", "extract Setup.pak", 2},
                      StatusCase{"UnreadableArchive", "extract broken.pak out", 3}),
    [](const auto& info) { return std::string(info.param.name); });

// The exit statuses a command's help lists ("Exit status: 0 all restored,
// 1 a file failed ..., 2 usage error, ..."), by number: the text of each.
std::map<int, std::string> HelpExitStatuses(std::string help) {
  std::replace(help.begin(), help.end(), '\n', ' ');
  std::map<int, std::string> statuses;
  const std::string intro = "Exit status: ";
  std::size_t at = help.find(intro);
  if (at == std::string::npos) return statuses;
  std::string text = help.substr(at + intro.size());
  text = text.substr(0, text.find(". "));  // a sentence's end, not the dot of setup.exe
  // Each status begins with its digit and a blank, after ", " but the first.
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i + 1 < text.size(); ++i)
    if (std::isdigit(static_cast<unsigned char>(text[i])) && text[i + 1] == ' ' &&
        (i == 0 || text.compare(i - 2, 2, ", ") == 0))
      starts.push_back(i);
  for (std::size_t k = 0; k < starts.size(); ++k) {
    std::size_t end = k + 1 < starts.size() ? starts[k + 1] - 2 : text.size();
    statuses[text[starts[k]] - '0'] = text.substr(starts[k] + 2, end - starts[k] - 2);
  }
  return statuses;
}

// Each exit status the help of a command lists comes from what the help
// says it stands for: for each case, the status whose text holds the
// case's words is the one pak must end with, and every command's help
// names its statuses.
TEST_F(PakExtract, ExitStatusesAreWhatTheHelpSays) {
  Pack({{"D:\\a.txt", test_support::RandomBytes(20000, 1)}}, 17000);
  std::filesystem::rename(tmp_ / "Setup.pak", tmp_ / "Two.pak");
  std::filesystem::rename(tmp_ / "Setup.002", tmp_ / "Two.002");
  Pack({{"D:\\Src\\a.txt", "abc"}});
  test_support::WriteFile(tmp_ / "broken.pak", test_support::I32(100) + "short");
  const std::string sound = test_support::ReadFile(tmp_ / "Setup.pak");
  test_support::WriteFile(tmp_ / "cut.pak", sound.substr(0, sound.size() - 6));
  test_support::WriteFile(tmp_ / "file", "a file");
  test_support::WriteFile(tmp_ / "Setup.inf", "[Setup]\r\nName=Tiny\r\nDir=C:\\Tiny\r\n");
  test_support::WriteFile(tmp_ / "Bad.inf", "[Setup]\r\nName=Tiny\r\n");
  std::filesystem::create_directories(tmp_ / "blocked/a.txt");

  struct Case {
    const char* command;
    const char* words;  // in the text of one status
    const char* args;
  };
  const Case cases[] = {
      {"extract", "all restored", "extract Setup.pak out"},
      {"extract", "a file failed or was not restored", "extract Setup.pak blocked"},
      {"extract", "the target directory could not be made", "extract Setup.pak file/out"},
      {"extract", "the restore was cancelled", "extract Two.pak cancelled"},  // no answer to the disk request
      {"extract", "usage error", "extract Setup.pak out --mode x"},
      {"extract", "the archive is missing", "extract missing.pak out"},
      {"extract", "could not be read", "extract broken.pak out"},
      {"test", "the archive is sound", "test Setup.pak"},
      {"test", "it has a fault", "test cut.pak"},
      {"test", "is missing", "test missing.pak"},
      {"test", "no Setup archive", "test file"},
      {"test", "usage error", "test"},
      {"list", "listed", "list Setup.pak"},
      {"list", "the archive has a fault", "list cut.pak"},
      {"list", "is missing", "list missing.pak"},
      {"list", "no Setup archive", "list Setup.inf"},
      {"list", "usage error", "list Setup.pak Two.pak"},
      {"create", "the archive was written", "create -o new.pak file"},
      {"create", "a refused input", "create -o new2.pak missing"},
      {"create", "usage error", "create file"},
      {"check", "setup.exe takes it", "check Setup.inf"},
      {"check", "it is refused", "check Bad.inf"},
      {"check", "usage error", "check"},
  };
  for (const char* command : {"extract", "test", "list", "create", "check"}) {
    SCOPED_TRACE(command);
    ASSERT_EQ(Pak(std::string(command) + " --help"), 0) << Log();
    const std::map<int, std::string> statuses = HelpExitStatuses(Log());
    ASSERT_FALSE(statuses.empty()) << Log();
    std::set<int> shown;
    for (const Case& c : cases) {
      if (std::string(c.command) != command) continue;
      SCOPED_TRACE(c.args);
      std::vector<int> meant;
      for (const auto& [status, text] : statuses)
        if (text.find(c.words) != std::string::npos) meant.push_back(status);
      ASSERT_EQ(meant.size(), 1u) << "\"" << c.words << "\" in the help: " << Log();
      EXPECT_EQ(Pak(c.args), meant[0]) << Log();
      shown.insert(meant[0]);
    }
    for (const auto& [status, text] : statuses)
      EXPECT_EQ(shown.count(status), 1u) << "no case for " << status << " " << text;
  }
}

TEST_F(PakExtract, ModeNoOverwriteKeepsExistingFiles) {
  Pack({{"D:\\a.txt", "new"}, {"D:\\b.txt", "new"}});
  test_support::WriteFile(tmp_ / "out/a.txt", "old");
  ASSERT_EQ(Pak("extract Setup.pak out --mode no-overwrite"), 0) << Log();
  EXPECT_EQ(test_support::ReadFile(tmp_ / "out/a.txt"), "old");
  EXPECT_EQ(test_support::ReadFile(tmp_ / "out/b.txt"), "new");
}

TEST_F(PakExtract, FullPathRecreatesTheStoredDirectories) {
  Pack({{"D:\\Src\\Sub\\a.txt", "abc"}});
  ASSERT_EQ(Pak("extract --full-path Setup.pak out"), 0) << Log();
  EXPECT_EQ(test_support::ReadFile(tmp_ / "out/Src/Sub/a.txt"), "abc");
}

TEST_F(PakExtract, DriveRootTakesTheStoredPaths) {
  Pack({{"D:\\Src\\a.txt", "abc"}});
  ASSERT_EQ(Pak("extract Setup.pak --drive-root root"), 0) << Log();
  EXPECT_EQ(test_support::ReadFile(tmp_ / "root/D/Src/a.txt"), "abc");
}

// The shortest drive path, one character after "C:\\", is one to restore,
// and so is what follows it.
TEST_F(PakExtract, DriveRootTakesOneCharacterNames) {
  Pack({{"C:\\a", "one"}, {"C:\\b.txt", "two"}});
  ASSERT_EQ(Pak("extract Setup.pak --drive-root root"), 0) << Log();
  EXPECT_EQ(test_support::ReadFile(tmp_ / "root/C/a"), "one");
  EXPECT_EQ(test_support::ReadFile(tmp_ / "root/C/b.txt"), "two");
}

// Without a target directory every name must be a drive path, so that it
// lands below the drive root; anything else stops the restore there.
TEST_F(PakExtract, StoredNamesWithoutADriveStayOutsideTheFileSystem) {
  for (const std::string& name : {std::string("root\\..\\escape.txt"), std::string("escape.txt"), tmp_ / "escape.txt"}) {
    SCOPED_TRACE(name);
    test_support::WriteFile(tmp_ / "Setup.pak",
                            test_support::Header("", 4, 2) + test_support::EntryStart("C:\\first.txt", kStamp) +
                                test_support::StoredBlock("1") + test_support::I32(0) +
                                test_support::EntryStart(name, kStamp) + test_support::StoredBlock("evil") +
                                test_support::I32(0) + test_support::I32(0));
    EXPECT_EQ(Pak("extract Setup.pak --drive-root root/drives"), 3) << Log();
    EXPECT_NE(Log().find(name), std::string::npos) << Log();
    EXPECT_EQ(test_support::ReadFile(tmp_ / "root/drives/C/first.txt"), "1");
    EXPECT_FALSE(test_support::Exists(tmp_ / "escape.txt"));
    EXPECT_FALSE(test_support::Exists(tmp_ / "root/escape.txt"));
  }
}

TEST_F(PakExtract, YesAnswersTheDiskPromptAndWithoutItNoAnswerCancels) {
  const std::string a = test_support::RandomBytes(20000, 1);
  ASSERT_EQ(Pack({{"D:\\a.txt", a}}, 17000).size(), 2u);

  EXPECT_EQ(Pak("extract Setup.pak cancelled"), 1) << Log();
  EXPECT_NE(Log().find("Please insert disk 2 and click OK to continue."), std::string::npos) << Log();
  EXPECT_FALSE(test_support::Exists(tmp_ / "cancelled/a.txt"));

  EXPECT_EQ(Pak("extract -y Setup.pak out"), 0) << Log();
  EXPECT_EQ(test_support::ReadFile(tmp_ / "out/a.txt"), a);
}

// --yes answers the first request for a volume; if it is still missing
// then, asking again would go on for ever.
TEST_F(PakExtract, YesCancelsWhenTheVolumeIsStillMissing) {
  ASSERT_EQ(Pack({{"D:\\a.txt", test_support::RandomBytes(20000, 1)}}, 17000).size(), 2u);
  std::filesystem::remove(tmp_ / "Setup.002");
  EXPECT_EQ(Pak("extract -y Setup.pak out"), 1) << Log();
  EXPECT_NE(Log().find("Setup.002 is still missing; the restore was cancelled"), std::string::npos) << Log();
  EXPECT_FALSE(test_support::Exists(tmp_ / "out/a.txt"));
}

// A volume whose switch record names itself is a chain that leads back to
// a volume already read; --yes answers the second request for it and lets
// the restore say so, as the answer OK on the terminal does.
TEST_F(PakExtract, YesReportsAChainThatLeadsBackToAVolume) {
  ASSERT_EQ(Pack({{"D:\\a.txt", test_support::RandomBytes(40000, 1)}}, 17000).size(), 3u);
  std::string second = test_support::ReadFile(tmp_ / "Setup.002");
  const std::size_t at = second.rfind("NEXT:DISK003");
  ASSERT_NE(at, std::string::npos);
  second.replace(at, 12, "NEXT:DISK002");
  test_support::WriteFile(tmp_ / "Setup.002", second);
  const std::string chain = "The volume Setup.002 was already read: the archive's volumes lead back to it";

  // Enter, for OK, to every request.
  const int answered = Pak("extract Setup.pak answered", "\n\n\n");
  EXPECT_NE(Log().find(chain), std::string::npos) << Log();

  EXPECT_EQ(Pak("extract -y Setup.pak out"), answered) << Log();
  EXPECT_NE(Log().find(chain), std::string::npos) << Log();
  EXPECT_EQ(Log().find("still missing"), std::string::npos) << Log();
}

struct FailureCase {
  const char* name;
  const char* args;
  const char* message;  // part of what pak says
};
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class PakExtractFailure : public PakExtract, public ::testing::WithParamInterface<FailureCase> {};

// Nothing restored, or not everything, is never a success.
TEST_P(PakExtractFailure, ExitsOneAndSaysWhy) {
  Pack({{"D:\\Src\\a.txt", "abc"}, {"D:\\b.txt", "b"}});
  test_support::WriteFile(tmp_ / "file", "a file");
  test_support::WriteFile(tmp_ / "full/Src", "a file where a directory belongs");
  EXPECT_EQ(Pak(GetParam().args), 1) << Log();
  EXPECT_NE(Log().find(GetParam().message), std::string::npos) << Log();
}

INSTANTIATE_TEST_SUITE_P(
    Pak, PakExtractFailure,
    ::testing::Values(
        FailureCase{"TargetBelowAFile", "extract Setup.pak file/out", "cannot create the target directory"},
        FailureCase{"TargetInProc", "extract Setup.pak /proc/pak-test", "cannot create the target directory /proc/pak-test"},
        FailureCase{"StoredDirectoryIsAFile", "extract --full-path Setup.pak full",
                    "Cannot create the directory of a file; that file was not restored: "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PakExtract, StoredDirectoryThatIsAFileStillRestoresTheRest) {
  Pack({{"D:\\Src\\a.txt", "abc"}, {"D:\\b.txt", "b"}});
  test_support::WriteFile(tmp_ / "full/Src", "a file where a directory belongs");
  EXPECT_EQ(Pak("extract --full-path Setup.pak full"), 1) << Log();
  EXPECT_EQ(test_support::ReadFile(tmp_ / "full/b.txt"), "b");
  EXPECT_NE(Log().find(tmp_ / "full/Src/a.txt"), std::string::npos) << Log();
}

// The archive's own folder as the target: the volumes stay as they are.
TEST_F(PakExtract, NeverWritesOverItsOwnVolumes) {
  const std::string a = test_support::RandomBytes(20000, 2);
  Pack({{"D:\\a.txt", a}, {"D:\\Setup.002", "evil"}}, 17000);
  const std::string second = test_support::ReadFile(tmp_ / "Setup.002");
  EXPECT_EQ(Pak("extract -y Setup.pak ."), 1) << Log();
  EXPECT_NE(Log().find("would overwrite one of its own volumes"), std::string::npos) << Log();
  EXPECT_EQ(test_support::ReadFile(tmp_ / "Setup.002"), second);
}

TEST_F(PakExtract, LinksInTheTargetAreNeverFollowed) {
  Pack({{"D:\\sub\\evil.txt", "evil"}});
  std::filesystem::create_directories(tmp_ / "outside");
  std::filesystem::create_directories(tmp_ / "out");
  std::filesystem::create_directory_symlink(tmp_ / "outside", tmp_ / "out/sub");
  EXPECT_EQ(Pak("extract --full-path Setup.pak out"), 1) << Log();
  EXPECT_NE(Log().find("outside the target directory"), std::string::npos) << Log();
  EXPECT_TRUE(test_support::FilesIn(tmp_ / "outside").empty());

  std::filesystem::create_directories(tmp_ / "drives");
  std::filesystem::create_directory_symlink(tmp_ / "outside", tmp_ / "drives/D");
  EXPECT_EQ(Pak("extract Setup.pak --drive-root drives"), 1) << Log();
  EXPECT_TRUE(test_support::FilesIn(tmp_ / "outside").empty());
}

// On POSIX the target directory is a POSIX path, taken as it stands.
TEST_F(PakExtract, TargetDirectoryIsTakenAsGiven) {
  Pack({{"D:\\a.txt", "abc"}});
  ASSERT_EQ(Pak("extract Setup.pak C:/x"), 0) << Log();
  EXPECT_EQ(test_support::ReadFile(tmp_ / "C:/x/a.txt"), "abc");
  EXPECT_EQ(Pak("extract Setup.pak 'back\\slash'"), 2) << Log();
  EXPECT_FALSE(test_support::Exists(tmp_ / "back"));
}

// Read faults name the archive volume, the offset and the cause, with
// host paths in the host's form.
TEST_F(PakExtract, ReadFaultsSayWhereAndWhat) {
  test_support::WriteFile(tmp_ / "Setup.pak", test_support::Header("", 9, 1) +
                                                  test_support::EntryStart("C:\\a.txt", kStamp) +
                                                  test_support::StoredBlock("abc") + test_support::I32(-100) + "short");
  EXPECT_EQ(Pak("extract Setup.pak out"), 1) << Log();
  EXPECT_NE(Log().find("pak: Cannot read file: " + (tmp_ / "out/a.txt") + " (Read error in Setup.pak at offset 43: unexpected end of file)"),
            std::string::npos)
      << Log();
  EXPECT_EQ(Log().find('\\'), std::string::npos) << Log();

  // A bad chunk signature: in an entry being restored, and where the
  // restore passes over a chunk (the file list).
  const std::string bad = test_support::Header("", 9, 1) + test_support::I32(8) + "C:\\a.txt" +
                          test_support::I32(kStamp) + "EC2x" + test_support::I32(0) + test_support::I32(0);
  test_support::WriteFile(tmp_ / "Setup.pak", bad);
  EXPECT_EQ(Pak("extract Setup.pak out"), 1) << Log();
  EXPECT_NE(Log().find("(Invalid archive type) (reading Setup.pak at offset 32)"), std::string::npos) << Log();
  test_support::WriteFile(tmp_ / "Setup.pak", test_support::Header("", 9, 1) + test_support::I32(9) + "FILE:LIST" +
                                                  test_support::I32(kStamp) + "EC2x");
  EXPECT_EQ(Pak("extract Setup.pak out"), 3) << Log();
  EXPECT_NE(Log().find("pak: Invalid archive type (reading Setup.pak at offset 33)"), std::string::npos) << Log();
}

// A second name of an outside file in the target is replaced, not written
// through; a switch record damaged into an end marker is no success, and
// the file it cut does not take its name.
TEST_F(PakExtract, NeverWritesIntoAFileNorCallsACutArchiveWhole) {
  test_support::WriteFile(tmp_ / "outside/victim.txt", "victim");
  std::filesystem::create_directories(tmp_ / "out");
  std::filesystem::create_hard_link(tmp_ / "outside/victim.txt", tmp_ / "out/a.txt");
  const std::string a = test_support::RandomBytes(20000, 2);
  Pack({{"D:\\a.txt", a}, {"D:\\b.txt", "b"}}, 17000);
  ASSERT_EQ(Pak("extract -y Setup.pak out"), 0) << Log();
  EXPECT_EQ(test_support::ReadFile(tmp_ / "outside/victim.txt"), "victim");
  EXPECT_EQ(test_support::ReadFile(tmp_ / "out/a.txt"), a);

  std::string first = test_support::ReadFile(tmp_ / "Setup.pak");
  first.replace(first.size() - 16, 4, test_support::I32(0));
  test_support::WriteFile(tmp_ / "Setup.pak", first);
  EXPECT_EQ(Pak("extract Setup.pak fresh"), 1) << Log();
  EXPECT_NE(Log().find("pak: Compression error: " + (tmp_ / "fresh/a.txt")), std::string::npos) << Log();
  EXPECT_TRUE(test_support::FilesIn(tmp_ / "fresh").empty());
}

}  // namespace
