// The POSIX host's held directories, as an uninstaller uses them: existing
// files opened without following links and removed only while their name
// still leads to the file that was read; empty directories removed, links
// and what they lead to never touched.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "platform/host_fs.h"

namespace {

namespace fs = std::filesystem;

void Write(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  ASSERT_TRUE(out.good()) << path;
}

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A scratch folder with "target" (the directory held) and "outside" (where
// links lead) in it.
class HostRemove : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_ = fs::temp_directory_path() / ("host_remove_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(scratch_);
    root_ = scratch_ / "target";
    outside_ = scratch_ / "outside";
    fs::create_directories(root_);
    fs::create_directories(outside_);
    dir_ = fs_->OpenDirectory(root_.string(), root_.string(), false);
    ASSERT_NE(dir_, nullptr);
  }
  void TearDown() override {
    dir_.reset();
    std::error_code ignored;
    fs::remove_all(scratch_, ignored);
  }

  std::unique_ptr<host::FileSystem> fs_ = host::MakeNativeFileSystem();
  fs::path scratch_, root_, outside_;
  std::unique_ptr<host::Directory> dir_;
};

// A "." or ".." level below the root would leave the walk's own path:
// refused, and nothing is made on the way, inside or outside.
TEST_F(HostRemove, DotLevelsBelowTheRootAreRefused) {
  for (const std::string below : {"..", "../outside/made", "sub/../../outside/made", "./sub", "sub/./made"}) {
    SCOPED_TRACE(below);
    EXPECT_THROW(fs_->OpenDirectory(root_.string(), root_.string() + "/" + below, true), host::LinkError);
    EXPECT_TRUE(fs::is_empty(root_));
    EXPECT_TRUE(fs::is_empty(outside_));
  }
}

TEST_F(HostRemove, FileReadThenRemoved) {
  Write(root_ / "f.txt", "installed");
  Write(root_ / "other.txt", "other");
  std::unique_ptr<host::ExistingFile> file = dir_->OpenExisting("f.txt");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->Path(), (root_ / "f.txt").string());
  EXPECT_EQ(file->Size(), 9);
  std::string bytes(9, '\0');
  file->ReadExactly(&bytes[0], bytes.size());
  EXPECT_EQ(bytes, "installed");
  file->Remove();
  EXPECT_FALSE(fs::exists(root_ / "f.txt"));
  EXPECT_EQ(Read(root_ / "other.txt"), "other");

  EXPECT_EQ(dir_->OpenExisting("f.txt"), nullptr);  // nothing there any more
}

// Whatever is not a regular file of this directory is refused as it is,
// without waiting on a FIFO, and nothing it leads to is touched.
TEST_F(HostRemove, NamesThatAreNoFileOfTheDirectoryRefused) {
  Write(outside_ / "victim.txt", "outside");
  fs::create_directory(root_ / "dir");
  fs::create_directory(root_ / "sub");
  Write(root_ / "sub" / "f.txt", "below");
  fs::create_symlink(outside_ / "victim.txt", root_ / "file-link");
  fs::create_directory_symlink(outside_, root_ / "dir-link");
  fs::create_symlink(outside_ / "nothing", root_ / "dangling");
  ASSERT_EQ(::mkfifo((root_ / "fifo").c_str(), 0600), 0);
  enum Refusal { kLink, kNotAFile, kName };
  struct Case {
    const char* name;
    Refusal refusal;
  };
  const Case cases[] = {
      {"file-link", kLink}, {"dir-link", kLink}, {"dangling", kLink}, {"dir", kNotAFile},
      {"fifo", kNotAFile},  {"sub/f.txt", kName}, {"..", kName},       {"", kName},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      dir_->OpenExisting(c.name);
      ADD_FAILURE() << "not refused";
    } catch (const host::LinkError& error) {
      EXPECT_EQ(c.refusal, kLink) << error.what();
      EXPECT_EQ(error.Link(), (root_ / c.name).string());
    } catch (const host::PathError& error) {
      EXPECT_EQ(c.refusal, kName) << error.what();
    } catch (const host::IoError& error) {
      EXPECT_EQ(c.refusal, kNotAFile) << error.what();
    }
  }
  EXPECT_EQ(Read(outside_ / "victim.txt"), "outside");
  EXPECT_EQ(Read(root_ / "sub" / "f.txt"), "below");
  EXPECT_TRUE(fs::is_symlink(root_ / "file-link"));
  EXPECT_EQ(dir_->OpenExisting("missing"), nullptr);
}

// The name led elsewhere by the time of Remove: the file now there stays,
// and so does the one that was read.
TEST_F(HostRemove, NameTakenSinceOpeningNotRemoved) {
  struct Case {
    const char* what;
    const char* other;  // renamed over f.txt; none: f.txt renamed away
  };
  const Case cases[] = {{"another file renamed over it", "other.txt"}, {"renamed away", nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Write(root_ / "f.txt", "installed");
    std::unique_ptr<host::ExistingFile> file = dir_->OpenExisting("f.txt");
    ASSERT_NE(file, nullptr);
    if (c.other != nullptr) {
      Write(root_ / c.other, "the user's");
      fs::rename(root_ / c.other, root_ / "f.txt");
    } else {
      fs::rename(root_ / "f.txt", root_ / "moved.txt");
    }
    EXPECT_THROW(file->Remove(), host::IoError);
    if (c.other != nullptr) {
      EXPECT_EQ(Read(root_ / "f.txt"), "the user's");
    } else {
      EXPECT_EQ(Read(root_ / "moved.txt"), "installed");
    }
    fs::remove(root_ / "f.txt");
    fs::remove(root_ / "moved.txt");
  }
}

TEST_F(HostRemove, EmptyDirectoriesRemoved) {
  fs::create_directory(root_ / "empty");
  fs::create_directory(root_ / "full");
  Write(root_ / "full" / "kept.txt", "kept");
  Write(root_ / "file", "file");
  fs::create_directory(outside_ / "empty");
  fs::create_directory_symlink(outside_ / "empty", root_ / "link");
  struct Case {
    const char* name;
    bool removed;
  };
  const Case cases[] = {{"empty", true}, {"full", false}, {"link", false},
                        {"file", false}, {"missing", false}, {"..", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dir_->RemoveEmptyDirectory(c.name), c.removed);
  }
  EXPECT_FALSE(fs::exists(root_ / "empty"));
  EXPECT_EQ(Read(root_ / "full" / "kept.txt"), "kept");
  EXPECT_EQ(Read(root_ / "file"), "file");
  EXPECT_TRUE(fs::is_symlink(root_ / "link"));
  EXPECT_TRUE(fs::is_directory(outside_ / "empty"));
}

}  // namespace
