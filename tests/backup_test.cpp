// TBackupFile::Restore against real files: archives made by the archive
// writer, or byte by byte where the writer never goes; every event recorded
// with its arguments; message boxes answered from a script.
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <optional>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <iostream>
#include <thread>
#endif

#include "archive/dos_time.h"
#include "archive/reader.h"
#include "archive/writer.h"
#include "platform/error.h"
#include "tests/backup_support.h"
#include "tests/test_support.h"

namespace {

using backup_test::ScriptedServices;
using backup_test::TrackingFileSystem;
using setup::TBackupFile;
using setup::TBackupServices;
using test_support::EntryStart;
using test_support::I32;
using test_support::kChunkStart;
using test_support::PackedBlock;
using test_support::StoredBlock;

// The result is dereferenced unchecked, so callers must pass a date the DOS format can hold: 1980
// to 2107, with seconds kept in steps of two.
std::int32_t Stamp(int year, int month = 6, int day = 15, int hour = 12, int minute = 0, int second = 0) {
  return *archive::EncodeDosStamp(host::LocalTime{year, month, day, hour, minute, second});
}

// kS below and kListStart further down are computed from this at start-up, so it has to stay above
// them in the file.
const std::int32_t kStamp = Stamp(2020);
const std::string kS = std::to_string(kStamp);

struct FileSpec {
  std::string name;
  std::string data;
  // Tests that don't care about dates leave this out and compare against kStamp.
  std::int32_t stamp = kStamp;
};

// An entry record with its whole chunk.
std::string Entry(const std::string& name, const std::string& blocks, std::int32_t stamp = kStamp) {
  // EntryStart already carries the chunk signature, so blocks begins with a size field. The
  // closing zero ends the chunk, not the archive.
  return EntryStart(name, stamp) + blocks + I32(0);
}

// A first volume: header, the records, the end marker.
std::string RawArchive(const std::string& records, std::int32_t total = 100) {
  // The zero after the records stands where the next name length would be and marks the end. A
  // restore that reaches it with fewer bytes than total is reported as damaged, so a test that
  // expects success has to pass the real sum instead of the default 100.
  return test_support::Header("", total, 1) + records + I32(0);
}

// The file list is on by default and adds an entry of its own before the files: two packed files
// scan as three entries. Level 0 keeps the sizes predictable where a test needs a split or a write
// limit to fall at a certain place.
archive::WriterOptions Options(int level = 6, bool file_list = true, std::int64_t volume_size = 0) {
  archive::WriterOptions options;
  options.level = level;
  options.file_list = file_list;
  options.volume_size = volume_size;
  return options;
}

std::string ModeName(setup::TRestoreMode mode) {
  // Indexed by the mode's value, so the order must match the enumerators. The names also become
  // test names, where GoogleTest accepts letters, digits and underscores but no spaces.
  static const char* const names[] = {"All", "NoOverwrite", "Newer", "Existing", "ExistingNewer"};
  return names[mode];
}

host::HostOptions DriveRoot(const test_support::TempDir& tmp) {
  host::HostOptions options;
  // With no target directory, a stored D:\Src\a.txt lands in drives/D/Src/a.txt below the scratch
  // directory instead of on a real drive.
  options.drive_root = tmp / "drives";
  return options;
}

// A scratch directory with Setup.pak and the target App in it, the
// component wired to scripted services, and a log of its events.
struct RestoreBase {
  // Members are built in the order they are declared: DriveRoot needs tmp, and services needs fs.
  // Moving one of them would use an object that does not exist yet.
  RestoreBase() : fs(host::MakeNativeFileSystem(DriveRoot(tmp))), services(fs) {
    // Stamps hold local time, so the zone has to be settled before any file is dated or any date
    // read back.
    test_support::UseUtc();
    backup.SetServices(&services);
  }

  test_support::TempDir tmp;
  TrackingFileSystem fs;
  ScriptedServices services;
  TBackupFile backup{nullptr};
  // Stays empty until Record is called; each handler then appends one line, so a whole run can be
  // compared as a list.
  std::vector<std::string> events;

  std::string Archive() const { return tmp / "Setup.pak"; }
  std::string Target() const { return tmp / "App"; }
  std::string InTarget(const std::string& relative) const { return tmp / ("App/" + relative); }
  // The usual run, from Setup.pak into App. Tests of other targets or archives call backup.Restore
  // themselves.
  bool Restore() { return backup.Restore(Archive(), Target()); }
  // Gives a file's date in the form the archive stores, so it compares directly with kStamp or
  // Stamp().
  std::int32_t Age(const std::string& path) { return archive::FileAge(fs, path); }
  std::string WriteVolume(const std::string& name, const std::string& bytes) {
    return test_support::WriteFile(tmp / name, bytes);
  }

  // Packs the files into Setup.pak (and further volumes) with the archive writer.
  archive::WriteResult Pack(const std::vector<FileSpec>& files, const archive::WriterOptions& options = Options()) {
    // The stored name and the file the data comes from are separate: entry 0 is read from src/0
    // whatever name it has in the archive. That allows drive paths on any platform.
    std::vector<archive::WriterEntry> entries;
    for (std::size_t i = 0; i < files.size(); ++i) {
      // Sources are numbered from zero in each call, so packing again in the same test overwrites
      // the earlier inputs.
      std::string source = test_support::WriteFile(tmp / ("src/" + std::to_string(i)), files[i].data);
      entries.push_back({files[i].name, source, files[i].stamp, static_cast<std::int64_t>(files[i].data.size())});
    }
    // The archive is written through the tracked file system, so a write_limit in force would cut
    // the archive itself. Tests set the limit after packing and lift it before packing again.
    return archive::WriteArchive(fs, Archive(), entries, options);
  }

  // A path below the scratch directory with '/' separators.
  std::string Rel(std::string path) const {
    const std::string root = tmp.Path();
    // The root is taken off while the path still has its own separators; changing them first could
    // keep the two from matching. For the target's "\a.txt" the result is "App/a.txt".
    if (path.compare(0, root.size(), root) == 0) path.erase(0, root.size());
    std::replace(path.begin(), path.end(), '\\', '/');
    while (!path.empty() && path[0] == '/') path.erase(0, 1);
    // An empty path stays empty. That is why the closing progress call shows up in the log as
    // "progress  100", with two spaces.
    return path;
  }

  // Everything below the scratch directory but the writer's inputs;
  // directories end in '/'.
  std::vector<std::string> Tree() const {
    std::vector<std::string> out;
    for (const auto& item : std::filesystem::recursive_directory_iterator(tmp.Path())) {
      std::string rel = std::filesystem::relative(item.path(), tmp.Path()).generic_string();
      // Drops every path that begins with "src", so a test that relies on this list should not
      // give its own files such a name.
      if (rel.compare(0, 3, "src") == 0) continue;
      out.push_back(rel + (item.is_directory() ? "/" : ""));
    }
    // The iterator promises no order; sorting makes the list comparable.
    std::sort(out.begin(), out.end());
    return out;
  }

  // Logs every event but OnNeedDisk (which would replace the disk prompt).
  void Record() {
    // Percentages are logged and go_on is left alone, so recording does not change how a restore
    // runs. A test that assigns its own handler afterwards replaces just that one.
    backup.OnProgress = [this](setup::TComponent* sender, const std::string& file, setup::TPercentage percent, bool&) {
      EXPECT_EQ(sender, &backup);
      events.push_back("progress " + Rel(file) + " " + std::to_string(percent));
    };
    backup.OnRestoreFile = [this](setup::TComponent* sender, std::string& file, std::int32_t stamp, bool& restore) {
      EXPECT_EQ(sender, &backup);
      // The yes or no is the decision the component made from the restore mode, as it stands when
      // the handler is asked; the handler here leaves it unchanged.
      events.push_back("restore " + Rel(file) + " " + std::to_string(stamp) + (restore ? " yes" : " no"));
    };
    backup.OnFileRestored = [this](setup::TComponent* sender, std::string& file,
                                   std::unique_ptr<host::FileStream>& stream) {
      EXPECT_EQ(sender, &backup);
      // "open" and "none" have the same length, which DiscardedFile relies on when it cuts the
      // file name out of this line.
      events.push_back("restored " + Rel(file) + (stream ? " open" : " none"));
    };
    backup.OnError = [this](setup::TComponent* sender, std::int32_t code, const std::string& text) {
      EXPECT_EQ(sender, &backup);
      events.push_back("error " + std::to_string(code) + " " + text);
    };
    backup.OnFileDiscarded = [this](setup::TComponent* sender, const std::string& file) {
      EXPECT_EQ(sender, &backup);
      events.push_back("discarded " + Rel(file));
    };
  }

  // Keeps the error lines in order, so one comparison shows both which errors came and that they
  // came once.
  std::vector<std::string> Errors() const {
    std::vector<std::string> out;
    for (const std::string& event : events)
      if (event.compare(0, 6, "error ") == 0) out.push_back(event);
    return out;
  }
};

// RestoreBase holds no GoogleTest parts, so that parameterized fixtures can use it with
// TestWithParam without inheriting Test twice.
class RestoreTest : public RestoreBase, public ::testing::Test {};

// ------------------------------------------------------------ main path

TEST_F(RestoreTest, EventsComeInOrderWithTheirArguments) {
  const std::string a = test_support::TextBytes(20000, 1), c = test_support::RandomBytes(100, 2);
  // The three entries cover a file of two blocks, one without any block and one with a date of its
  // own.
  Pack({{"D:\\Src\\a.txt", a}, {"D:\\Src\\b.txt", ""}, {"D:\\c.dat", c, Stamp(2021)}});
  Record();

  ASSERT_TRUE(Restore());

  // 20100 bytes in all: 16384 are 81 %, 20000 are 99 %.
  const std::string c_stamp = std::to_string(Stamp(2021));
  // The third a.txt line comes from its end field, which repeats 99. b.txt has no block and
  // reports through its end field alone. The last line has no file name: it is the call made once
  // when the whole restore is over.
  EXPECT_EQ(events, (std::vector<std::string>{
                        "restore App/a.txt " + kS + " yes",
                        "progress App/a.txt 81",
                        "progress App/a.txt 99",
                        "progress App/a.txt 99",
                        "restored App/a.txt open",
                        "restore App/b.txt " + kS + " yes",
                        "progress App/b.txt 99",
                        "restored App/b.txt open",
                        "restore App/c.dat " + c_stamp + " yes",
                        "progress App/c.dat 100",
                        "progress App/c.dat 100",
                        "restored App/c.dat open",
                        "progress  100",
                    }));
  EXPECT_EQ(test_support::ReadFile(InTarget("a.txt")), a);
  EXPECT_EQ(test_support::ReadFile(InTarget("b.txt")), "");
  EXPECT_EQ(test_support::ReadFile(InTarget("c.dat")), c);
  EXPECT_EQ(Age(InTarget("a.txt")), kStamp);
  EXPECT_EQ(Age(InTarget("b.txt")), kStamp);
  EXPECT_EQ(Age(InTarget("c.dat")), Stamp(2021));
  // One service per block and end field: the file list 2, a 3, b 1, c 2.
  EXPECT_EQ(services.messages_processed, 8);
  EXPECT_EQ(backup.DoneSize(), 20100);
  EXPECT_EQ(backup.TotalSize(), 20100);
  // Counts the archive and the targets alike, so a handle left open anywhere shows here.
  EXPECT_EQ(fs.open_files, 0);
  EXPECT_TRUE(services.dialogs.empty());
}

TEST_F(RestoreTest, NoArchiveGivesFalseWithoutAnyEventOrMessage) {
  Record();
  // A missing first volume is answered by the return value alone: not even the closing progress
  // call is made.
  EXPECT_FALSE(Restore());
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(services.dialogs.empty());
}

TEST_F(RestoreTest, EmptyArchiveRestoresNothing) {
  WriteVolume("Setup.pak", RawArchive("", 0));
  Record();
  EXPECT_TRUE(Restore());
  // A total of zero counts as 100 %, and the closing call comes although no entry was there.
  EXPECT_EQ(events, std::vector<std::string>{"progress  100"});
  // The target directory does not appear either; it is not made before an entry needs it.
  EXPECT_EQ(Tree(), std::vector<std::string>{"Setup.pak"});
}

TEST_F(RestoreTest, NegativeNameLengthsBetweenRecordsArePassedOver) {
  // A negative length has nothing behind it: only its four bytes are taken and the next record
  // follows at once. INT32_MIN is among them since its negation does not fit 32 bits. The total is
  // 2, one byte for each file.
  WriteVolume("Setup.pak", RawArchive(I32(-7) + Entry("C:\\a.txt", StoredBlock("1")) + I32(-1) + I32(INT32_MIN) +
                                      Entry("C:\\b.txt", StoredBlock("2")),
                                      2));
  EXPECT_TRUE(Restore());
  EXPECT_EQ(test_support::ReadFile(InTarget("a.txt")), "1");
  EXPECT_EQ(test_support::ReadFile(InTarget("b.txt")), "2");
}

// ---------------------------------------------------------- target paths

struct PathCase {
  const char* name;
  // When false, the last part of the stored name is used and its directories are dropped.
  bool full_path;
  bool trailing_backslash;
  const char* placed;  // below the target directory
  // Most rows need no base, and an empty one leaves the full stored path below the target.
  const char* base = "";  // RestoreBase
};
void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

class TargetPath : public RestoreBase, public ::testing::TestWithParam<PathCase> {};

TEST_P(TargetPath, FollowsTheStoredNameAndTheTargetDirectory) {
  const PathCase& c = GetParam();
  Pack({{"D:\\Src\\Sub\\a.txt", "abc"}});
  backup.SetRestoreFullPath(c.full_path);
  backup.SetRestoreBase(c.base);
  // A target that already ends in a backslash must not get a second one, which the comparison of
  // CurrentFile below would show.
  std::string target = Target() + (c.trailing_backslash ? "\\" : "");

  ASSERT_TRUE(backup.Restore(Archive(), target));

  std::string placed = c.placed;
  // CurrentFile keeps backslashes on every platform; the slashes put in afterwards are for finding
  // the file on disk.
  EXPECT_EQ(backup.CurrentFile(), Target() + "\\" + placed);
  std::replace(placed.begin(), placed.end(), '\\', '/');
  EXPECT_EQ(test_support::ReadFile(InTarget(placed)), "abc");
  EXPECT_EQ(Age(InTarget(placed)), kStamp);
}

INSTANTIATE_TEST_SUITE_P(Restore, TargetPath,
                         ::testing::Values(PathCase{"Flat", false, false, "a.txt"},
                                           PathCase{"FlatTrailingBackslash", false, true, "a.txt"},
                                           PathCase{"FullPath", true, false, "Src\\Sub\\a.txt"},
                                           PathCase{"FullPathTrailingBackslash", true, true, "Src\\Sub\\a.txt"},
                                           PathCase{"BelowBase", true, false, "Sub\\a.txt", "D:\\Src\\"},
                                           PathCase{"BelowBaseInOtherCase", true, true, "Sub\\a.txt", "d:\\SRC\\"},
                                           PathCase{"BaseHoldingTheFile", true, false, "a.txt", "D:\\Src\\Sub\\"},
                                           PathCase{"BaseUnusedWhenFlat", false, false, "a.txt", "E:\\Other\\"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A name outside the base (or one that only begins like it) would have no
// place below the target: refused as unsafe, and nothing of it is written.
TEST_F(RestoreTest, NameOutsideTheBaseIsRefused) {
  // Another directory, a directory whose name merely starts with "Src", and the same directory on
  // another drive. The second would pass a comparison that left out the base's closing backslash.
  for (const char* outside : {"D:\\Other\\b.txt", "D:\\Src2\\b.txt", "E:\\Src\\b.txt"}) {
    SCOPED_TRACE(outside);
    Pack({{"D:\\Src\\a.txt", "abc"}, {outside, "def"}});
    backup.SetRestoreFullPath(true);
    backup.SetRestoreBase("D:\\Src\\");
    EXPECT_FALSE(backup.Restore(Archive(), Target()));
    EXPECT_EQ(backup.ErrorCode(), setup::TBackupFile::errUnsafeName);
    EXPECT_NE(backup.ErrorCause().find("does not lie below the archive's base directory D:\\Src\\"), std::string::npos)
        << backup.ErrorCause();
    // Looks for both places a wrong fallback could choose: the bare file name and the path without
    // its drive.
    EXPECT_FALSE(std::filesystem::exists(InTarget("b.txt")));
    EXPECT_FALSE(std::filesystem::exists(InTarget("Other")));
  }
}

TEST_F(RestoreTest, EmptyTargetDirRestoresToTheStoredPathWhateverFullPathSays) {
#ifdef _WIN32
  const std::string stored = tmp.Path() + "\\Src\\Sub\\a.txt", placed = stored;
#else
  // On this platform the drive letter becomes a directory below the drive root, so
  // D:\Src\Sub\a.txt is found at drives/D/Src/Sub/a.txt.
  const std::string stored = "D:\\Src\\Sub\\a.txt", placed = tmp / "drives/D/Src/Sub/a.txt";
#endif
  // The second round writes other data to the same place. Reading "second" there shows that
  // full_path did not lead to a different file.
  for (bool full_path : {false, true}) {
    SCOPED_TRACE(full_path ? "full path" : "flat");
    Pack({{stored, full_path ? "second" : "first"}});
    backup.SetRestoreFullPath(full_path);
    ASSERT_TRUE(backup.Restore(Archive(), ""));
    // The component goes on naming the stored drive path; the move below the drive root happens in
    // the file system beneath it.
    EXPECT_EQ(backup.CurrentFile(), stored);
    EXPECT_EQ(test_support::ReadFile(placed), full_path ? "second" : "first");
  }
}

// A stored name of one character after the drive ("C:\\a") is a file like
// any other: restored flat, with its full path and to its stored path, and
// so are the entries after it.
TEST_F(RestoreTest, OneCharacterNameAfterTheDriveIsRestoredWithWhatFollows) {
  // Each row gives the same two entries another way to be placed. The second entry matters as much
  // as the first, since it shows that reading went on at the right record.
  struct Case {
    const char* name;
    bool full_path;
    bool to_stored_path;  // no target directory
    const char* a;        // where C:\\a and C:\\b\\c.txt land, below the scratch directory
    const char* c;
  };
  const Case cases[] = {
      {"Flat", false, false, "App/a", "App/c.txt"},
      {"FullPath", true, false, "App/a", "App/b/c.txt"},
#ifndef _WIN32
      {"StoredPath", false, true, "drives/C/a", "drives/C/b/c.txt"},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pack({{"C:\\a", "one"}, {"C:\\b\\c.txt", "two"}});
    backup.SetRestoreFullPath(c.full_path);
    EXPECT_TRUE(backup.Restore(Archive(), c.to_stored_path ? std::string() : Target())) << backup.ErrorCause();
    EXPECT_EQ(backup.ErrorCode(), 0);
    ASSERT_TRUE(test_support::Exists(tmp / c.a));
    EXPECT_EQ(test_support::ReadFile(tmp / c.a), "one");
    ASSERT_TRUE(test_support::Exists(tmp / c.c));
    EXPECT_EQ(test_support::ReadFile(tmp / c.c), "two");
    // Clears both possible places, so that a file left by one row cannot satisfy the checks of the
    // next.
    std::filesystem::remove_all(tmp / "App");
    std::filesystem::remove_all(tmp / "drives");
  }
}

struct SameNameCase {
  setup::TRestoreMode mode;
  const char* kept;
};
void PrintTo(const SameNameCase& c, std::ostream* os) { *os << ModeName(c.mode); }

class SameFileName : public RestoreBase, public ::testing::TestWithParam<SameNameCase> {};

// Flat restores put both in one place; the later one is decided on after
// the earlier one was written.
TEST_P(SameFileName, InTwoDirectoriesLandsInOnePlace) {
  // Both entries carry the same stamp, so neither mode can decide by age: rmAll lets the later
  // entry win, while rmNoOverwrite finds the first one already in place.
  Pack({{"D:\\One\\same.txt", "first"}, {"D:\\Two\\same.txt", "second"}});
  backup.SetRestoreMode(GetParam().mode);
  ASSERT_TRUE(Restore());
  EXPECT_EQ(test_support::ReadFile(InTarget("same.txt")), GetParam().kept);
}

INSTANTIATE_TEST_SUITE_P(Restore, SameFileName,
                         ::testing::Values(SameNameCase{setup::rmAll, "second"},
                                           SameNameCase{setup::rmNoOverwrite, "first"}),
                         [](const auto& info) { return ModeName(info.param.mode); });

// The entry is passed over and the others are restored, but the restore
// does not pass for a success.
TEST_F(RestoreTest, EntryWhoseDirectoryCannotBeMadeIsSkippedTheRestoreGoesOnAndFails) {
  // A plain file holds the name Src, so the directory for Src\a.txt cannot be created there.
  test_support::WriteFile(InTarget("Src"), "a file where a directory should be");
  Pack({{"D:\\Src\\a.txt", "lost"}, {"D:\\b.txt", "kept"}});
  backup.SetRestoreFullPath(true);
  Record();

  // The result is false although the restore ran to its end; b.txt below proves that it did.
  EXPECT_FALSE(Restore());

  EXPECT_EQ(test_support::ReadFile(InTarget("b.txt")), "kept");
  EXPECT_EQ(test_support::ReadFile(InTarget("Src")), "a file where a directory should be");
  EXPECT_EQ(Errors(), std::vector<std::string>{"error 10 " + TBackupFile::ErrorMessage(10)});
  EXPECT_EQ(backup.ErrorFile(), Target() + "\\Src\\a.txt");
  // The four bytes are those of "kept"; the skipped entry adds nothing to the size done.
  EXPECT_EQ(backup.DoneSize(), 4);
}

// ---------------------------------------------------------- restore modes

enum class Existing { None, Older, Same, Newer };

struct ModeCase {
  const char* name;
  setup::TRestoreMode mode;
  Existing existing;
  bool restored;
  // The year changes the archive's stamp alone. The file on disk stays in 2020, so 2050 with
  // Existing::Same still means a 2020 file.
  int entry_year = 2020;
};
void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

// Runs every mode against a missing, older, equal and newer file, with two more rows for stamps
// whose sign bit is set.
class RestoreModeTable : public RestoreBase, public ::testing::TestWithParam<ModeCase> {};

// The archive holds a.txt stamped 2020-06-15 12:00:00; the target may hold
// an a.txt two seconds older, just as old, or two seconds newer.
TEST_P(RestoreModeTable, DecidesByExistenceAndAge) {
  const ModeCase& c = GetParam();
  const std::int32_t stamp = Stamp(c.entry_year);
  Pack({{"D:\\Src\\a.txt", "new", stamp}}, Options(6, false));
  const std::string path = InTarget("a.txt");
  if (c.existing != Existing::None) {
    test_support::WriteFile(path, "old");
    // Two seconds is the smallest step a DOS stamp can show; a difference of one could vanish in
    // the rounding. The older time is written as 11:59:58, since it lies before the full hour.
    int second = c.existing == Existing::Same ? 0 : c.existing == Existing::Newer ? 2 : -2;
    ASSERT_TRUE(second >= 0 ? test_support::SetLocalModified(path, 2020, 6, 15, 12, 0, second)
                            : test_support::SetLocalModified(path, 2020, 6, 15, 11, 59, 58));
  }
  backup.SetRestoreMode(c.mode);
  Record();

  ASSERT_TRUE(Restore());

  ASSERT_FALSE(events.empty());
  // The handler is asked even when the mode says no, so a refused entry still gives a first line,
  // ending in "no".
  EXPECT_EQ(events[0], "restore App/a.txt " + std::to_string(stamp) + (c.restored ? " yes" : " no"));
  if (c.restored) {
    EXPECT_EQ(test_support::ReadFile(path), "new");
    EXPECT_EQ(Age(path), stamp);
  } else if (c.existing == Existing::None) {
    EXPECT_FALSE(test_support::Exists(path));
  } else {
    EXPECT_EQ(test_support::ReadFile(path), "old");
  }
}

// A DOS stamp keeps the year since 1980 in its top seven bits. 2044 gives 64, which sets bit 31
// and makes the signed value negative. A 2050 entry therefore compares as older than a 2020 file,
// and both newer-only modes leave the file alone.
INSTANTIATE_TEST_SUITE_P(
    Restore, RestoreModeTable,
    ::testing::Values(ModeCase{"AllMissing", setup::rmAll, Existing::None, true},
                      ModeCase{"AllOlder", setup::rmAll, Existing::Older, true},
                      ModeCase{"AllSame", setup::rmAll, Existing::Same, true},
                      ModeCase{"AllNewer", setup::rmAll, Existing::Newer, true},
                      ModeCase{"NoOverwriteMissing", setup::rmNoOverwrite, Existing::None, true},
                      ModeCase{"NoOverwriteOlder", setup::rmNoOverwrite, Existing::Older, false},
                      ModeCase{"NoOverwriteSame", setup::rmNoOverwrite, Existing::Same, false},
                      ModeCase{"NoOverwriteNewer", setup::rmNoOverwrite, Existing::Newer, false},
                      ModeCase{"NewerMissing", setup::rmNewer, Existing::None, true},
                      ModeCase{"NewerOlder", setup::rmNewer, Existing::Older, true},
                      ModeCase{"NewerSame", setup::rmNewer, Existing::Same, false},
                      ModeCase{"NewerNewer", setup::rmNewer, Existing::Newer, false},
                      ModeCase{"ExistingMissing", setup::rmExisting, Existing::None, false},
                      ModeCase{"ExistingOlder", setup::rmExisting, Existing::Older, true},
                      ModeCase{"ExistingSame", setup::rmExisting, Existing::Same, true},
                      ModeCase{"ExistingNewer", setup::rmExisting, Existing::Newer, true},
                      ModeCase{"ExistingNewerMissing", setup::rmExistingNewer, Existing::None, false},
                      ModeCase{"ExistingNewerOlder", setup::rmExistingNewer, Existing::Older, true},
                      ModeCase{"ExistingNewerSame", setup::rmExistingNewer, Existing::Same, false},
                      ModeCase{"ExistingNewerNewer", setup::rmExistingNewer, Existing::Newer, false},
                      // Stamps compare as signed numbers: 2044 and later count as older.
                      ModeCase{"NewerStampAfter2043", setup::rmNewer, Existing::Same, false, 2050},
                      ModeCase{"ExistingNewerStampAfter2043", setup::rmExistingNewer, Existing::Same, false, 2050}),
    [](const auto& info) { return std::string(info.param.name); });

// The parameter is the restore mode itself, since the file list has to be passed over in all five
// of them.
class FileListEntry : public RestoreBase, public ::testing::TestWithParam<setup::TRestoreMode> {};

// A flat restore would place the file list at App\LIST; a file there stays
// untouched in every mode, and no handler hears of it.
TEST_P(FileListEntry, IsNeverRestoredNorOffered) {
  test_support::WriteFile(InTarget("LIST"), "keep");
  // An old date gives the modes that compare ages a reason to replace the file, so its survival
  // comes from the rule for the file list.
  ASSERT_TRUE(test_support::SetLocalModified(InTarget("LIST"), 2001, 1, 1, 12, 0, 0));
  // Options() turns the file list on; without it this archive would hold no such entry and the
  // test would prove nothing.
  Pack({{"D:\\a.txt", "data"}});
  backup.SetRestoreMode(GetParam());
  Record();

  ASSERT_TRUE(Restore());

  EXPECT_EQ(test_support::ReadFile(InTarget("LIST")), "keep");
  for (const std::string& event : events) EXPECT_EQ(event.find("LIST"), std::string::npos) << event;
}

INSTANTIATE_TEST_SUITE_P(Restore, FileListEntry,
                         ::testing::Values(setup::rmAll, setup::rmNoOverwrite, setup::rmNewer, setup::rmExisting,
                                           setup::rmExistingNewer),
                         [](const auto& info) { return ModeName(info.param); });

// --------------------------------------------------------- unsafe names

struct UnsafeCase {
  const char* name;
  bool full_path;
  // A std::string rather than a pointer, because one of the names contains a zero byte in its
  // middle.
  std::string stored;
};
void PrintTo(const UnsafeCase& c, std::ostream* os) { *os << c.name; }

class UnsafeName : public RestoreBase, public ::testing::TestWithParam<UnsafeCase> {};

// The target lies three levels down, so that names climbing out of it
// would still land in the scratch directory.
TEST_P(UnsafeName, StopsTheRestoreWithErrorEightAndWritesNothingOutside) {
  const UnsafeCase& c = GetParam();
  // The entry before the unsafe one shows that the restore had begun, and the one after it shows
  // that it went no further. The default total of 100 is never reached, which does not matter as
  // the restore stops early.
  WriteVolume("Setup.pak", RawArchive(Entry("C:\\first.txt", StoredBlock("1")) + Entry(c.stored, StoredBlock("evil")) +
                                      Entry("C:\\after.txt", StoredBlock("2"))));
  backup.SetRestoreFullPath(c.full_path);
  Record();

  // Two directories lie between the scratch root and App, so names such as ..\..\x.txt still end
  // where Tree() can see them.
  EXPECT_FALSE(backup.Restore(Archive(), tmp / "deep/er/App"));

  EXPECT_EQ(Errors(), std::vector<std::string>{"error 8 " + TBackupFile::ErrorMessage(8)});
  EXPECT_EQ(events.back(), Errors().back());
  // first.txt keeps its place: an unsafe name stops what follows but does not undo finished files.
  // The full listing would also show a temporary file left behind.
  EXPECT_EQ(Tree(), (std::vector<std::string>{"Setup.pak", "deep/", "deep/er/", "deep/er/App/",
                                              "deep/er/App/first.txt"}));
  EXPECT_EQ(fs.open_files, 0);
}

// Flat rows go wrong in the last part of the name, the part a flat restore uses; full-path rows
// also do so in directories. Device names count in any case and with an extension, such as
// nul.txt. The zero-byte name is given its length, 16, or it would end after "evil".
INSTANTIATE_TEST_SUITE_P(
    Restore, UnsafeName,
    ::testing::Values(UnsafeCase{"FlatDotDot", false, "C:\\dir\\.."}, UnsafeCase{"FlatDot", false, "C:\\dir\\."},
                      UnsafeCase{"FlatEmpty", false, "C:\\dir\\"},
                      UnsafeCase{"FlatSlashesClimbing", false, "C:\\dir\\../../x.txt"},
                      UnsafeCase{"FlatSlashRooted", false, "C:\\/x.txt"},
                      UnsafeCase{"FlatTrailingDot", false, "C:\\dir\\x.txt."},
                      UnsafeCase{"FlatTrailingSpace", false, "C:\\dir\\x.txt "},
                      UnsafeCase{"FlatDeviceCon", false, "C:\\dir\\CON"},
                      UnsafeCase{"FlatDeviceNulWithExtension", false, "C:\\dir\\nul.txt"},
                      UnsafeCase{"FlatDeviceCom1", false, "C:\\dir\\com1"},
                      UnsafeCase{"FlatDeviceLpt9", false, "C:\\dir\\LPT9.log"},
                      UnsafeCase{"FlatDeviceConin", false, "C:\\dir\\CONIN$"},
                      UnsafeCase{"FlatDeviceComSuperscript", false, "C:\\dir\\COM\xB9"},
                      UnsafeCase{"FullDotDot", true, "C:\\..\\x.txt"},
                      UnsafeCase{"FullDotDotDeeper", true, "C:\\a\\..\\..\\x.txt"},
                      UnsafeCase{"FullEmptyPart", true, "C:\\a\\\\x.txt"},
                      UnsafeCase{"FullSlashesClimbing", true, "C:\\a/../../x.txt"},
                      UnsafeCase{"FullAlternateStream", true, "C:\\x.txt:evil"},
                      UnsafeCase{"FullSecondDrive", true, "C:\\D:\\x.txt"},
                      UnsafeCase{"FullNoNameAfterDrive", true, "C:"},
                      UnsafeCase{"FullDirectoryTrailingDot", true, "C:\\a.\\x.txt"},
                      UnsafeCase{"FullDeviceDirectory", true, "C:\\AUX\\x.txt"},
                      UnsafeCase{"FullLptSuperscript", true, "C:\\lpt\xB2.txt"},
                      UnsafeCase{"FlatZeroByte", false, std::string("C:\\dir\\evil\0.txt", 16)},
                      UnsafeCase{"FullEscapeSequence", true, "C:\\a\x1b[2J\\x.txt"},
                      UnsafeCase{"FullDeleteCharacter", true, "C:\\a\x7f.txt"}),
    [](const auto& info) { return std::string(info.param.name); });

#ifndef _WIN32
// Without a target directory the stored drive paths go below the drive
// root; none may leave it.
TEST_F(RestoreTest, DrivePathsNeedADriveRoot) {
  // A second file system without a drive root takes the place of the fixture's. The archive itself
  // is still packed through fs, which reaches the same files on disk.
  TrackingFileSystem bare(host::MakeNativeFileSystem());
  ScriptedServices bare_services(bare);
  backup.SetServices(&bare_services);
  Pack({{"D:\\Src\\a.txt", "abc"}});
  // Nothing says where D: should be, so the restore ends with the host layer's exception instead
  // of a recorded error.
  EXPECT_THROW(backup.Restore(Archive(), ""), host::PathError);
  EXPECT_EQ(Tree(), std::vector<std::string>{"Setup.pak"});
  EXPECT_EQ(bare.open_files, 0);
}

TEST_F(RestoreTest, DrivePathsThatClimbOutOfTheDriveRootAreRefused) {
  // The first name climbs at once; the second goes down one directory and up two, which a check of
  // the first part alone would miss.
  for (const char* stored : {"C:\\..\\escape.txt", "C:\\a\\..\\..\\escape.txt"}) {
    SCOPED_TRACE(stored);
    WriteVolume("Setup.pak", RawArchive(Entry(stored, StoredBlock("evil"))));
    EXPECT_THROW(backup.Restore(Archive(), ""), host::PathError);
    EXPECT_EQ(Tree(), std::vector<std::string>{"Setup.pak"});
    EXPECT_EQ(fs.open_files, 0);
  }
}
#endif

// ------------------------------------------- links and the archive itself

#ifndef _WIN32
struct LinkCase {
  const char* name;
  // Decides which directories are visited below the target, and so whether a link in the middle of
  // the stored path is met.
  bool full_path;
  const char* link;       // below the target, to ../outside or a file in it
  const char* link_to;    // relative to the scratch directory
  const char* stored;
};
void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

class LinkInTarget : public RestoreBase, public ::testing::TestWithParam<LinkCase> {};

// A link planted in the target would take the restore outside it: the
// entry is refused like an unsafe name and nothing outside changes.
TEST_P(LinkInTarget, IsNeverFollowed) {
  const LinkCase& c = GetParam();
  test_support::WriteFile(tmp / "outside/victim.txt", "victim");
  // An old, known date lets a touched file be noticed even if its contents were left as they were.
  ASSERT_TRUE(test_support::SetLocalModified(tmp / "outside/victim.txt", 2001, 1, 1, 0, 0, 0));
  // Only the directories above the link are real; the link takes the last part of c.link. For
  // "a/b" that makes a directory a with the link b in it.
  std::filesystem::create_directories(std::filesystem::path(InTarget(c.link)).parent_path());
  std::filesystem::create_symlink(tmp / c.link_to, InTarget(c.link));
  WriteVolume("Setup.pak", RawArchive(Entry("C:\\first.txt", StoredBlock("1")) + Entry(c.stored, StoredBlock("evil")) +
                                      Entry("C:\\after.txt", StoredBlock("2"))));
  backup.SetRestoreFullPath(c.full_path);
  Record();

  EXPECT_FALSE(Restore());

  EXPECT_EQ(Errors(), std::vector<std::string>{"error 8 " + TBackupFile::ErrorMessage(8)});
  // The cause has to name the link, so that a user can find what stopped the restore.
  EXPECT_NE(backup.ErrorCause().find(c.link), std::string::npos) << backup.ErrorCause();
  EXPECT_EQ(test_support::FilesIn(tmp / "outside"), std::vector<std::string>{"victim.txt"});
  EXPECT_EQ(test_support::ReadFile(tmp / "outside/victim.txt"), "victim");
  EXPECT_EQ(Age(tmp / "outside/victim.txt"), Stamp(2001, 1, 1, 0));
  EXPECT_FALSE(test_support::Exists(InTarget("after.txt")));
  EXPECT_EQ(fs.open_files, 0);
}

// The rows put the link directly in the target, deeper down with more of the path behind it, and
// in the place of the file itself. In the flat row D:\x\victim.txt loses its directory and meets
// the link App/victim.txt.
INSTANTIATE_TEST_SUITE_P(
    Restore, LinkInTarget,
    ::testing::Values(LinkCase{"DirectoryLink", true, "sub", "outside", "C:\\sub\\evil.txt"},
                      LinkCase{"DirectoryLinkDeeper", true, "a/b", "outside", "C:\\a\\b\\c\\evil.txt"},
                      LinkCase{"FileLinkFlat", false, "victim.txt", "outside/victim.txt", "D:\\x\\victim.txt"},
                      LinkCase{"FileLinkFullPath", true, "d/victim.txt", "outside/victim.txt", "C:\\d\\victim.txt"}),
    [](const auto& info) { return std::string(info.param.name); });

// A second name of an outside file planted in the target is replaced, never
// written through: the outside file keeps its data and date, whether the
// restore succeeds or fails on that very file.
TEST_F(RestoreTest, HardLinkInTheTargetIsReplacedNotWrittenThrough) {
  const std::string a = test_support::RandomBytes(40000, 5);
  test_support::WriteFile(tmp / "outside/victim.txt", "victim");
  ASSERT_TRUE(test_support::SetLocalModified(tmp / "outside/victim.txt", 2001, 1, 1, 0, 0, 0));
  std::filesystem::create_directories(Target());
  std::filesystem::create_hard_link(tmp / "outside/victim.txt", InTarget("a.txt"));
  // The failing round comes first, while the target still shares the outside file. The successful
  // round then breaks the link, so the reverse order would leave the failing case nothing to
  // prove.
  for (std::int64_t limit : {20000, -1}) {
    SCOPED_TRACE(limit < 0 ? "restored" : "disk full");
    // Pack writes the archive through the same file system and would otherwise run into the limit
    // of the round before.
    fs.write_limit = -1;
    Pack({{"D:\\a.txt", a}}, Options(0));
    fs.write_limit = limit;
    EXPECT_EQ(Restore(), limit < 0);
    EXPECT_EQ(test_support::ReadFile(tmp / "outside/victim.txt"), "victim");
    EXPECT_EQ(Age(tmp / "outside/victim.txt"), Stamp(2001, 1, 1, 0));
    // After a full disk the old name still leads to the old contents, since the new data did not
    // take the name.
    EXPECT_EQ(test_support::ReadFile(InTarget("a.txt")), limit < 0 ? a : "victim");
  }
  // One name left means that the target's entry now belongs to a new file, not to the outside file
  // with changed contents.
  EXPECT_EQ(std::filesystem::hard_link_count(tmp / "outside/victim.txt"), 1u);
}

// A replaced file keeps its permissions; one this user may not write stays.
TEST_F(RestoreTest, ReplacedFileKeepsItsModeAndAReadOnlyOneIsRefused) {
  Pack({{"D:\\run.sh", "new"}});
  test_support::WriteFile(InTarget("run.sh"), "old");
  // 0750 is unlikely to be what a newly created file gets by default, so finding it afterwards
  // shows that it was carried over.
  std::filesystem::permissions(InTarget("run.sh"), std::filesystem::perms(0750));
  EXPECT_TRUE(Restore());
  EXPECT_EQ(test_support::ReadFile(InTarget("run.sh")), "new");
  EXPECT_EQ(std::filesystem::status(InTarget("run.sh")).permissions(), std::filesystem::perms(0750));

  // The first half has been checked by now; the skip affects just the read-only case, which
  // permissions cannot enforce for root.
  if (::geteuid() == 0) GTEST_SKIP() << "root may write any file";
  std::filesystem::permissions(InTarget("run.sh"), std::filesystem::perms(0444));
  Pack({{"D:\\run.sh", "newer"}});
  EXPECT_FALSE(Restore());
  // A target that may not be written is recorded under the same code as other failures while
  // restoring an entry, and the old contents stay.
  EXPECT_EQ(backup.ErrorCode(), TBackupFile::errReadFile);
  EXPECT_EQ(test_support::ReadFile(InTarget("run.sh")), "new");
}

// While restores run, another process keeps swapping a directory and a file
// of the target with links to the outside (an atomic exchange of names):
// whatever the timing, nothing outside changes and no file goes out there.
TEST_F(RestoreTest, LinksSwappedInDuringTheRestoreAreNeverFollowed) {
  test_support::WriteFile(tmp / "outside/victim.txt", "victim");
  ASSERT_TRUE(test_support::SetLocalModified(tmp / "outside/victim.txt", 2001, 1, 1, 0, 0, 0));
  std::filesystem::create_directories(InTarget("sub"));
  test_support::WriteFile(InTarget("a.txt"), "a");
  // The links are made beside the real names from the start; the thread later only exchanges the
  // names, so each path always exists as one or the other.
  std::filesystem::create_directory_symlink(tmp / "outside", InTarget("sub-link"));
  std::filesystem::create_symlink(tmp / "outside/victim.txt", InTarget("a-link"));
  // Two entries go through the swapped directory and one onto the swapped file. victim.txt has the
  // same name as the outside file, so following the link would overwrite it; new.txt would appear
  // there as a new file.
  Pack({{"C:\\sub\\victim.txt", "evil one"}, {"C:\\a.txt", "evil two"}, {"C:\\sub\\new.txt", "evil three"}});
  backup.SetRestoreFullPath(true);

  std::atomic<bool> stop{false};
  std::atomic<long> swaps{0};
  std::thread swapper([&] {
    const std::string sub = InTarget("sub"), sub_link = InTarget("sub-link");
    const std::string a = InTarget("a.txt"), a_link = InTarget("a-link");
    while (!stop) {
      ::renameat2(AT_FDCWD, sub.c_str(), AT_FDCWD, sub_link.c_str(), RENAME_EXCHANGE);
      ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, a_link.c_str(), RENAME_EXCHANGE);
      // Counts the rounds of the loop, each with one attempt on the directory and one on the file.
      ++swaps;
    }
  });
  int restored = 0, refused = 0;
  // Each run may end in success, in a refusal or in an exception, depending on the moment of the
  // swap. No outcome is demanded; the checks after the loop look only at what happened outside.
  for (int run = 0; run < 300; ++run) {
    try {
      if (Restore())
        ++restored;
      else if (backup.ErrorCode() == TBackupFile::errUnsafeName)
        ++refused;
    } catch (const std::exception&) {
    }
  }
  // The thread is stopped and joined before the results are read; it also uses variables of this
  // function, which must outlive it.
  stop = true;
  swapper.join();

  // Without at least one round of swapping the checks below would say nothing.
  EXPECT_GT(swaps.load(), 0);
  EXPECT_EQ(test_support::FilesIn(tmp / "outside"), std::vector<std::string>{"victim.txt"});
  EXPECT_EQ(test_support::ReadFile(tmp / "outside/victim.txt"), "victim");
  EXPECT_EQ(Age(tmp / "outside/victim.txt"), Stamp(2001, 1, 1, 0));
  EXPECT_EQ(fs.open_files, 0);
  std::cout << restored << " restores went through, " << refused << " met a link, " << swaps.load() << " swaps\n";
}

// Without a target directory the drive root is where nothing may be linked.
TEST_F(RestoreTest, LinkBelowTheDriveRootIsNeverFollowed) {
  std::filesystem::create_directories(tmp / "outside");
  std::filesystem::create_directories(tmp / "drives/C");
  std::filesystem::create_directory_symlink(tmp / "outside", tmp / "drives/C/Program Files");
  // Here the drive directory itself is the link, directly below the root; in the other case it is
  // a directory one level further down.
  std::filesystem::create_directory_symlink(tmp / "outside", tmp / "drives/D");
  for (const char* stored : {"C:\\Program Files\\App\\evil.txt", "D:\\evil.txt"}) {
    SCOPED_TRACE(stored);
    WriteVolume("Setup.pak", RawArchive(Entry(stored, StoredBlock("evil"))));
    EXPECT_FALSE(backup.Restore(Archive(), ""));
    EXPECT_EQ(backup.ErrorCode(), TBackupFile::errUnsafeName);
    EXPECT_TRUE(test_support::FilesIn(tmp / "outside").empty());
  }
}
#endif

// Restoring into the archive's own folder must not write over a volume,
// one already read or one still to come, under whatever name.
TEST_F(RestoreTest, ItsOwnVolumesAreNeverOverwritten) {
  // One archive with two entries: an ordinary one and one that carries the archive's own file
  // name. With the scratch directory as target, the second would land on Setup.pak.
  const std::string volume = RawArchive(Entry("C:\\first.txt", StoredBlock("1")) + Entry("C:\\Setup.pak", StoredBlock("evil")));
  struct Case {
    const char* name;
    std::string first;
    std::string digits, second;  // the further volume Setup.DIGITS (none when empty)
  };
  // A record carries up to three characters, whatever they are: "02" leads
  // to Setup.02, "ab" to Setup.ab.
  auto still_to_come = [](const std::string& digits) {
    // Builds a first volume by hand whose switch record carries the given characters. The record's
    // length is 9 for "NEXT:DISK" plus the number of characters, 11 for "02".
    return test_support::Header("", 4, 1) + Entry("C:\\Setup." + digits, StoredBlock("evil")) +
           I32(static_cast<std::int32_t>(9 + digits.size())) + "NEXT:DISK" + digits;
  };
  // In the second row the archive ends with a plain end marker and names no further volume, yet
  // Setup.002 is refused all the same. The rows after it use shorter or non-numeric endings, which
  // are known from the switch record.
  const Case cases[] = {
      {"VolumeReadAlready", volume, "", ""},
      {"VolumeStillToCome", RawArchive(Entry("C:\\Setup.002", StoredBlock("evil"))), "002", "volume two"},
      {"TwoDigits", still_to_come("02"), "02", "volume two"},
      {"OneDigit", still_to_come("2"), "2", "volume two"},
      {"Letters", still_to_come("ab"), "ab", "volume two"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteVolume("Setup.pak", c.first);
    if (!c.second.empty()) WriteVolume("Setup." + c.digits, c.second);
    // The target is the folder that holds the volumes, unlike the other tests, where App lies
    // beside them.
    EXPECT_FALSE(backup.Restore(Archive(), tmp.Path()));
    EXPECT_EQ(backup.ErrorCode(), TBackupFile::errOwnVolume);
    EXPECT_EQ(test_support::ReadFile(Archive()), c.first);
    if (!c.second.empty()) {
      EXPECT_EQ(test_support::ReadFile(tmp / ("Setup." + c.digits)), c.second);
      // Removed so that the volume of one row is not present in the next, which may use the same
      // ending.
      std::filesystem::remove(tmp / ("Setup." + c.digits));
    }
    EXPECT_EQ(fs.open_files, 0);
  }
#ifndef _WIN32
  // A second name of the archive inside the target, which ends like no
  // volume's name could: only the volume's identity tells.
  WriteVolume("Setup.pak", RawArchive(Entry("C:\\renamed.txt", StoredBlock("evil"))));
  // The archive gets a second name inside App, and the entry is called just that. Writing to
  // renamed.txt would therefore touch the volume being read.
  std::filesystem::create_directories(Target());
  std::filesystem::create_hard_link(Archive(), InTarget("renamed.txt"));
  EXPECT_FALSE(Restore());
  EXPECT_EQ(backup.ErrorCode(), TBackupFile::errOwnVolume);
  EXPECT_EQ(test_support::ReadFile(Archive()), RawArchive(Entry("C:\\renamed.txt", StoredBlock("evil"))));
#endif
}

// A volume that names itself (or an earlier one) as the next would be read
// for ever: the restore ends with an exception naming it.
TEST_F(RestoreTest, VolumeChainThatLeadsBackEnds) {
  // The first volume leads to Setup.002 and that one names itself. Its leading empty chunk is the
  // continuation that every further volume starts with.
  WriteVolume("Setup.pak", test_support::Header("", 1, 1) + Entry("C:\\a.txt", StoredBlock("a")) +
                               test_support::SwitchRecord("002"));
  WriteVolume("Setup.002", kChunkStart + I32(0) + test_support::SwitchRecord("002"));
  int disks = 0;
  // Counts the requests and leaves go_on as it is, so the restore carries on without a dialog.
  backup.OnNeedDisk = [&](setup::TComponent*, std::uint16_t, bool&) { ++disks; };
  try {
    Restore();
    ADD_FAILURE() << "no exception";
  } catch (const archive::ChainError& error) {
    EXPECT_NE(std::string(error.what()).find("Setup.002"), std::string::npos) << error.what();
  }
  // Once for the real change of volume and once for the one that leads back: the disk is asked for
  // before the repeated volume is refused.
  EXPECT_EQ(disks, 2);
  // a.txt may go on in the volume that was refused: it does not stay.
  EXPECT_FALSE(test_support::Exists(InTarget("a.txt")));
  EXPECT_EQ(fs.open_files, 0);
}

// A full disk must not leave a cut file dated like a whole one: the retry
// that restores only newer files would keep it.
TEST_F(RestoreTest, RetryAfterAFullDiskRestoresTheFileThatWasCut) {
  // At level 0 the 40000 bytes cannot shrink below the limit of 20000 set next, so the write fails
  // in the middle of a.txt.
  const std::string a = test_support::RandomBytes(40000, 11);
  Pack({{"D:\\a.txt", a}, {"D:\\b.txt", "b"}}, Options(0));
  fs.write_limit = 20000;
  EXPECT_FALSE(Restore());
  EXPECT_EQ(backup.ErrorCode(), TBackupFile::errReadFile);
  EXPECT_EQ(backup.ErrorCause(), "the disk is full");

  fs.write_limit = -1;
  // This mode replaces a file only if it is older. Had the first run left a cut a.txt with the
  // entry's date, it would count as equal and be kept.
  backup.SetRestoreMode(setup::rmNewer);
  EXPECT_TRUE(Restore());
  EXPECT_EQ(test_support::ReadFile(InTarget("a.txt")), a);
  EXPECT_EQ(test_support::ReadFile(InTarget("b.txt")), "b");
}

// --------------------------------------------------------- two volumes

// a.txt (20000 bytes) is split after its first block; b.txt follows in
// the second volume.
class TwoVolumes : public RestoreTest {
 protected:
  void SetUp() override {
    // Level 0 and a volume size of 17000 leave room for one full block of 16384 bytes but not for
    // the remaining 3616, which forces the split.
    archive::WriteResult written = Pack({{"D:\\Src\\a.txt", a_}, {"D:\\Src\\b.txt", b_}}, Options(0, true, 17000));
    ASSERT_EQ(written.volumes.size(), 2u);
    archive::ScanResult scan = archive::ScanArchive(fs, Archive());
    // The file list comes first, so index 1 is a.txt. The checks make sure that the archive really
    // has the shape the tests below depend on.
    ASSERT_EQ(scan.entries.size(), 3u);
    ASSERT_EQ(scan.entries[1].last_volume, 2);
  }

  // Together 20010 bytes, the total that the header carries and that a damaged archive is measured
  // against.
  const std::string a_ = test_support::RandomBytes(20000, 9), b_ = "0123456789";
  const std::string prompt_ = "Please insert disk 2 and click OK to continue.";
};

TEST_F(TwoVolumes, PromptComesOnceWithEverythingClosedThenTheRestFollows) {
  // A value no count can take, so a prompt that did not come cannot be mistaken for one with no
  // open files.
  int open_at_prompt = -1;
  // Runs while the dialog is still unanswered, the moment at which the user would change the disk.
  services.on_dialog = [&](int) { open_at_prompt = fs.open_files; };
  services.answers = {TBackupServices::MsgResult::Ok};
  Record();

  ASSERT_TRUE(Restore());

  ASSERT_EQ(services.dialogs.size(), 1u);
  EXPECT_EQ(services.dialogs[0].text, prompt_);
  EXPECT_EQ(services.dialogs[0].kind, TBackupServices::MsgKind::Information);
  EXPECT_EQ(services.dialogs[0].buttons, TBackupServices::MsgButtons::OkCancel);
  // Every volume is closed at the prompt; only the file being restored,
  // which goes on in the next volume, stays open.
  EXPECT_EQ(open_at_prompt, 1);
  EXPECT_EQ(test_support::ReadFile(InTarget("a.txt")), a_);
  EXPECT_EQ(test_support::ReadFile(InTarget("b.txt")), b_);
  EXPECT_EQ(Age(InTarget("a.txt")), kStamp);
  // One notice per volume that holds a part of a.txt.
  EXPECT_EQ(std::count(events.begin(), events.end(), "restored App/a.txt open"), 2);
  EXPECT_EQ(fs.open_files, 0);
}

// The first part of a split file is no restored file: a later restore
// that compares dates would keep it.
TEST_F(TwoVolumes, CancelAtThePromptRemovesTheFirstPartAndReportsNothing) {
  services.answers = {TBackupServices::MsgResult::Cancel};
  Record();

  EXPECT_FALSE(Restore());

  EXPECT_EQ(services.dialogs.size(), 1u);
  EXPECT_FALSE(test_support::Exists(InTarget("a.txt")));
  EXPECT_FALSE(test_support::Exists(InTarget("b.txt")));
  // A cancel is the user's choice and no error; the closing progress call comes nevertheless.
  EXPECT_TRUE(Errors().empty());
  EXPECT_EQ(events.back(), "progress  100");
  EXPECT_EQ(fs.open_files, 0);
}

TEST_F(TwoVolumes, OnNeedDiskReplacesThePrompt) {
  std::vector<int> disks;
  backup.OnNeedDisk = [&](setup::TComponent* sender, std::uint16_t disk, bool& go_on) {
    EXPECT_EQ(sender, &backup);
    // The flag arrives set, so a handler that does nothing means "go on". Clearing it has the
    // effect of Cancel in the dialog.
    EXPECT_TRUE(go_on);
    disks.push_back(disk);
    go_on = false;
  };
  EXPECT_FALSE(Restore());
  EXPECT_EQ(disks, std::vector<int>{2});
  EXPECT_TRUE(services.dialogs.empty());
  EXPECT_FALSE(test_support::Exists(InTarget("a.txt")));
}

TEST_F(TwoVolumes, PromptRepeatsUntilTheVolumeIsThere) {
  std::filesystem::rename(tmp / "Setup.002", tmp / "elsewhere");
  services.on_dialog = [&](int number) {
    // The hook runs before the dialog is answered, so the volume is back in place when the second
    // Ok is acted on. The first Ok finds nothing there and leads to the second prompt.
    if (number == 2) std::filesystem::rename(tmp / "elsewhere", tmp / "Setup.002");
  };
  services.answers = {TBackupServices::MsgResult::Ok, TBackupServices::MsgResult::Ok};
  EXPECT_TRUE(Restore());
  EXPECT_EQ(services.dialogs.size(), 2u);
  EXPECT_EQ(test_support::ReadFile(InTarget("a.txt")), a_);
}

TEST_F(TwoVolumes, SplitEntryNotRestoredHasItsContinuationPassedOver) {
  Record();
  // Assigned after Record, so it replaces the handler that logs the offers. Any a.txt line left in
  // the log must then come from progress or notices, which an entry that is not restored should
  // not cause.
  backup.OnRestoreFile = [](setup::TComponent*, std::string& file, std::int32_t, bool& restore) {
    if (file.size() >= 5 && file.compare(file.size() - 5, 5, "a.txt") == 0) restore = false;
  };
  services.answers = {TBackupServices::MsgResult::Ok};

  EXPECT_TRUE(Restore());

  EXPECT_FALSE(test_support::Exists(InTarget("a.txt")));
  EXPECT_EQ(test_support::ReadFile(InTarget("b.txt")), b_);
  // The 10 bytes of b.txt alone; neither part of a.txt is counted, and the restore still passes
  // for a success.
  EXPECT_EQ(backup.DoneSize(), 10);
  for (const std::string& event : events) EXPECT_EQ(event.find("a.txt"), std::string::npos) << event;
}

// The continuation goes to the path the handler chose, not to a new one.
TEST_F(TwoVolumes, NameChosenByOnRestoreFileTakesTheWholeSplitEntry) {
  backup.OnRestoreFile = [this](setup::TComponent*, std::string& file, std::int32_t, bool&) {
    // The name is passed by reference and may be changed before the file is opened. The handler is
    // not meant to choose again for the second volume, so the comparison matches the original name
    // alone.
    if (file == Target() + "\\a.txt") file = Target() + "\\renamed.txt";
  };
  services.answers = {TBackupServices::MsgResult::Ok};
  EXPECT_TRUE(Restore());
  EXPECT_EQ(test_support::ReadFile(InTarget("renamed.txt")), a_);
  EXPECT_EQ(Age(InTarget("renamed.txt")), kStamp);
  EXPECT_FALSE(test_support::Exists(InTarget("a.txt")));
}

TEST_F(TwoVolumes, BadContinuationChunkLeavesRestoreWithTheCutFileRemoved) {
  std::string second = test_support::ReadFile(tmp / "Setup.002");
  // A further volume starts with the continuation's chunk, so byte 3 is the last byte of its
  // signature, which then reads "EC2x".
  second[3] = 'x';
  test_support::WriteFile(tmp / "Setup.002", second);
  services.answers = {TBackupServices::MsgResult::Ok};
  Record();

  // A bad signature in the first volume of an entry is recorded as error 1; in a continuation it
  // leaves Restore as an exception.
  EXPECT_THROW(Restore(), setup::EBackupError);

  EXPECT_FALSE(test_support::Exists(InTarget("a.txt")));
  // The second notice comes although the continuation failed, and the file is removed all the
  // same.
  EXPECT_EQ(std::count(events.begin(), events.end(), "restored App/a.txt open"), 2);
  EXPECT_TRUE(Errors().empty());
  EXPECT_EQ(fs.open_files, 0);
}

// Volume one cut inside its switch record, or the record's length damaged:
// a.txt holds only its first part, so it never takes its name, and a.txt as
// it was before stays. A length of 0 reads as the end marker, and the
// restore is then short of the header's total: a damaged archive.
TEST_F(TwoVolumes, DamagedSwitchRecordNeverLeavesTheFirstPart) {
  const std::string first = test_support::ReadFile(Archive());
  // The record is 16 bytes long: four for the length and twelve for "NEXT:DISK002". The check
  // makes sure that cutting these off leaves just the entry's data.
  ASSERT_EQ(first.substr(first.size() - 16), test_support::SwitchRecord("002"));
  const std::string before = first.substr(0, first.size() - 16);
  // A changed length makes the same bytes read as something else: 5 gives the name "NEXT:", 10
  // gives "NEXT:DISK0", and 300 reaches past the volume's end.
  const std::pair<const char*, std::string> cases[] = {
      {"CutInsideTheRecord", I32(12) + "NEXT:DI"},      {"LengthReadsFive", I32(5) + "NEXT:DISK002"},
      {"LengthReadsOne", I32(1) + "NEXT:DISK002"},      {"LengthTooLarge", I32(300) + "NEXT:DISK002"},
      {"LengthReadsZero", I32(0) + "NEXT:DISK002"},     {"LengthReadsTen", I32(10) + "NEXT:DISK002"},
  };
  for (const auto& [name, tail] : cases) {
    for (bool existed : {false, true}) {
      SCOPED_TRACE(std::string(name) + (existed ? ", a.txt existed" : ""));
      WriteVolume("Setup.pak", before + tail);
      std::filesystem::remove_all(Target());
      if (existed) test_support::WriteFile(InTarget("a.txt"), "the old a.txt");
      services.answers = {TBackupServices::MsgResult::Ok};
      // Some of these faults end with false, others with an exception. Both are accepted; what
      // counts is the state of the target afterwards.
      bool restored = true;
      try {
        restored = Restore();
      } catch (const std::exception&) {
        restored = false;
      }
      EXPECT_FALSE(restored);
      if (existed) {
        EXPECT_EQ(test_support::ReadFile(InTarget("a.txt")), "the old a.txt");
      } else {
        EXPECT_FALSE(test_support::Exists(InTarget("a.txt")));
      }
      // The listing also rules out a leftover under a temporary name, which the check of a.txt
      // would not notice.
      EXPECT_EQ(test_support::FilesIn(Target()), existed ? std::vector<std::string>{"a.txt"} : std::vector<std::string>{});
      EXPECT_EQ(fs.open_files, 0);
    }
  }
  // A clean end marker in place of the switch record: nothing is malformed, and only the sum gives
  // it away, since 16384 bytes of 20010 were restored.
  WriteVolume("Setup.pak", before + I32(0));
  EXPECT_FALSE(Restore());
  EXPECT_EQ(backup.ErrorCode(), TBackupFile::errCompression);
  EXPECT_NE(backup.ErrorCause().find("header says 20010"), std::string::npos) << backup.ErrorCause();
}

// A cancel at the last progress call of the first part (its chunk's end)
// leaves no cut file; a cancel at the last call of a whole file keeps it.
TEST_F(TwoVolumes, CancelAtTheEndOfTheFirstPartLeavesNoCutFile) {
  for (const char* file : {"App/a.txt", "App/b.txt"}) {
    SCOPED_TRACE(file);
    std::filesystem::remove_all(Target());
    std::vector<int> calls;
    // Calls are counted for the chosen file alone. For a.txt the second call ends its chunk in
    // volume one, with more still to come. For b.txt, which has a single block, the second call
    // comes when the file is complete.
    backup.OnProgress = [&](setup::TComponent*, const std::string& name, setup::TPercentage percent, bool& go_on) {
      if (Rel(name) == file) calls.push_back(percent);
      // a.txt: one call for its block in volume one, one for the chunk's end.
      if (Rel(name) == file && calls.size() == 2) go_on = false;
    };
    services.answers = {TBackupServices::MsgResult::Ok};
    EXPECT_FALSE(Restore());
    EXPECT_EQ(backup.ErrorCode(), 0);
    // In the b.txt round a.txt was finished long before the cancel and stays; b.txt had all its
    // data and stays too, though Restore returns false.
    EXPECT_EQ(test_support::Exists(InTarget("a.txt")), std::string(file) == "App/b.txt");
    EXPECT_EQ(test_support::Exists(InTarget("b.txt")), std::string(file) == "App/b.txt");
    EXPECT_EQ(fs.open_files, 0);
  }
}

struct DigitsCase {
  // The characters after "NEXT:DISK" are used as they are for the file extension, and as a number
  // for the disk.
  const char* digits;
  const char* disk_text;
  int disk_id;
};
void PrintTo(const DigitsCase& c, std::ostream* os) { *os << c.digits; }

class VolumeNumber : public RestoreBase, public ::testing::TestWithParam<DigitsCase> {};

// Whatever follows the volume-switch record in its volume is never read.
TEST_P(VolumeNumber, NamesTheNextVolumeAndTheDisk) {
  const DigitsCase& c = GetParam();
  // The total of 6 covers both halves, "abc" here and "def" in the next volume. The text behind
  // the switch record would be an invalid record if it were read.
  WriteVolume("Setup.pak", test_support::Header("", 6, 1) + EntryStart("C:\\a.txt", kStamp) + StoredBlock("abc") +
                               I32(0) + test_support::SwitchRecord(c.digits) + "not read");
  // The second volume opens with the rest of a.txt. Of the two zeros, the first ends that chunk
  // and the second ends the archive.
  WriteVolume(std::string("Setup.") + c.digits, kChunkStart + StoredBlock("def") + I32(0) + I32(0));
  services.answers = {TBackupServices::MsgResult::Ok};

  EXPECT_TRUE(Restore());
  ASSERT_EQ(services.dialogs.size(), 1u);
  // The number is shown without its leading zeros, while the file keeps them: "002" asks for disk
  // 2 and opens Setup.002.
  EXPECT_EQ(services.dialogs[0].text, std::string("Please insert disk ") + c.disk_text + " and click OK to continue.");
  EXPECT_EQ(test_support::ReadFile(InTarget("a.txt")), "abcdef");

  std::vector<int> disks;
  // The same archive is restored again, now with a handler. The dialog count has to stay at 1, as
  // the handler takes the prompt's place.
  backup.OnNeedDisk = [&](setup::TComponent*, std::uint16_t disk, bool&) { disks.push_back(disk); };
  EXPECT_TRUE(Restore());
  EXPECT_EQ(disks, std::vector<int>{c.disk_id});
  EXPECT_EQ(services.dialogs.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Restore, VolumeNumber,
                         ::testing::Values(DigitsCase{"002", "2", 2}, DigitsCase{"010", "10", 10},
                                           DigitsCase{"120", "120", 120}),
                         [](const auto& info) { return std::string(info.param.digits); });

TEST_F(RestoreTest, DiskNumberThatIsNoNumberFailsWithOnNeedDisk) {
  // Zero is no valid disk, and the second record has no characters at all after "NEXT:DISK", hence
  // its length of 9.
  for (const std::string& record : {test_support::SwitchRecord("000"), I32(9) + "NEXT:DISK"}) {
    WriteVolume("Setup.pak", test_support::Header("", 3, 1) + Entry("C:\\a.txt", StoredBlock("abc")) + record);
    // The number is converted before the handler is called, so the handler must not hear of a disk
    // that cannot be named.
    backup.OnNeedDisk = [](setup::TComponent*, std::uint16_t, bool&) { ADD_FAILURE() << "called"; };
    EXPECT_THROW(Restore(), setup::EConvertError);
    EXPECT_EQ(fs.open_files, 0);
  }
}

// A slash separates directories too: the dot of "v1.0" is no extension.
TEST_F(RestoreTest, FirstVolumeWithoutExtensionInADottedDirectory) {
  // The extension is replaced to name the next volume. Taking the directory's dot for it would
  // look for v1.002 instead of v1.0/Setup.002.
  WriteVolume("v1.0/Setup", test_support::Header("", 6, 1) + Entry("C:\\a.txt", StoredBlock("abc")) +
                                test_support::SwitchRecord("002"));
  // a.txt was complete in the first volume, so its continuation is an empty chunk; b.txt then
  // follows as a normal record.
  WriteVolume("v1.0/Setup.002", kChunkStart + I32(0) + Entry("C:\\b.txt", StoredBlock("def")) + I32(0));
  services.answers = {TBackupServices::MsgResult::Ok};
  EXPECT_TRUE(backup.Restore(tmp / "v1.0/Setup", Target()));
  EXPECT_EQ(test_support::ReadFile(InTarget("a.txt")), "abc");
  EXPECT_EQ(test_support::ReadFile(InTarget("b.txt")), "def");
}

// --------------------------------------------------- recorded errors

// Each case leaves a.txt's restore failing in its own volume; b.txt, after
// it, must never be reached.
struct EntryFailureCase {
  const char* name;
  // The error code is the same in every case, so this text is what tells one failure from another.
  const char* cause;  // part of what the component says went wrong
  // Writes the archive and sets the trap; returns what a.txt would hold
  // if it stayed, or nothing when it is no file.
  std::function<std::optional<std::string>(RestoreBase&)> arrange;
};
void PrintTo(const EntryFailureCase& c, std::ostream* os) { *os << c.name; }

std::string RawAThenB(const std::string& a_chunk) {
  // The name length of 8 is that of C:\a.txt. Unlike Entry, this takes the chunk from its
  // signature on, so that a damaged signature can be passed in.
  return RawArchive(I32(8) + "C:\\a.txt" + I32(kStamp) + a_chunk + Entry("C:\\b.txt", StoredBlock("b")));
}

const EntryFailureCase kEntryFailures[] = {
    {"BadSignature", "Invalid archive type",
     [](RestoreBase& f) -> std::optional<std::string> {
       f.WriteVolume("Setup.pak", RawAThenB("EC2x" + StoredBlock("abc") + I32(0)));
       return "";
     }},
    {"OversizeBlock", "a block of 16385 bytes in ",
     [](RestoreBase& f) -> std::optional<std::string> {
       f.WriteVolume("Setup.pak", RawAThenB(kChunkStart + I32(-16385) + std::string(16385, 'o') + I32(0)));
       return "";
     }},
    {"VolumeEndsInsideABlock", "Setup.pak at offset 43: unexpected end of file",
     [](RestoreBase& f) -> std::optional<std::string> {
       // The offset in the expected cause is the start of the broken block's data: 12 bytes of
       // header, 20 up to the end of the chunk signature, 7 for the good block and 4 for the size
       // field make 43.
       f.WriteVolume("Setup.pak", test_support::Header("", 9, 1) + EntryStart("C:\\a.txt", kStamp) +
                                      StoredBlock("abc") + I32(-100) + "short");
       return "abc";
     }},
    {"TargetIsADirectory", "it is a directory",
     [](RestoreBase& f) -> std::optional<std::string> {
       f.Pack({{"D:\\a.txt", "abc"}, {"D:\\b.txt", "b"}});
       // A directory holds the name, so there is no old file to preserve and the checks for one
       // are skipped.
       std::filesystem::create_directories(f.InTarget("a.txt"));
       return std::nullopt;
     }},
    {"ProgressHandlerThrows", "from the handler",
     [](RestoreBase& f) -> std::optional<std::string> {
       std::string a = test_support::RandomBytes(20000, 3);
       f.Pack({{"D:\\a.txt", a}, {"D:\\b.txt", "b"}});
       f.backup.OnProgress = [&f](setup::TComponent*, const std::string& file, setup::TPercentage percent, bool&) {
         f.events.push_back("progress " + f.Rel(file) + " " + std::to_string(percent));
         if (!file.empty()) throw host::Error("from the handler");
       };
       return a.substr(0, 16384);
     }},
    {"DiskFull", "the disk is full",
     [](RestoreBase& f) -> std::optional<std::string> {
       f.Pack({{"D:\\a.txt", "abcdef"}, {"D:\\b.txt", "b"}});
       // Set after packing, so that it hits the restored file. Three of the six bytes fit.
       f.fs.write_limit = 3;
       return "abc";
     }},
};

class EntryFailure : public RestoreBase, public ::testing::TestWithParam<EntryFailureCase> {};

// The file that failed never takes its name: a file that had it before
// stays exactly as it was, and none appears where there was none.
TEST_P(EntryFailure, RecordsErrorOneEndsTheRestoreKeepsWhatWasThereAndReportsOnce) {
  // Each case runs twice, without and with an older a.txt, because a failed restore must neither
  // create the file nor touch the one that was there.
  for (bool existed : {false, true}) {
    SCOPED_TRACE(existed ? "a.txt existed" : "no a.txt before");
    events.clear();
    // Record comes before arrange: one case installs its own OnProgress, which recording
    // afterwards would overwrite.
    Record();
    std::optional<std::string> kept = GetParam().arrange(*this);
    if (kept && existed) {
      test_support::WriteFile(InTarget("a.txt"), "the old a.txt");
      ASSERT_TRUE(test_support::SetLocalModified(InTarget("a.txt"), 2001, 1, 1, 0, 0, 0));
    }

    EXPECT_FALSE(Restore());

    EXPECT_EQ(Errors(), std::vector<std::string>{"error 1 Cannot read file"});
    ASSERT_GE(events.size(), 2u);
    // The error is reported last, after the closing progress call, so it is the final line of the
    // log.
    EXPECT_EQ(events[events.size() - 2], "progress  100");
    EXPECT_FALSE(test_support::Exists(InTarget("b.txt")));
    if (kept && existed) {
      EXPECT_EQ(test_support::ReadFile(InTarget("a.txt")), "the old a.txt");
      EXPECT_EQ(Age(InTarget("a.txt")), Stamp(2001, 1, 1, 0));
    } else if (kept) {
      EXPECT_FALSE(test_support::Exists(InTarget("a.txt")));
    }
    // Nothing but the restored files is left in the target: no temporary file.
    if (kept) {
      EXPECT_EQ(test_support::FilesIn(Target()), existed ? std::vector<std::string>{"a.txt"} : std::vector<std::string>{});
    }
    EXPECT_EQ(Rel(backup.ErrorFile()), "App/a.txt");
    EXPECT_NE(backup.ErrorCause().find(GetParam().cause), std::string::npos) << backup.ErrorCause();
    EXPECT_EQ(fs.open_files, 0);
    // Lifted because the next round may pack its archive anew through the same file system.
    fs.write_limit = -1;
  }
}

INSTANTIATE_TEST_SUITE_P(Restore, EntryFailure, ::testing::ValuesIn(kEntryFailures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RestoreTest, CompressionErrorIsReportedAfterTheLastProgressAndTheFileIsRemoved) {
  const std::string text = test_support::TextBytes(3000, 4);
  std::string damaged = test_support::Deflate(text);
  // One changed bit in the checksum: all 3000 bytes are inflated and counted before the fault
  // shows, hence the 100 % in the log.
  damaged.back() = static_cast<char>(damaged.back() ^ 1);
  WriteVolume("Setup.pak", RawArchive(Entry("C:\\a.txt", PackedBlock(damaged) + StoredBlock("never")) +
                                          Entry("C:\\b.txt", StoredBlock("b")),
                                      3000));
  Record();

  EXPECT_FALSE(Restore());

  // The restored notice still comes for the damaged file, with its stream open. The discard
  // follows it, so a listener can take the name back, and the error ends the run. b.txt is not
  // even offered.
  EXPECT_EQ(events, (std::vector<std::string>{"restore App/a.txt " + kS + " yes", "progress App/a.txt 100",
                                              "restored App/a.txt open", "discarded App/a.txt",
                                              "progress  100", "error 6 Compression error"}));
  EXPECT_FALSE(test_support::Exists(InTarget("a.txt")));
  EXPECT_FALSE(test_support::Exists(InTarget("b.txt")));
}

TEST_F(RestoreTest, RecordedErrorWithoutOnErrorShowsOneErrorBox) {
  // Record is not called, so no OnError handler is set and the message goes to a dialog instead.
  WriteVolume("Setup.pak", RawArchive(Entry("C:\\a.txt", PackedBlock("not zlib"))));
  EXPECT_FALSE(Restore());
  ASSERT_EQ(services.dialogs.size(), 1u);
  EXPECT_EQ(services.dialogs[0].text, "Compression error");
  EXPECT_EQ(services.dialogs[0].kind, TBackupServices::MsgKind::Error);
  EXPECT_EQ(services.dialogs[0].buttons, TBackupServices::MsgButtons::Ok);
}

TEST_F(RestoreTest, CancelThroughOnProgressReturnsFalseWithoutAMessage) {
  // Two blocks, so that the cancel at the first progress call falls into the middle of the file.
  const std::string a = test_support::RandomBytes(20000, 5);
  Pack({{"D:\\a.txt", a}, {"D:\\b.txt", "b"}});
  std::vector<std::string> files;
  backup.OnProgress = [&](setup::TComponent*, const std::string& file, setup::TPercentage, bool& go_on) {
    files.push_back(file);
    go_on = false;
  };

  EXPECT_FALSE(Restore());

  // One call for the first block, then the closing call without a name: nothing more of a.txt is
  // processed after the cancel.
  EXPECT_EQ(files, (std::vector<std::string>{Target() + "\\a.txt", ""}));
  EXPECT_TRUE(services.dialogs.empty());
  EXPECT_FALSE(test_support::Exists(InTarget("a.txt")));
  EXPECT_FALSE(test_support::Exists(InTarget("b.txt")));
}

// Each case writes a.txt and then drops it before it takes its name; a
// caller that was told of the file (a log that listed it) must hear that it
// is gone.
struct DiscardCase {
  const char* name;
  std::function<void(RestoreBase&)> arrange;
};
void PrintTo(const DiscardCase& c, std::ostream* os) { *os << c.name; }

// The first rows lose a.txt through faults of its own. In two others its data is whole, but a
// damaged record behind it or a total that is not reached makes the archive doubtful and takes the
// file along. The last two are cancels.
const DiscardCase kDiscards[] = {
    {"DiskFull",
     [](RestoreBase& f) {
       f.Pack({{"D:\\a.txt", "abcdef"}, {"D:\\b.txt", "b"}});
       f.fs.write_limit = 3;
     }},
    {"DamagedBlockOfItsOwn",
     [](RestoreBase& f) {
       std::string damaged = test_support::Deflate(test_support::TextBytes(3000, 4));
       damaged.back() = static_cast<char>(damaged.back() ^ 1);
       f.WriteVolume("Setup.pak", RawArchive(Entry("C:\\a.txt", PackedBlock(damaged)), 3000));
     }},
    {"DamagedRecordAfterIt",
     [](RestoreBase& f) {
       // The total of 4 fits both files, so the signature "EC2x" in b.txt's chunk is the one thing
       // wrong here.
       f.WriteVolume("Setup.pak", RawArchive(Entry("C:\\a.txt", StoredBlock("abc")) + I32(8) + "C:\\b.txt" +
                                             I32(kStamp) + "EC2x" + StoredBlock("b") + I32(0), 4));
     }},
    {"HeaderTotalNotReached",
     [](RestoreBase& f) { f.WriteVolume("Setup.pak", RawArchive(Entry("C:\\a.txt", StoredBlock("abc")), 4)); }},
    {"CancelledInItsData",
     [](RestoreBase& f) {
       f.Pack({{"D:\\a.txt", test_support::RandomBytes(20000, 5)}, {"D:\\b.txt", "b"}});
       f.backup.OnProgress = [](setup::TComponent*, const std::string&, setup::TPercentage, bool& go_on) {
         go_on = false;
       };
     }},
    {"CancelledAtTheNextVolume",
     [](RestoreBase& f) {
       f.Pack({{"D:\\a.txt", test_support::RandomBytes(20000, 9)}}, Options(0, true, 17000));
       f.services.answers = {TBackupServices::MsgResult::Cancel};
     }},
};

class DiscardedFile : public RestoreBase, public ::testing::TestWithParam<DiscardCase> {};

// Every file the restore announced and did not leave is named once, after
// its last notice; a.txt is always among them.
TEST_P(DiscardedFile, IsNamedAfterItsRestoredNotice) {
  Record();
  // Called after Record, as one case replaces OnProgress with a handler that cancels.
  GetParam().arrange(*this);
  try {
    EXPECT_FALSE(Restore());
  } catch (const std::exception&) {
    // A damaged record leaves Restore as an exception.
  }
  std::vector<std::string> announced, discarded;
  for (std::size_t i = 0; i < events.size(); ++i) {
    const std::string& event = events[i];
    if (event.compare(0, 9, "restored ") == 0) {
      // Cuts off "restored " in front, 9 characters, and " open" or " none" behind, 5 characters.
      const std::string file = event.substr(9, event.size() - 9 - 5);
      // A split file is announced once per volume, so repeated names are taken once.
      if (std::find(announced.begin(), announced.end(), file) == announced.end()) announced.push_back(file);
      EXPECT_EQ(std::count(discarded.begin(), discarded.end(), file), 0) << file << " announced after its discard";
    } else if (event.compare(0, 10, "discarded ") == 0) {
      discarded.push_back(event.substr(10));
    }
  }
  std::vector<std::string> gone;
  for (const std::string& file : announced)
    if (!test_support::Exists(tmp / file)) gone.push_back(file);
  // Comparing whole lists checks three things at once: each lost file is named, none is named
  // twice, and none that still exists is named at all.
  EXPECT_EQ(discarded, gone);
  EXPECT_NE(std::find(gone.begin(), gone.end(), "App/a.txt"), gone.end());
  EXPECT_EQ(fs.open_files, 0);
}

INSTANTIATE_TEST_SUITE_P(Restore, DiscardedFile, ::testing::ValuesIn(kDiscards),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------- faults that leave Restore

struct HeaderCase {
  const char* name;
  std::string bytes;
};
void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.name; }

class BadHeader : public RestoreBase, public ::testing::TestWithParam<HeaderCase> {};

TEST_P(BadHeader, IsCannotReadArchive) {
  // The bytes are the entire volume, so each case can stop at a different field of the header.
  WriteVolume("Setup.pak", GetParam().bytes);
  Record();
  try {
    Restore();
    ADD_FAILURE() << "no exception";
  } catch (const setup::EBackupError& error) {
    EXPECT_STREQ(error.what(), "Cannot read archive");
  }
  // The header is read before anything is announced, so not even the closing progress call may
  // appear.
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(services.dialogs.empty());
  EXPECT_EQ(fs.open_files, 0);
}

// The rows end one field later each time: no length, a cut length, a title said to be 100 bytes
// long, no total, and a total without the value behind it. The length 3 is given because the
// string holds zero bytes.
INSTANTIATE_TEST_SUITE_P(Restore, BadHeader,
                         ::testing::Values(HeaderCase{"EmptyFile", ""}, HeaderCase{"ShortTitleLength", std::string("\x01\x00\x00", 3)},
                                           HeaderCase{"TitleLongerThanTheFile",
                                                      I32(100) + "short title" + I32(0) + I32(0) + I32(0)},
                                           HeaderCase{"NoTotalSize", I32(0)},
                                           HeaderCase{"NoSecondValue", I32(0) + I32(5)}),
                         [](const auto& info) { return std::string(info.param.name); });

struct BrokenCase {
  const char* name;
  std::string bytes;
};
void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.name; }

class BrokenArchive : public RestoreBase, public ::testing::TestWithParam<BrokenCase> {};

// Faults outside a restored entry leave as exceptions: nothing is
// reported, the volume is closed, and the component can restore again.
TEST_P(BrokenArchive, LeavesRestoreAsAnExceptionWithTheVolumeClosed) {
  // The header is good here, so what fails is always in the records that follow.
  WriteVolume("Setup.pak", test_support::Header("", 1, 1) + GetParam().bytes);
  Record();

  EXPECT_ANY_THROW(Restore());

  EXPECT_TRUE(Errors().empty());
  // The closing progress call belongs to a restore that ends by itself; a fault that leaves as an
  // exception skips it.
  EXPECT_TRUE(events.empty() || events.back() != "progress  100");
  EXPECT_EQ(fs.open_files, 0);

  // The same component is used again with a good archive. This would fail if the exception had
  // left it marked as still running.
  WriteVolume("Setup.pak", RawArchive(Entry("C:\\ok.txt", StoredBlock("ok")), 2));
  EXPECT_TRUE(Restore());
  EXPECT_EQ(test_support::ReadFile(InTarget("ok.txt")), "ok");
}

// The start of a file list entry, up to its stamp but without the chunk signature. The list is
// passed over, so rows built on this reach the code that skips data rather than restores it.
const std::string kListStart = I32(9) + "FILE:LIST" + I32(kStamp);

// In the NoEndMarker row a.txt itself is complete and the volume ends where the next name length
// should be. The skipped block that claims 100 bytes shows that the end is noticed even when data
// is jumped over and not read.
INSTANTIATE_TEST_SUITE_P(
    Restore, BrokenArchive,
    ::testing::Values(
        BrokenCase{"EndsInsideANameLength", std::string("\x05\x00", 2)}, BrokenCase{"NameLongerThanTheVolume", I32(50) + "C:\\a"},
        BrokenCase{"EndsInsideTheStamp", I32(8) + "C:\\a.txt" + std::string("\x01\x02", 2)},
        BrokenCase{"PassedOverEntryEndsAfterItsStamp", kListStart},
        BrokenCase{"NoEndMarker", Entry("C:\\a.txt", StoredBlock("abc"))},
        BrokenCase{"PassedOverChunkEndsEarly", kListStart + kChunkStart + I32(-100) + "short"},
        BrokenCase{"PassedOverChunkBadSignature", kListStart + "EC2x" + I32(0) + I32(0)},
        BrokenCase{"PassedOverChunkOversizeBlock", kListStart + kChunkStart + I32(20000) + std::string(20000, 'x') +
                                                       I32(0) + I32(0)}),
    [](const auto& info) { return std::string(info.param.name); });

struct HandlerCase {
  const char* name;
  std::function<void(TBackupFile&)> arm;
};
void PrintTo(const HandlerCase& c, std::ostream* os) { *os << c.name; }

const HandlerCase kThrowingHandlers[] = {
    {"OnRestoreFile",
     [](TBackupFile& b) {
       b.OnRestoreFile = [](setup::TComponent*, std::string&, std::int32_t, bool&) { throw host::Error("h"); };
     }},
    {"OnFileRestored",
     [](TBackupFile& b) {
       b.OnFileRestored = [](setup::TComponent*, std::string&, std::unique_ptr<host::FileStream>&) {
         throw host::Error("h");
       };
     }},
    {"OnNeedDisk",
     [](TBackupFile& b) {
       b.OnNeedDisk = [](setup::TComponent*, std::uint16_t, bool&) { throw host::Error("h"); };
     }},
    {"LastOnProgress",
     [](TBackupFile& b) {
       b.OnProgress = [](setup::TComponent*, const std::string& file, setup::TPercentage, bool&) {
         if (file.empty()) throw host::Error("h");
       };
     }},
};

// Built on the split archive because OnNeedDisk is called only when a further volume is needed.
// TwoVolumes already derives from Test, so the parameter comes in through WithParamInterface.
class ThrowingHandler : public TwoVolumes, public ::testing::WithParamInterface<HandlerCase> {};

TEST_P(ThrowingHandler, LeavesRestoreWithEveryFileClosedAndNothingReported) {
  services.answers = {TBackupServices::MsgResult::Ok};
  std::vector<std::int32_t> errors;
  backup.OnError = [&](setup::TComponent*, std::int32_t code, const std::string&) { errors.push_back(code); };
  GetParam().arm(backup);
  EXPECT_THROW(Restore(), host::Error);
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(fs.open_files, 0);
}

INSTANTIATE_TEST_SUITE_P(Restore, ThrowingHandler, ::testing::ValuesIn(kThrowingHandlers),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RestoreTest, TargetWithoutADirectoryFromOnRestoreFileLeavesRestore) {
  Pack({{"D:\\a.txt", "abc"}});
  // The name is taken as the handler left it. Without any directory in it there is no place to
  // create the file, and the host layer's exception leaves Restore.
  backup.OnRestoreFile = [](setup::TComponent*, std::string& file, std::int32_t, bool&) { file = "bare.txt"; };
  EXPECT_THROW(Restore(), host::IoError);
  EXPECT_EQ(fs.open_files, 0);
}

TEST_F(RestoreTest, SecondRestoreWhileOneRunsIsRefused) {
  Pack({{"D:\\a.txt", "abc"}});
  int refused = 0;
  backup.OnProgress = [&](setup::TComponent*, const std::string& file, setup::TPercentage, bool&) {
    // The closing call has no file name and is left out, so that the count below covers the calls
    // for a.txt alone.
    if (file.empty()) return;
    try {
      backup.Restore(Archive(), Target());
    } catch (const setup::EBackupError&) {
      ++refused;
    }
  };
  EXPECT_TRUE(Restore());
  EXPECT_EQ(refused, 2);  // the block and the end field
  // The refused inner calls must not have cleared or kept the running state: once the outer
  // restore has ended, a new one is allowed.
  EXPECT_TRUE(Restore());
}

}  // namespace

namespace {

// ------------------------------------------------------------ code pages

class CodePageRestoreTest : public RestoreBase, public ::testing::Test {};

// 表 is 0x95 0x5C in 932: its trail byte must not be taken for a backslash,
// by the flat restore (which keeps the file name) or by --full-path.
TEST_F(CodePageRestoreTest, DoubleByteNamesAreDecodedBeforeAnyPathRule) {
  // Read byte by byte, the 0x5C inside the first character looks like a separator, and a flat
  // restore would keep only what follows it. Decoding first leaves one file name of two characters
  // and its extension.
  const std::string stored = "C:\\App\\\x95\x5C\x8E\xA6.txt";
  const std::string name = "\xE8\xA1\xA8\xE7\xA4\xBA.txt";  // 表示.txt
  for (bool full_path : {false, true}) {
    SCOPED_TRACE(full_path);
    // Both rounds use App, so the file of the first must be gone before the second is checked by
    // listing or reading.
    std::filesystem::remove_all(tmp / "App");
    WriteVolume("Setup.pak", RawArchive(Entry(stored, StoredBlock("data")), 4));
    // Set before Restore, since the stored names are decoded with it while the records are read.
    backup.SetCodePage(932);
    backup.SetRestoreFullPath(full_path);
    ASSERT_TRUE(Restore()) << backup.ErrorCode() << " " << backup.ErrorCause();
    EXPECT_EQ(backup.CurrentFile(), Target() + (full_path ? "\\App\\" : "\\") + name);
#ifndef _WIN32
    // On Windows the host layer takes the UTF-8 name to the wide calls; its
    // own tests check the names it makes.
    EXPECT_EQ(test_support::ReadFile(InTarget(full_path ? "App/" + name : name)), "data");
    if (!full_path) {
      EXPECT_EQ(test_support::FilesIn(tmp / "App"), std::vector<std::string>{name});
    }
#endif
  }
}

// A name the code page does not define is an unsafe name, shown by its bytes.
TEST_F(CodePageRestoreTest, NameThatDoesNotDecodeStopsTheRestore) {
  struct Case {
    unsigned code_page;
    std::string stored;
    const char* shown;
  };
  // The code page 1252 has no character for 0x81. In 932 the byte 0x95 needs a second one, and the
  // name ends there. In 949 the byte 0xC7 is followed by a dot, which cannot be the second half of
  // a character.
  const Case cases[] = {
      {1252, "C:\\a\x81.txt", "<0x81>"},
      {932, "C:\\a\x95", "<0x95>"},  // a lead byte at the end
      {949, "C:\\\xC7.txt", "<0xC7>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    std::filesystem::remove_all(tmp / "App");
    // A good entry follows the bad one, and the total of 5 counts both, so b.txt would be restored
    // if the name were merely skipped.
    WriteVolume("Setup.pak", RawArchive(Entry(c.stored, StoredBlock("evil")) + Entry("C:\\b.txt", StoredBlock("b")), 5));
    backup.SetCodePage(c.code_page);
    EXPECT_FALSE(Restore());
    EXPECT_EQ(backup.ErrorCode(), TBackupFile::errUnsafeName);
    EXPECT_NE(backup.ErrorCause().find(c.shown), std::string::npos) << backup.ErrorCause();
    // The bad name comes first and is refused before the target directory is made.
    EXPECT_FALSE(std::filesystem::exists(tmp / "App")) << "nothing restored";
  }
}

TEST_F(CodePageRestoreTest, OnlyArchiveCodePagesAreTaken) {
  EXPECT_EQ(backup.CodePage(), 1252u);
  // 65001 stands for UTF-8, which is not taken for archives. The refused call must leave the
  // earlier setting in force, as the next line checks.
  EXPECT_THROW(backup.SetCodePage(65001), setup::EBackupError);
  EXPECT_EQ(backup.CodePage(), 1252u);
}

}  // namespace

// ------------------------------------------------------------ names held
// With HoldNames, a restore names nothing until CommitRestored: whatever
// ends it early (a damaged entry, a cancel at the disk prompt, a missing
// volume) leaves every file that was there as it was, and no temporary file.
class HeldNames : public RestoreTest {
 protected:
  void SetUp() override {
    backup.SetHoldNames(true);
    std::filesystem::create_directories(Target());
    test_support::WriteFile(InTarget("a.txt"), "old a");
    test_support::WriteFile(InTarget("keep.txt"), "the user's");
  }

  // The target's files and their bytes.
  std::vector<std::string> TargetFiles() const {
    std::vector<std::string> out;
    for (const auto& item : std::filesystem::recursive_directory_iterator(Target())) {
      if (!item.is_regular_file()) continue;
      const std::string name = std::filesystem::relative(item.path(), Target()).generic_string();
      // A file being written is held open, and on Windows not to be read.
      const bool temporary = item.path().filename().string().front() == '~';
      out.push_back(name + "=" + (temporary ? std::string("(being written)") : test_support::ReadFile(item.path().string())));
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  const std::vector<std::string> before_ = {"a.txt=old a", "keep.txt=the user's"};
};

TEST_F(HeldNames, NothingIsNamedUntilTheCommitThenEverythingIs) {
  Pack({{"D:\\Src\\a.txt", "new a"}, {"D:\\Src\\sub\\b.txt", "new b"}, {"D:\\Src\\a.txt", "newer a"}});
  backup.SetRestoreFullPath(false);
  Record();
  ASSERT_TRUE(Restore());
  EXPECT_EQ(backup.HeldFiles(), 2u);
  // Only temporary files are new; every name is as it was.
  std::vector<std::string> files = TargetFiles();
  EXPECT_EQ(files.size(), 4u);
  for (const std::string& file : before_) EXPECT_NE(std::find(files.begin(), files.end(), file), files.end()) << file;

  ASSERT_TRUE(backup.CommitRestored()) << backup.ErrorCause();
  // The later a.txt of the two wins, as it does file by file.
  EXPECT_EQ(TargetFiles(), (std::vector<std::string>{"a.txt=newer a", "b.txt=new b", "keep.txt=the user's"}));
  EXPECT_EQ(Age(InTarget("b.txt")), kStamp);
  EXPECT_TRUE(backup.LeftAside().empty());
  EXPECT_EQ(backup.HeldFiles(), 0u);
  EXPECT_EQ(fs.open_files, 0);
  EXPECT_EQ(std::count(events.begin(), events.end(), "discarded App/a.txt"), 0);
}

TEST_F(HeldNames, ADamagedEntryChangesNothing) {
  Pack({{"D:\\Src\\a.txt", "new a"}, {"D:\\Src\\b.txt", "new b"}});
  // A flipped byte in b.txt's stored block: error 6 at the second file.
  std::string bytes = test_support::ReadFile(Archive());
  const std::size_t at = bytes.find("new b");
  ASSERT_NE(at, std::string::npos);
  Record();
  bytes[at - 1] ^= 0x40;
  test_support::WriteFile(Archive(), bytes);
  EXPECT_FALSE(Restore());
  EXPECT_NE(backup.ErrorCode(), 0);
  EXPECT_EQ(TargetFiles(), before_);
  EXPECT_EQ(backup.HeldFiles(), 0u);
  EXPECT_EQ(std::count(events.begin(), events.end(), "discarded App/a.txt"), 1);
  EXPECT_EQ(fs.open_files, 0);
}

TEST_F(HeldNames, ACancelAtTheDiskPromptChangesNothing) {
  ASSERT_EQ(Pack({{"D:\\Src\\a.txt", "new a"}, {"D:\\Src\\c.txt", test_support::RandomBytes(20000, 3)}},
                 Options(0, true, 17000))
                .volumes.size(),
            2u);
  services.answers = {TBackupServices::MsgResult::Cancel};
  EXPECT_FALSE(Restore());
  EXPECT_EQ(TargetFiles(), before_);
  EXPECT_EQ(fs.open_files, 0);
}

// A name that cannot be given at the end (a directory took it meanwhile)
// takes back every name given before it: the old files are back, byte for
// byte, and nothing new stays.
TEST_F(HeldNames, ANameThatCannotBeGivenTakesTheOthersBack) {
  Pack({{"D:\\Src\\a.txt", "new a"}, {"D:\\Src\\n.txt", "new n"}, {"D:\\Src\\z.txt", "new z"}});
  ASSERT_TRUE(Restore());
  EXPECT_EQ(fs.open_files, 3);  // each held file is open until it is named
  std::filesystem::create_directories(InTarget("z.txt"));
  Record();
  EXPECT_FALSE(backup.CommitRestored());
  EXPECT_EQ(backup.ErrorCode(), TBackupFile::errReadFile);
  EXPECT_EQ(backup.ErrorFile(), Target() + "\\z.txt");
  EXPECT_EQ(TargetFiles(), before_);
  EXPECT_TRUE(std::filesystem::is_directory(InTarget("z.txt")));
  EXPECT_TRUE(backup.LeftAside().empty());
  EXPECT_EQ(std::count(events.begin(), events.end(), "discarded App/n.txt"), 1);
  EXPECT_EQ(fs.open_files, 0);
}

// Off, as pak extract has it: each file takes its name as it is done.
TEST_F(RestoreTest, WithoutHeldNamesEachFileIsNamedAtOnce) {
  Pack({{"D:\\Src\\a.txt", "new a"}, {"D:\\Src\\b.txt", "new b"}});
  ASSERT_TRUE(Restore());
  EXPECT_EQ(backup.HeldFiles(), 0u);
  EXPECT_EQ(test_support::ReadFile(InTarget("a.txt")), "new a");
}
