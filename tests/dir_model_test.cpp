// What the directory list shows and the paths its entries stand for.
#include <gtest/gtest.h>

#include "ui/dir_model.h"

using ui::BuildDirList;
using ui::DirEntryKind;
using ui::DirItemPath;

// A root comes back without its trailing backslash, for a drive and for a share alike. A share's
// root takes in both server and share name, and a path with neither gives an empty string.
TEST(DirModel, DriveRoots) {
  struct Case {
    const char *dir, *root;
  } cases[] = {
      {"C:\\a\\b", "C:"}, {"C:\\", "C:"}, {"\\\\server\\share\\dir", "\\\\server\\share"},
      {"\\\\server\\share", "\\\\server\\share"}, {"relative", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ui::DriveRoot(c.dir), c.root) << c.dir;
}

TEST(DirModel, EntriesAndPathsOfEveryKind) {
  // The names go in unsorted and are expected back in order regardless of case: a plain byte sort
  // would put Beta2 before beta.
  auto entries = BuildDirList("C:\\Program Files\\App", {"zeta", "Alpha", "beta", "Beta2"});
  struct Row {
    DirEntryKind kind;
    const char *text, *path;
    int depth;
  } rows[] = {
      {DirEntryKind::Root, "C:\\", "C:\\", 0},
      {DirEntryKind::Level, "Program Files", "C:\\Program Files", 1},
      {DirEntryKind::Opened, "App", "C:\\Program Files\\App", 2},
      {DirEntryKind::Sub, "Alpha", "C:\\Program Files\\App\\Alpha", 3},
      {DirEntryKind::Sub, "beta", "C:\\Program Files\\App\\beta", 3},
      {DirEntryKind::Sub, "Beta2", "C:\\Program Files\\App\\Beta2", 3},
      {DirEntryKind::Sub, "zeta", "C:\\Program Files\\App\\zeta", 3},
  };
  // Must stop the test on a mismatch, since the loop indexes rows by the position in entries.
  ASSERT_EQ(entries.size(), std::size(rows));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].kind, rows[i].kind) << i;
    EXPECT_EQ(entries[i].text, rows[i].text) << i;
    EXPECT_EQ(DirItemPath(entries, static_cast<int>(i)), rows[i].path) << i;
    EXPECT_EQ(entries[i].depth, rows[i].depth) << i;
  }
  // An index just past the end or below zero gives an empty path.
  EXPECT_EQ(DirItemPath(entries, static_cast<int>(entries.size())), "");
  EXPECT_EQ(DirItemPath(entries, -1), "");
}

TEST(DirModel, RootOpenedKeepsItsBackslash) {
  auto entries = BuildDirList("D:\\", {"Games"});
  ASSERT_EQ(entries.size(), 2u);
  // With a root opened, one entry is both root and opened directory, and its kind is Opened, so
  // the subdirectories start at index 1.
  EXPECT_EQ(entries[0].kind, DirEntryKind::Opened);
  EXPECT_EQ(DirItemPath(entries, 0), "D:\\");
  EXPECT_EQ(DirItemPath(entries, 1), "D:\\Games");
}

TEST(DirModel, NetworkPaths) {
  auto entries = BuildDirList("\\\\server\\share\\apps\\tools", {"bin"});
  // Server and share form a single root entry, followed by apps, tools and bin.
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(DirItemPath(entries, 0), "\\\\server\\share\\");
  EXPECT_EQ(DirItemPath(entries, 1), "\\\\server\\share\\apps");
  EXPECT_EQ(DirItemPath(entries, 2), "\\\\server\\share\\apps\\tools");
  EXPECT_EQ(DirItemPath(entries, 3), "\\\\server\\share\\apps\\tools\\bin");

  // The trailing backslash must not add an empty level between the share and x.
  auto share = BuildDirList("\\\\server\\share\\", {"x"});
  ASSERT_EQ(share.size(), 2u);
  EXPECT_EQ(DirItemPath(share, 0), "\\\\server\\share\\");
  EXPECT_EQ(DirItemPath(share, 1), "\\\\server\\share\\x");
}
