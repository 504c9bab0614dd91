// Choosing the inputs of pak create: walking order, stored names, file
// times, and the files it refuses or leaves out.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/pak/inputs.h"
#include "test_support.h"

#ifndef _WIN32
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#endif

namespace {

using namespace test_support;

// Inputs are named relative to a scratch directory that is the current one.
class InputsTest : public ::testing::Test {
 protected:
  void SetUp() override { UseUtc(); }

  pak::Inputs Collect(const std::vector<std::string>& paths, const std::string& base = "C:\\App") {
    pak::InputOptions options;
    options.base = base;
    return pak::CollectInputs(*fs_, paths, options);
  }

  static std::vector<std::string> Names(const pak::Inputs& inputs) {
    std::vector<std::string> names;
    for (const archive::WriterEntry& entry : inputs.entries) names.push_back(entry.name);
    return names;
  }

  TempDir dir_;
  CurrentDirectory cwd_{dir_.Path()};
  std::unique_ptr<host::FileSystem> fs_ = host::MakeNativeFileSystem();
};

TEST_F(InputsTest, WalksDirectoriesInSortedOrder) {
  for (const char* path : {"tree/c/x.txt", "tree/b.txt", "tree/a_file.txt", "tree/a/z.txt", "tree/a/b/c.txt",
                           "tree/Zeta.txt", "tree/a/empty/.keep"})
    WriteFile(path, path);
  const std::vector<std::string> sorted = {
      "C:\\App\\tree\\Zeta.txt",      "C:\\App\\tree\\a\\b\\c.txt", "C:\\App\\tree\\a\\empty\\.keep",
      "C:\\App\\tree\\a\\z.txt",      "C:\\App\\tree\\a_file.txt",  "C:\\App\\tree\\b.txt",
      "C:\\App\\tree\\c\\x.txt",
  };
  pak::Inputs inputs = Collect({"tree"});
  EXPECT_EQ(Names(inputs), sorted);
  EXPECT_TRUE(inputs.warnings.empty());
  for (const archive::WriterEntry& entry : inputs.entries) {
    SCOPED_TRACE(entry.name);
    EXPECT_EQ(entry.size, static_cast<std::int64_t>(ReadFile(entry.source).size()));
  }

  // Inputs named one by one keep the order given.
  EXPECT_EQ(Names(Collect({"tree/c", "tree/b.txt"})),
            (std::vector<std::string>{"C:\\App\\tree\\c\\x.txt", "C:\\App\\tree\\b.txt"}));
}

struct StoredNameCase {
  std::string path, base, expected;  // expected "": refused
};

TEST(StoredName, PlacesPathsBelowTheBase) {
  const StoredNameCase cases[] = {
      {"dir/file.txt", "C:\\App", "C:\\App\\dir\\file.txt"},
      {"./dir//file.txt", "C:\\App\\", "C:\\App\\dir\\file.txt"},
      {"/top/file.txt", "C:\\App", "C:\\App\\top\\file.txt"},
      {"file.txt", "D:\\", "D:\\file.txt"},
      {"../file.txt", "C:\\App", ""},
      {"dir/../file.txt", "C:\\App", ""},
#ifdef _WIN32
      {"dir\\file.txt", "C:\\App", "C:\\App\\dir\\file.txt"},
      {"C:\\src\\file.txt", "D:\\App", "D:\\App\\src\\file.txt"},
      {"dir\\..\\file.txt", "C:\\App", ""},
#endif
  };
  for (const StoredNameCase& c : cases) {
    SCOPED_TRACE(c.path);
    if (c.expected.empty()) {
      EXPECT_THROW(pak::StoredName(c.path, c.base), archive::WriteError);
    } else {
      EXPECT_EQ(pak::StoredName(c.path, c.base), c.expected);
    }
  }
}

TEST(StoredName, WithoutBaseIsTheAbsolutePath) {
#ifdef _WIN32
  EXPECT_EQ(pak::StoredName("C:\\dir\\..\\file.txt", ""), "C:\\file.txt");
  EXPECT_EQ(pak::StoredName("C:/dir/file.txt", ""), "C:\\dir\\file.txt");
#else
  EXPECT_EQ(pak::StoredName("/tmp/dir/file.txt", ""), "Z:\\tmp\\dir\\file.txt");
  EXPECT_EQ(pak::StoredName("/tmp/dir/../file.txt", ""), "Z:\\tmp\\file.txt");
#endif
}

TEST_F(InputsTest, BaseRefusesPathsThatClimbOut) {
  WriteFile("tree/file.txt", "x");
  EXPECT_THROW(Collect({"tree/../tree/file.txt"}), archive::WriteError);
  EXPECT_EQ(Names(Collect({"tree/../tree/file.txt"}, "")).size(), 1u);  // absolute names resolve ".."
}

TEST_F(InputsTest, MissingInputIsAnError) { EXPECT_THROW(Collect({"missing.txt"}), host::IoError); }

// Writing the archive would empty these inputs before they were read: the
// first volume or a further one, whatever name or link reaches it.
TEST_F(InputsTest, RefusesInputsThatAreTheArchiveOrItsVolumes) {
  for (const char* name : {"Setup.02", "Setup.abc", "data.txt"}) WriteFile(std::string("out/") + name, name);
  pak::InputOptions options;
  options.base = "C:\\App";
  options.output = "out/Setup.pak";
  // Names that only look like volumes are ordinary files.
  EXPECT_EQ(Names(pak::CollectInputs(*fs_, {"out"}, options)),
            (std::vector<std::string>{"C:\\App\\out\\Setup.02", "C:\\App\\out\\Setup.abc", "C:\\App\\out\\data.txt"}));

  struct Case {
    const char* file;    // created below out/
    const char* output;  // the archive to be written
    const char* input;
  };
  const Case cases[] = {
      {"Setup.pak", "out/Setup.pak", "out"},
      {"Setup.002", "out/Setup.pak", "out"},
      {"Setup.010", "out/Setup.pak", "out/Setup.010"},
      {"data.bin", "out/data.bin", "out/data.bin"},
      {"data.bin", "out/../out/data.bin", "out"},
#ifndef _WIN32
      {"data.bin", "linked/data.bin", "out"},  // through a linked directory
      {"data.bin", "hard.bin", "out"},         // a second name of the same file
#endif
  };
#ifndef _WIN32
  ASSERT_EQ(::symlink("out", (dir_ / "linked").c_str()), 0);
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " written as " + c.output);
    WriteFile(std::string("out/") + c.file, "input");
#ifndef _WIN32
    if (std::string(c.output) == "hard.bin") {
      ASSERT_EQ(::link((dir_ / "out/data.bin").c_str(), (dir_ / "hard.bin").c_str()), 0);
    }
#endif
    options.output = c.output;
    try {
      pak::CollectInputs(*fs_, {c.input}, options);
      ADD_FAILURE() << "accepted";
    } catch (const archive::WriteError& error) {
      EXPECT_NE(std::string(error.what()).find(c.file), std::string::npos) << error.what();
    }
    std::remove((dir_ / (std::string("out/") + c.file)).c_str());
    std::remove((dir_ / "hard.bin").c_str());
  }
}

struct TimeCase {
  int year, month, day, hour, minute, second;
  std::optional<std::int32_t> stamp;  // none: refused
};

TEST_F(InputsTest, StampsFilesWithTheirModificationTime) {
  const TimeCase cases[] = {
      {1980, 1, 1, 0, 0, 0, 0x00210000},
      {2001, 3, 11, 11, 33, 59, 0x2A6B5C3D},  // odd second rounds down
      {1979, 12, 31, 23, 59, 58, std::nullopt},
      {1975, 6, 1, 12, 0, 0, std::nullopt},
      {2108, 1, 1, 0, 0, 0, std::nullopt},
  };
  const std::string path = WriteFile("dated.txt", "x");
  for (const TimeCase& c : cases) {
    SCOPED_TRACE(c.year);
    ASSERT_TRUE(SetLocalModified(path, c.year, c.month, c.day, c.hour, c.minute, c.second));
    if (c.stamp) {
      pak::Inputs inputs = Collect({path});
      ASSERT_EQ(inputs.entries.size(), 1u);
      EXPECT_EQ(inputs.entries[0].stamp, *c.stamp);
    } else {
      EXPECT_THROW(Collect({path}), archive::WriteError);
    }
  }
}

TEST_F(InputsTest, WarnsAboutNamesThatClashInOneDirectory) {
  WriteFile("tree/x/readme.txt", "1");
  WriteFile("tree/y/README.TXT", "2");
  WriteFile("tree/y/other.txt", "3");
  pak::Inputs inputs = Collect({"tree"});
  EXPECT_EQ(inputs.entries.size(), 3u);
  ASSERT_EQ(inputs.warnings.size(), 1u);
  EXPECT_NE(inputs.warnings[0].find("C:\\App\\tree\\x\\readme.txt"), std::string::npos) << inputs.warnings[0];
  EXPECT_NE(inputs.warnings[0].find("C:\\App\\tree\\y\\README.TXT"), std::string::npos) << inputs.warnings[0];
}

TEST(FlatNameClashes, OneWarningPerClashingName) {
  struct Case {
    std::vector<std::string> names;
    std::size_t warnings;
  };
  const Case cases[] = {
      {{"C:\\a\\x.txt", "C:\\b\\y.txt"}, 0},
      {{"C:\\a\\x.txt", "C:\\a\\x.txt2"}, 0},
      {{"C:\\a\\x.txt", "C:\\b\\X.TXT"}, 1},
      {{"C:\\a\\x", "C:\\b\\x", "C:\\c\\x", "C:\\a\\y", "C:\\d\\y"}, 2},
  };
  for (const Case& c : cases) {
    std::vector<archive::WriterEntry> entries;
    for (const std::string& name : c.names) entries.push_back({name, "", 0, 0});
    EXPECT_EQ(pak::FlatNameClashes(entries).size(), c.warnings) << c.names.front() << " ...";
  }
}

#ifndef _WIN32
// POSIX file names that an archive cannot carry to Windows.
TEST_F(InputsTest, RefusesPosixNamesWindowsCannotHold) {
  for (const char* name : {"back\\slash.txt", "co:lon.txt", "con.txt", "trailing.", "what?.txt"}) {
    SCOPED_TRACE(name);
    TempDir scratch;
    WriteFile(scratch / (std::string("tree/") + name), "x");
    WriteFile(scratch / "tree/fine.txt", "x");
    try {
      Collect({scratch / "tree"});
      ADD_FAILURE() << "not refused";
    } catch (const archive::WriteError& error) {
      EXPECT_NE(std::string(error.what()).find(name), std::string::npos) << error.what();
    }
  }
}

TEST_F(InputsTest, SkipsWhatIsNotARegularFile) {
  WriteFile("tree/file.txt", "x");
  ASSERT_EQ(::symlink("nowhere", "tree/dangling"), 0);
  ASSERT_EQ(::mkfifo("tree/fifo", 0600), 0);
  ASSERT_EQ(::symlink(".", "tree/loop"), 0);  // a link to a directory is not followed
  pak::Inputs inputs = Collect({"tree"});
  EXPECT_EQ(Names(inputs), std::vector<std::string>{"C:\\App\\tree\\file.txt"});
  ASSERT_EQ(inputs.warnings.size(), 3u);
  EXPECT_NE(inputs.warnings[0].find("dangling"), std::string::npos) << inputs.warnings[0];
  EXPECT_NE(inputs.warnings[1].find("fifo"), std::string::npos) << inputs.warnings[1];
  EXPECT_NE(inputs.warnings[2].find("loop"), std::string::npos) << inputs.warnings[2];
}

// Collect must throw host::IoError that begins with what (the file's name
// in its message) and ends with the system's text for error.
void ExpectFailure(const std::function<void()>& collect, const std::string& what, int error) {
  try {
    collect();
    ADD_FAILURE() << "collected, not refused";
  } catch (const host::IoError& failure) {
    const std::string text = failure.what();
    EXPECT_EQ(text.rfind(what, 0), 0u) << text;
    const std::string cause = std::string(": ") + std::strerror(error);
    EXPECT_TRUE(text.size() > cause.size() && text.compare(text.size() - cause.size(), cause.size(), cause) == 0)
        << text;
  }
}

// A file whose path is longer than the system takes (PATH_MAX) is found
// in its directory but cannot be looked at: the archive fails rather than
// lack it. Made level by level from open directories.
TEST_F(InputsTest, FailsOnAFileBeyondTheLongestPath) {
  const std::string level(240, 'd');
  ASSERT_EQ(::mkdir("deep", 0777), 0);
  int fd = ::open("deep", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  std::string path = "deep";
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(::mkdirat(fd, level.c_str(), 0777), 0);
    int next = ::openat(fd, level.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(fd);
    ASSERT_GE(next, 0);
    fd = next;
    path += "/" + level;
  }
  int file = ::openat(fd, "file.txt", O_WRONLY | O_CREAT, 0666);
  ::close(fd);
  ASSERT_GE(file, 0);
  ::close(file);
  ASSERT_GT(path.size(), static_cast<std::size_t>(PATH_MAX));
  WriteFile("deep/short.txt", "x");

  ExpectFailure([&] { Collect({"deep"}); }, "Cannot store deep/" + level + "/", ENAMETOOLONG);
  ExpectFailure([&] { Collect({path + "/file.txt"}); }, "Cannot store deep/" + level + "/", ENAMETOOLONG);
}

// What the host may not look at or read fails the archive, with the file's
// name and the system's reason. Permission bits do not stop root.
TEST_F(InputsTest, FailsOnWhatMayNotBeSearchedOrRead) {
  if (::geteuid() == 0) GTEST_SKIP() << "permission bits do not stop root";
  struct Case {
    const char* name;
    const char* chmod;  // made unreadable or unsearchable
    mode_t mode;
    std::vector<std::string> inputs;
    const char* failure;  // the message's beginning
  };
  const Case cases[] = {
      // Its entries are listed, but none can be looked at.
      {"UnsearchableDirectory", "tree/locked", 0400, {"tree"}, "Cannot store tree/locked/file.txt"},
      {"UnsearchableDirectoryNamedFile", "tree/locked", 0400, {"tree/locked/file.txt"},
       "Cannot store tree/locked/file.txt"},
      {"UnreadableFile", "tree/locked/file.txt", 0, {"tree"}, "Cannot open file tree/locked/file.txt"},
      {"UnreadableDirectory", "tree/locked", 0300, {"tree"}, "Cannot read directory tree/locked"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile("tree/a.txt", "a");
    WriteFile("tree/locked/file.txt", "x");
    ASSERT_EQ(::chmod(c.chmod, c.mode), 0);
    ExpectFailure([&] { Collect(c.inputs); }, c.failure, EACCES);
    ::chmod(c.chmod, 0700);
  }
}
#endif

}  // namespace
