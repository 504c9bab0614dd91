// The Windows host's directories and new files under Wine: levels reached
// without following links, new files that replace a name instead of writing
// into what it leads to, and file identity across drive letters.
//
// Unix symbolic links (what a Linux user plants in a Wine prefix) cannot be
// made through Wine's Windows calls: its CreateSymbolicLink reports success
// and makes nothing. The fixture starts /bin/ln as a Unix program, which
// Wine runs without a process handle, and waits for the link to appear.
// Wine's DeleteFile and RemoveDirectory on such a link remove what it leads
// to, so the fixture removes its links with /bin/rm before anything else.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/host_fs.h"
#include "tests/wine_unix.h"

namespace {

using wine_unix::NameExists;
using wine_unix::PrefixOnZ;
using wine_unix::Polled;
using wine_unix::UnixPath;

// ------------------------------------------------------------------ helpers

void Write(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  ASSERT_TRUE(out.good()) << path;
}

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every name in a directory, sorted.
std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& item : std::filesystem::directory_iterator(dir, error))
    names.push_back(item.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string SystemText(DWORD code) {
  SetLastError(code);
  return host::LastErrorText();
}

// A scratch folder on C: with "target" (the root of the cases) and "outside"
// (where links lead) in it.
class HostLinks : public ::testing::Test {
 protected:
  void SetUp() override {
    static int counter = 0;
    std::filesystem::path base = std::filesystem::temp_directory_path();
    do {
      scratch_ =
          (base / ("host_links_" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(counter++))).string();
    } while (!CreateDirectoryA(scratch_.c_str(), nullptr));
    root_ = In("target");
    outside_ = In("outside");
    ASSERT_TRUE(CreateDirectoryA(root_.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA(outside_.c_str(), nullptr));
  }

  void TearDown() override {
    if (!links_.empty() && !RunUnixScript("rm -f \"$@\"", links_)) {
      // Removing the rest would go through the links.
      ADD_FAILURE() << "the links below " << scratch_ << " could not be removed; left as they are";
      return;
    }
    std::error_code ignored;
    std::filesystem::remove_all(scratch_, ignored);
  }

  std::string In(const std::string& relative) const { return scratch_ + "\\" + relative; }

  // Runs a shell script as a Unix program, with arguments as $1 and on, and
  // waits until it is done: its last act makes a file that Windows calls
  // see (a link that leads nowhere they do not see).
  bool RunUnixScript(const std::string& script, const std::vector<std::string>& arguments) {
    return wine_unix::RunUnixScript(In("unix.done"), script, arguments);
  }

  // Plants a Unix symbolic link at link leading to target (both Windows
  // paths). Where that cannot be done, skips the case and returns false.
  bool PlantLink(const std::string& target, const std::string& link) {
    std::string unix_target = UnixPath(target), unix_link = UnixPath(link);
    if (unix_target.empty() || unix_link.empty()) {
      [] { GTEST_SKIP() << "no Unix links here (not Wine)"; }();
      return false;
    }
    links_.push_back(unix_link);
    if (!RunUnixScript("ln -s \"$1\" \"$2\"", {unix_target, unix_link})) {
      ADD_FAILURE() << "no link made at " << link << " by /bin/sh and ln";
      return false;
    }
    return true;
  }

  // Plants root\file-out and root\dir-out, leading to outside\victim.txt
  // and outside\dir, and root\file-in, leading to root\inside.txt; false
  // (the case skipped or failed) when they cannot be made.
  bool PlantThreeLinks() {
    if (!CreateDirectoryA((outside_ + "\\dir").c_str(), nullptr)) {
      ADD_FAILURE() << "cannot make " << outside_ << "\\dir";
      return false;
    }
    Write(outside_ + "\\victim.txt", "outside");
    Write(root_ + "\\inside.txt", "inside");
    return PlantLink(outside_ + "\\victim.txt", root_ + "\\file-out") &&
           PlantLink(outside_ + "\\dir", root_ + "\\dir-out") && PlantLink(root_ + "\\inside.txt", root_ + "\\file-in");
  }

  std::unique_ptr<host::FileSystem> fs_ = host::MakeNativeFileSystem();
  std::string scratch_, root_, outside_;
  std::vector<std::string> links_;  // Unix paths
};

// --------------------------------------------------------- directories

TEST_F(HostLinks, DirectoryChainMadeAndReached) {
  std::string deep = root_ + "\\a\\b\\c";
  std::unique_ptr<host::Directory> dir = fs_->OpenDirectory(root_, deep, true);
  ASSERT_NE(dir, nullptr);
  EXPECT_EQ(dir->Path(), deep);
  EXPECT_TRUE(fs_->DirectoryExists(deep));

  std::unique_ptr<host::NewFile> file = dir->CreateNew("f.txt");
  EXPECT_EQ(file->FinalName(), "f.txt");
  file->WriteAll("data", 4);
  file->Commit();
  file.reset();
  EXPECT_EQ(Read(deep + "\\f.txt"), "data");
  EXPECT_EQ(Names(deep), std::vector<std::string>{"f.txt"});
  dir.reset();

  // Reached again without making anything; separators doubled or at the end
  // change nothing; the root in another case is the same root.
  for (const std::string& again : {deep, root_ + "\\a\\\\b\\c\\", root_ + "\\A\\b\\C"}) {
    SCOPED_TRACE(again);
    EXPECT_NE(fs_->OpenDirectory(root_, again, false), nullptr);
  }
  std::string upper = root_;
  for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  EXPECT_NE(fs_->OpenDirectory(upper, deep, false), nullptr);
  EXPECT_NE(fs_->OpenDirectory(root_, root_, false), nullptr);
}

// A "." or ".." level below the root would leave the walk's own path:
// refused before anything is made, inside or outside.
TEST_F(HostLinks, DotLevelsBelowTheRootAreRefused) {
  for (const std::string below : {"..", "..\\made", "sub\\..\\..\\made", ".\\sub", "sub\\.\\made"}) {
    SCOPED_TRACE(below);
    EXPECT_THROW(fs_->OpenDirectory(root_, root_ + "\\" + below, true), host::LinkError);
    EXPECT_FALSE(fs_->DirectoryExists(root_ + "\\sub"));
    EXPECT_FALSE(fs_->DirectoryExists(root_ + "\\..\\made"));
  }
}

TEST_F(HostLinks, LevelsThatAreNoDirectory) {
  Write(root_ + "\\file", "x");
  struct Case {
    const char* what;
    std::string path;
    bool create;
  };
  const Case cases[] = {
      {"a missing level, not made", root_ + "\\missing\\x", false},
      {"a file as the last level", root_ + "\\file", true},
      {"a file as a level on the way", root_ + "\\file\\x", true},
      {"a level that cannot be made", root_ + "\\bad?name\\x", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(fs_->OpenDirectory(root_, c.path, c.create), nullptr);
  }
  EXPECT_EQ(Names(root_), std::vector<std::string>{"file"});
}

// A Unix link on the way is refused where it is, whatever it leads to, and
// nothing is made beyond it.
TEST_F(HostLinks, LinkOnTheWayRefused) {
  ASSERT_TRUE(CreateDirectoryA((root_ + "\\a").c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryA((outside_ + "\\dir").c_str(), nullptr));
  Write(outside_ + "\\file", "outside");
  if (!PlantLink(outside_ + "\\dir", root_ + "\\out")) return;
  if (!PlantLink(outside_ + "\\dir", root_ + "\\a\\deep")) return;
  if (!PlantLink(root_ + "\\a", root_ + "\\sibling")) return;
  if (!PlantLink(outside_ + "\\file", root_ + "\\tofile")) return;
  struct Case {
    const char* what;
    std::string path, link;
    bool create;
  };
  const Case cases[] = {
      {"first level, to a directory outside", root_ + "\\out\\new", root_ + "\\out", true},
      {"first level, the last one", root_ + "\\out", root_ + "\\out", false},
      {"a deeper level", root_ + "\\a\\deep\\new\\newer", root_ + "\\a\\deep", true},
      {"to a directory inside the root", root_ + "\\sibling\\new", root_ + "\\sibling", true},
      {"to a file", root_ + "\\tofile\\new", root_ + "\\tofile", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      fs_->OpenDirectory(root_, c.path, c.create);
      ADD_FAILURE() << "no LinkError";
    } catch (const host::LinkError& error) {
      EXPECT_EQ(error.Link(), c.link);
    }
  }
  EXPECT_EQ(Names(outside_ + "\\dir"), std::vector<std::string>{});
  EXPECT_EQ(Names(root_ + "\\a"), std::vector<std::string>{"deep"});
  EXPECT_EQ(Read(outside_ + "\\file"), "outside");
}

// The root, and a path without one below it, are opened as named: where
// they lead is the caller's choice.
TEST_F(HostLinks, RootOpenedAsNamed) {
  ASSERT_TRUE(CreateDirectoryA((outside_ + "\\dir").c_str(), nullptr));
  if (!PlantLink(outside_ + "\\dir", root_ + "\\out")) return;
  std::string link = root_ + "\\out";
  struct Case {
    const char* what;
    std::string root, path;
  };
  const Case cases[] = {
      {"no root", "", link},
      {"a path not below the root", In("elsewhere"), link},
      {"a root that is a link", link, link + "\\made"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<host::Directory> dir = fs_->OpenDirectory(c.root, c.path, true);
    ASSERT_NE(dir, nullptr);
    EXPECT_EQ(dir->Path(), c.path);
  }
  EXPECT_EQ(Names(outside_ + "\\dir"), std::vector<std::string>{"made"});
}

// Every level stays held while the directory is open: none can be renamed
// or removed to put something else in its place.
TEST_F(HostLinks, LevelsHeldUntilClosed) {
  std::string a = root_ + "\\a", b = a + "\\b";
  std::unique_ptr<host::Directory> dir = fs_->OpenDirectory(root_, b, true);
  ASSERT_NE(dir, nullptr);
  for (const std::string& level : {root_, a, b}) {
    SCOPED_TRACE(level);
    EXPECT_FALSE(MoveFileA(level.c_str(), (level + "-moved").c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  }
  EXPECT_FALSE(RemoveDirectoryA(b.c_str()));
  dir.reset();
  EXPECT_TRUE(MoveFileA(b.c_str(), (b + "-moved").c_str()));
}

// ------------------------------------------------------------- new files

TEST_F(HostLinks, FinalNameThatIsALinkRefused) {
  if (!PlantThreeLinks()) return;
  std::unique_ptr<host::Directory> dir = fs_->OpenDirectory(root_, root_, false);
  ASSERT_NE(dir, nullptr);
  std::vector<std::string> before = Names(root_);
  for (const char* name : {"file-out", "dir-out", "file-in"}) {
    SCOPED_TRACE(name);
    try {
      dir->CreateNew(name);
      ADD_FAILURE() << "no LinkError";
    } catch (const host::LinkError& error) {
      EXPECT_EQ(error.Link(), root_ + "\\" + name);
    }
  }
  EXPECT_EQ(Names(root_), before);  // no temporary file left
  EXPECT_EQ(Read(outside_ + "\\victim.txt"), "outside");
  EXPECT_EQ(Read(root_ + "\\inside.txt"), "inside");
  EXPECT_EQ(Names(outside_ + "\\dir"), std::vector<std::string>{});
}

// Links that lead nowhere, which Wine does not show at all: nothing is made
// where they lead.
TEST_F(HostLinks, LinksToNothing) {
  if (!PlantLink(outside_ + "\\nothing", root_ + "\\nowhere")) return;
  if (!PlantLink(outside_ + "\\nothing-dir", root_ + "\\nowhere-dir")) return;
  try {
    EXPECT_EQ(fs_->OpenDirectory(root_, root_ + "\\nowhere-dir\\new", true), nullptr);
  } catch (const host::LinkError& error) {
    EXPECT_EQ(error.Link(), root_ + "\\nowhere-dir");
  }
  std::unique_ptr<host::Directory> dir = fs_->OpenDirectory(root_, root_, false);
  ASSERT_NE(dir, nullptr);
  try {
    std::unique_ptr<host::NewFile> file = dir->CreateNew("nowhere");
    file->WriteAll("new", 3);
    file->Commit();
    EXPECT_EQ(Read(root_ + "\\nowhere"), "new");  // the link replaced
  } catch (const host::LinkError& error) {
    EXPECT_EQ(error.Link(), root_ + "\\nowhere");
  }
  EXPECT_EQ(Names(outside_), std::vector<std::string>{});
}

// A second name of an outside file, planted where a file is restored: the
// name gets the new file, the outside file keeps its bytes.
TEST_F(HostLinks, SecondHardLinkReplacedNotWritten) {
  std::string victim = outside_ + "\\victim.txt", planted = root_ + "\\victim.txt";
  Write(victim, "old bytes");
  ASSERT_TRUE(CreateHardLinkA(planted.c_str(), victim.c_str(), nullptr)) << host::LastErrorText();
  ASSERT_EQ(fs_->Identity(planted), fs_->Identity(victim));

  std::unique_ptr<host::Directory> dir = fs_->OpenDirectory(root_, root_, false);
  ASSERT_NE(dir, nullptr);
  std::unique_ptr<host::NewFile> file = dir->CreateNew("victim.txt");
  file->WriteAll("new", 3);
  const host::LocalTime stamp{2001, 2, 3, 4, 5, 6};
  ASSERT_TRUE(file->SetModified(stamp));
  file->Commit();
  file.reset();

  EXPECT_EQ(Read(victim), "old bytes");
  EXPECT_EQ(Read(planted), "new");
  EXPECT_NE(fs_->Identity(planted), fs_->Identity(victim));
  // The rename keeps the time set before it.
  std::optional<host::LocalTime> modified = fs_->FileModified(planted);
  ASSERT_TRUE(modified);
  EXPECT_EQ(std::vector<int>(
                {modified->year, modified->month, modified->day, modified->hour, modified->minute, modified->second}),
            std::vector<int>({2001, 2, 3, 4, 5, 6}));
  EXPECT_EQ(Names(root_), std::vector<std::string>{"victim.txt"});
}

// What cannot be replaced is refused before anything is written, with the
// system's reason, and stays as it was.
TEST_F(HostLinks, UnreplaceableNamesRefused) {
  std::string read_only = root_ + "\\read-only.txt", held = root_ + "\\held.txt";
  Write(read_only, "read-only");
  Write(held, "held");
  ASSERT_TRUE(CreateDirectoryA((root_ + "\\dir").c_str(), nullptr));
  ASSERT_TRUE(SetFileAttributesA(read_only.c_str(), FILE_ATTRIBUTE_READONLY));
  // Held by a reader that lets others read only, as an editor or a running program would.
  HANDLE reader = CreateFileA(held.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);

  std::unique_ptr<host::Directory> dir = fs_->OpenDirectory(root_, root_, false);
  ASSERT_NE(dir, nullptr);
  struct Case {
    const char* name;
    std::string reason;
  };
  const Case cases[] = {
      {"read-only.txt", SystemText(ERROR_ACCESS_DENIED)},
      {"held.txt", SystemText(ERROR_SHARING_VIOLATION)},
      {"dir", "it is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      dir->CreateNew(c.name);
      ADD_FAILURE() << "not refused";
    } catch (const host::LinkError& error) {
      ADD_FAILURE() << "refused as a link: " << error.what();
    } catch (const host::IoError& error) {
      EXPECT_EQ(std::string(error.what()), "Cannot open file " + root_ + "\\" + c.name + ": " + c.reason);
    }
  }
  CloseHandle(reader);
  EXPECT_EQ(Names(root_), (std::vector<std::string>{"dir", "held.txt", "read-only.txt"}));
  EXPECT_EQ(Read(read_only), "read-only");
  EXPECT_EQ(Read(held), "held");
  SetFileAttributesA(read_only.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(HostLinks, NamesOtherThanOneFileNameRefused) {
  std::unique_ptr<host::Directory> dir = fs_->OpenDirectory(root_, root_, false);
  ASSERT_NE(dir, nullptr);
  for (const char* name : {"", ".", "..", "a\\b", "a/b", "..\\x", "x:stream", "trailing.", "trailing "}) {
    SCOPED_TRACE(name);
    EXPECT_THROW(dir->CreateNew(name), host::PathError);
  }
  EXPECT_EQ(Names(root_), std::vector<std::string>{});
  EXPECT_EQ(Names(scratch_), (std::vector<std::string>{"outside", "target"}));
}

// Until Commit the file has a name of its own; without Commit, or when the
// rename fails, it goes and the old file stays.
TEST_F(HostLinks, UncommittedFileRemoved) {
  std::string path = root_ + "\\f.txt";
  Write(path, "old");
  std::unique_ptr<host::Directory> dir = fs_->OpenDirectory(root_, root_, false);
  ASSERT_NE(dir, nullptr);
  {
    std::unique_ptr<host::NewFile> file = dir->CreateNew("f.txt");
    file->WriteAll("new", 3);
    std::vector<std::string> names = Names(root_);
    ASSERT_EQ(names.size(), 2u);
    const std::string& temporary = names[0] == "f.txt" ? names[1] : names[0];
    EXPECT_EQ(temporary.size(), 13u) << temporary;
    EXPECT_EQ(temporary.front(), '~') << temporary;
    EXPECT_EQ(temporary.substr(9), ".tmp");
  }
  EXPECT_EQ(Names(root_), std::vector<std::string>{"f.txt"});
  EXPECT_EQ(Read(path), "old");

  // Opened by another after the checks: the rename fails, nothing is left.
  std::unique_ptr<host::NewFile> file = dir->CreateNew("f.txt");
  file->WriteAll("new", 3);
  HANDLE reader = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  EXPECT_THROW(file->Commit(), host::IoError);
  EXPECT_EQ(Names(root_), std::vector<std::string>{"f.txt"});
  file.reset();
  CloseHandle(reader);
  EXPECT_EQ(Read(path), "old");
  EXPECT_EQ(Names(root_), std::vector<std::string>{"f.txt"});
}

// ------------------------------------------------------ existing files

// Held from opening to removal: neither written, renamed, deleted nor
// replaced by another file renamed over its name.
TEST_F(HostLinks, ExistingFileHeldThenRemoved) {
  std::string path = root_ + "\\f.txt", other = root_ + "\\other.txt";
  Write(path, "installed");
  Write(other, "other");
  std::unique_ptr<host::Directory> dir = fs_->OpenDirectory(root_, root_, false);
  ASSERT_NE(dir, nullptr);
  EXPECT_EQ(dir->OpenExisting("missing.txt"), nullptr);

  std::unique_ptr<host::ExistingFile> file = dir->OpenExisting("f.txt");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->Path(), path);
  std::string bytes(9, '\0');
  file->ReadExactly(&bytes[0], bytes.size());
  EXPECT_EQ(bytes, "installed");

  HANDLE writer = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
  if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
  EXPECT_FALSE(MoveFileA(path.c_str(), (root_ + "\\moved.txt").c_str()));
  EXPECT_FALSE(MoveFileExA(other.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_FALSE(DeleteFileA(path.c_str()));

  file->Remove();
  file.reset();
  EXPECT_EQ(Names(root_), std::vector<std::string>{"other.txt"});
  EXPECT_EQ(Read(other), "other");
}

// A Unix link is refused where it is, whatever it leads to, and what it
// leads to stays; a directory is no file.
TEST_F(HostLinks, ExistingNameThatIsNoFileRefused) {
  ASSERT_TRUE(CreateDirectoryA((root_ + "\\dir").c_str(), nullptr));
  if (!PlantThreeLinks()) return;
  std::unique_ptr<host::Directory> dir = fs_->OpenDirectory(root_, root_, false);
  ASSERT_NE(dir, nullptr);
  struct Case {
    const char* name;
    bool link;
  };
  for (const Case& c : {Case{"file-out", true}, Case{"dir-out", true}, Case{"file-in", true}, Case{"dir", false}}) {
    SCOPED_TRACE(c.name);
    try {
      dir->OpenExisting(c.name);
      ADD_FAILURE() << "not refused";
    } catch (const host::LinkError& error) {
      EXPECT_TRUE(c.link) << error.what();
      EXPECT_EQ(error.Link(), root_ + "\\" + c.name);
    } catch (const host::IoError& error) {
      EXPECT_FALSE(c.link) << error.what();
    }
  }
  for (const char* name : {"a\\b", "..", ""}) EXPECT_THROW(dir->OpenExisting(name), host::PathError);
  EXPECT_EQ(Read(outside_ + "\\victim.txt"), "outside");
  EXPECT_EQ(Read(root_ + "\\inside.txt"), "inside");
  EXPECT_EQ(Names(outside_), (std::vector<std::string>{"dir", "victim.txt"}));
}

// A file the user made read-only is not removed, and stays read-only.
TEST_F(HostLinks, ReadOnlyExistingFileKept) {
  std::string path = root_ + "\\read-only.txt";
  Write(path, "read-only");
  ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));
  std::unique_ptr<host::Directory> dir = fs_->OpenDirectory(root_, root_, false);
  ASSERT_NE(dir, nullptr);
  std::unique_ptr<host::ExistingFile> file = dir->OpenExisting("read-only.txt");
  ASSERT_NE(file, nullptr);
  EXPECT_THROW(file->Remove(), host::IoError);
  file.reset();
  EXPECT_EQ(Read(path), "read-only");
  EXPECT_NE(GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
  SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(HostLinks, EmptyDirectoriesRemoved) {
  ASSERT_TRUE(CreateDirectoryA((root_ + "\\empty").c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryA((root_ + "\\full").c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryA((outside_ + "\\empty").c_str(), nullptr));
  Write(root_ + "\\full\\kept.txt", "kept");
  Write(root_ + "\\file", "file");
  if (!PlantLink(outside_ + "\\empty", root_ + "\\link")) return;
  std::unique_ptr<host::Directory> dir = fs_->OpenDirectory(root_, root_, false);
  ASSERT_NE(dir, nullptr);
  struct Case {
    const char* name;
    bool removed;
  };
  const Case cases[] = {{"empty", true}, {"full", false}, {"link", false}, {"file", false}, {"missing", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dir->RemoveEmptyDirectory(c.name), c.removed);
  }
  EXPECT_EQ(Names(root_), (std::vector<std::string>{"file", "full", "link"}));
  EXPECT_EQ(Read(root_ + "\\full\\kept.txt"), "kept");
  EXPECT_EQ(Names(outside_), std::vector<std::string>{"empty"});
}

// ------------------------------------------------------------ identity

// Wine gives each drive letter its own serial number: a file reached on C:
// and on Z: must still be one file.
// ------------------------------------------------------------ names

// Paths are UTF-8: a name of any script is made, listed and found under the
// name given, and is that name on the Unix side too.
TEST_F(HostLinks, NamesBeyondAsciiKeptAsGiven) {
  struct Case {
    std::string directory, file;
  };
  const Case cases[] = {{"\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1", "\xC3\x9C" "bersicht.txt"},  // Ωμέγα, Übersicht.txt
                        {"\xE8\xA1\xA8\xE7\xA4\xBA", "\xE8\xA1\xA8\xE7\xA4\xBA.txt"},                // 表示
                        {"Caf\xC3\xA9 \xE2\x82\xAC", "\xF0\x9F\x8E\xB5 na\xC3\xAFve.txt"}};         // Café €, 🎵 naïve.txt
  for (const Case& c : cases) {
    SCOPED_TRACE(c.directory + "\\" + c.file);
    const std::string directory = root_ + "\\" + c.directory, path = directory + "\\" + c.file;
    std::unique_ptr<host::Directory> dir = fs_->OpenDirectory(root_, directory, true);
    ASSERT_NE(dir, nullptr);
    std::unique_ptr<host::NewFile> file = dir->CreateNew(c.file);
    file->WriteAll("data", 4);
    file->Commit();
    file.reset();
    dir.reset();

    const std::vector<host::DirEntry> entries = fs_->ListDirectory(directory);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, c.file);
    EXPECT_TRUE(fs_->DirectoryExists(directory));
    EXPECT_TRUE(fs_->FileExists(path));
    EXPECT_EQ(fs_->FileSize(path), 4);
    const std::optional<host::FileIdentity> identity = fs_->Identity(path);
    ASSERT_TRUE(identity.has_value());
    EXPECT_EQ(host::FullPath(path), path);

    const std::string unix_root = UnixPath(root_);
    if (unix_root.empty()) continue;  // not Wine
    EXPECT_EQ(UnixPath(path), unix_root + "/" + c.directory + "/" + c.file);
    const std::optional<std::string> on_z = wine_unix::ThroughDriveZ(path);
    ASSERT_TRUE(on_z.has_value());
    EXPECT_EQ(fs_->Identity(*on_z), identity);
  }
  // What a Unix program finds there: the names, as UTF-8 bytes.
  const std::string unix_root = UnixPath(root_);
  if (unix_root.empty()) GTEST_SKIP() << "no Unix side here (not Wine)";
  ASSERT_TRUE(RunUnixScript("cd \"$1\" && find . -type f | LC_ALL=C sort >\"$2\"", {unix_root, UnixPath(In("found"))}));
  std::string expected;
  std::vector<std::string> lines;
  for (const Case& c : cases) lines.push_back("./" + c.directory + "/" + c.file);
  std::sort(lines.begin(), lines.end());
  for (const std::string& line : lines) expected += line + "\n";
  EXPECT_EQ(Read(In("found")), expected);
}

TEST_F(HostLinks, IdentityAcrossDriveLetters) {
  std::string prefix = PrefixOnZ();
  if (prefix.empty() || scratch_.rfind("C:\\", 0) != 0) GTEST_SKIP() << "no Wine prefix on C: here";
  ASSERT_TRUE(CreateDirectoryA((outside_ + "\\dir").c_str(), nullptr));
  Write(outside_ + "\\dir\\o.txt", "o");
  if (!PlantLink(outside_ + "\\dir", root_ + "\\out")) return;
  std::string file = root_ + "\\file.txt", other = root_ + "\\other.txt";
  Write(file, "file");
  Write(other, "other");
  std::string on_z = prefix + "\\drive_c" + file.substr(2);
  ASSERT_EQ(Read(on_z), "file") << on_z;

  // Outside drive_c, so that Wine places it on Z: only, with a second name on C:.
  struct Away {
    std::string dir, file, second;
    ~Away() {
      DeleteFileA(second.c_str());
      DeleteFileA(file.c_str());
      RemoveDirectoryA(dir.c_str());
    }
  } away;
  away.dir = prefix + "\\host_links_" + std::to_string(GetCurrentProcessId());
  away.file = away.dir + "\\away.txt";
  away.second = root_ + "\\second.txt";
  ASSERT_TRUE(CreateDirectoryA(away.dir.c_str(), nullptr)) << away.dir;
  Write(away.file, "away");
  ASSERT_TRUE(CreateHardLinkA(away.second.c_str(), away.file.c_str(), nullptr)) << host::LastErrorText();

  struct Case {
    const char* what;
    std::string a, b;
    bool same;
  };
  const Case cases[] = {
      {"the same name on C: and on Z:", file, on_z, true},
      {"a second name on C: of a file on Z:", away.second, away.file, true},
      {"through a Unix link on C:", root_ + "\\out\\o.txt", outside_ + "\\dir\\o.txt", true},
      {"two files", file, other, false},
      {"two files, one on Z:", on_z, other, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<host::FileIdentity> a = fs_->Identity(c.a), b = fs_->Identity(c.b);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a == *b, c.same) << a->device << ":" << a->file << " " << b->device << ":" << b->file;
  }
}

}  // namespace
