// The file list's base line and the base an install that keeps folders
// restores below: found from the list, refused where the names share none.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "archive/file_list.h"
#include "archive/reader.h"
#include "archive/writer.h"
#include "platform/error.h"
#include "test_support.h"

namespace {

using namespace test_support;

// The two functions undo each other: a base line ends in a backslash and a name does not, which is
// how the parser tells them apart.
TEST(FileList, TextAndParseKeepNamesAndBase) {
  const std::vector<std::string> names = {"C:\\MyApp\\readme.txt", "C:\\MyApp\\bin\\app.exe"};
  // Given with or without its closing backslash, the base yields the same text: one is added when
  // missing and never doubled.
  for (const char* base : {"C:\\MyApp", "C:\\MyApp\\"}) {
    const std::string text = archive::FileListText(names, base);
    EXPECT_EQ(text, "C:\\MyApp\\\r\nC:\\MyApp\\readme.txt\r\nC:\\MyApp\\bin\\app.exe\r\n");
    archive::FileList list = archive::ParseFileList(text);
    EXPECT_EQ(list.base, "C:\\MyApp\\");
    EXPECT_EQ(list.names, names);
  }
  // An empty base writes no line of its own, so the text starts with the first name.
  EXPECT_EQ(archive::FileListText(names, ""), "C:\\MyApp\\readme.txt\r\nC:\\MyApp\\bin\\app.exe\r\n");
  // A bare line feed ends a line as well as CR LF does, and no carriage return stays in a name.
  EXPECT_EQ(archive::ParseFileList("C:\\a\nC:\\b\r\n").names, (std::vector<std::string>{"C:\\a", "C:\\b"}));
  // A second line ending in a backslash is neither another base nor a name, so the whole text is
  // refused.
  EXPECT_THROW(archive::ParseFileList("C:\\a\\\r\nC:\\b\\\r\n"), host::InvalidArgument);
}

struct BaseCase {
  const char* name;
  const char* recorded;  // the list's base line
  std::vector<std::string> names;
  const char* base;   // expected; empty when refused
  // Searched for as a substring of the message; an empty string would match any message, so a
  // refusal needs text here.
  const char* fault;  // part of the refusal
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// BaseCase; a failure then shows the case's name instead of raw bytes.
void PrintTo(const BaseCase& c, std::ostream* os) { *os << c.name; }

class FolderBase : public ::testing::TestWithParam<BaseCase> {};

TEST_P(FolderBase, IsTheRecordedOneOrTheDeepestCommonDirectory) {
  const BaseCase& c = GetParam();
  archive::FileList list;
  list.base = c.recorded;
  list.names = c.names;
  // An empty expected base selects the refusal branch, so a list that properly yields "" cannot be
  // a row of this table and has a test of its own.
  if (*c.base != '\0') {
    EXPECT_EQ(archive::FolderBase(list), c.base);
    for (const std::string& name : c.names) EXPECT_TRUE(archive::BelowBase(name, c.base)) << name;
  } else {
    try {
      archive::FolderBase(list);
      ADD_FAILURE() << "no refusal";
    } catch (const archive::FolderBaseError& error) {
      EXPECT_NE(std::string(error.what()).find(c.fault), std::string::npos) << error.what();
    }
  }
}

// Directories are compared level by level, not by characters: Z:\src\app1\a.txt and
// Z:\src\app2\b.txt share the text Z:\src\app, yet the base is Z:\src\. Letter case is ignored,
// and a computed base takes the spelling of the first name.
INSTANTIATE_TEST_SUITE_P(
    Archive, FolderBase,
    ::testing::Values(
        // Everything in one folder keeps that folder when the base is recorded.
        BaseCase{"RecordedKeepsTheOnlyFolder", "C:\\MyApp\\", {"C:\\MyApp\\bin\\a.exe", "C:\\MyApp\\bin\\b.dll"},
                 "C:\\MyApp\\", ""},
        BaseCase{"RecordedInOtherCase", "c:\\myapp\\", {"C:\\MyApp\\a.txt"}, "c:\\myapp\\", ""},
        BaseCase{"NameOutsideTheRecorded", "C:\\MyApp\\", {"C:\\MyApp\\a.txt", "C:\\MyApp2\\b.txt"}, "",
                 "C:\\MyApp2\\b.txt does not lie below its base directory C:\\MyApp\\"},
        BaseCase{"RecordedIsNoFullPath", "MyApp\\", {"MyApp\\a.txt"}, "", "is not a full path"},
        BaseCase{"CommonDirectory", "", {"Z:\\src\\app\\readme.txt", "Z:\\src\\app\\data\\sub\\b.txt"},
                 "Z:\\src\\app\\", ""},
        BaseCase{"CommonDirectoryNotAPrefixOfAName", "", {"Z:\\src\\app1\\a.txt", "Z:\\src\\app2\\b.txt"},
                 "Z:\\src\\", ""},
        BaseCase{"CommonDirectoryInOtherCase", "", {"Z:\\Src\\a.txt", "z:\\SRC\\b\\c.txt"}, "Z:\\Src\\", ""},
        BaseCase{"OneFile", "", {"Z:\\src\\app\\a.txt"}, "Z:\\src\\app\\", ""},
        BaseCase{"TheDriveRoot", "", {"C:\\a.txt", "C:\\b\\c.txt"}, "C:\\", ""},
        BaseCase{"OtherDrives", "", {"C:\\app\\a.txt", "D:\\app\\b.txt"}, "", "do not all lie below one directory"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FileList, NoNamesGiveNoBase) { EXPECT_EQ(archive::FolderBase(archive::FileList{}), ""); }

// Written by the writer, read back from the archive's first volume alone,
// also when the list goes on in the next volume, and decoded per line.
class FileListOfArchive : public ::testing::Test {
 protected:
  std::vector<std::string> Write(const std::vector<std::string>& names, const archive::WriterOptions& options) {
    std::vector<archive::WriterEntry> entries;
    int n = 0;
    for (const std::string& name : names) {
      // Sources are numbered because the archive names carry drives and folders of their own and
      // cannot be joined below the scratch directory.
      std::string source = dir_ / ("in" + std::to_string(n++));
      WriteFile(source, std::string(3000, 'x'));
      entries.push_back({name, source, 0x2A6B5C3D, 3000});
    }
    return archive::WriteArchive(*fs_, first_, entries, options).volumes;
  }

  // Declared first because the initializer of first_ uses it, and members are initialized in
  // declaration order.
  TempDir dir_;
  std::unique_ptr<host::FileSystem> fs_ = host::MakeNativeFileSystem();
  std::string first_ = dir_ / "OUT.pak";
};

TEST_F(FileListOfArchive, ReadsTheRecordedBaseAndTheNames) {
  archive::WriterOptions options;
  options.list_base = "C:\\Mein Büro";
  options.level = 0;
  Write({"C:\\Mein Büro\\Übersicht.txt", "C:\\Mein Büro\\bin\\app.exe"}, options);
  std::optional<archive::FileList> list = archive::ReadFileList(*fs_, first_, 1252);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->base, "C:\\Mein Büro\\");
  EXPECT_EQ(list->names, (std::vector<std::string>{"C:\\Mein Büro\\Übersicht.txt", "C:\\Mein Büro\\bin\\app.exe"}));
}

TEST_F(FileListOfArchive, FollowsTheListIntoTheNextVolume) {
  std::vector<std::string> names;
  // As plain text each line takes 22 characters, 1 to 4 digits and CR LF, 54890 bytes in all,
  // against a volume size of 20000.
  for (int i = 0; i < 2000; ++i) names.push_back("C:\\App\\folder" + std::to_string(i) + "\\file.txt");
  archive::WriterOptions options;
  options.level = 0;
  options.volume_size = 20000;
  std::vector<std::string> volumes = Write(names, options);
  ASSERT_GT(volumes.size(), 2u);
  // Only the first volume's path is passed, so the reader has to find the following ones itself.
  std::optional<archive::FileList> list = archive::ReadFileList(*fs_, first_, 1252);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->names, names);
  EXPECT_EQ(list->base, "");
}

TEST_F(FileListOfArchive, NoneWithoutTheListEntry) {
  archive::WriterOptions options;
  options.file_list = false;
  Write({"C:\\App\\a.txt"}, options);
  // A missing list is an empty optional, not an exception, and so differs from a list whose base
  // is empty.
  EXPECT_FALSE(archive::ReadFileList(*fs_, first_, 1252));
}

}  // namespace
