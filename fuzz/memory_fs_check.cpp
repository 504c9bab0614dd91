// The memory file system against the POSIX host: the same tree of files,
// directories, links (to directories, to files, dangling, in a loop,
// absolute, climbing back), a FIFO and a hard link, built in a scratch
// directory and in memory at the same path; then the same table of
// questions and changes to both, every answer and error message written
// down, and the two trees compared after each change. Prints the first
// difference and fails; the fuzz targets are only as good as this match.
//
// Usage: memory_fs_check (no arguments). Runs in TZ=UTC.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "fuzz/memory_fs.h"
#include "platform/host_fs.h"

namespace {

namespace fs = std::filesystem;

// What one side answered, line by line.
class Record {
 public:
  explicit Record(host::FileSystem& files) : FFiles(files) {}

  void Line(const std::string& text) { FLines.push_back(text); }
  const std::vector<std::string>& Lines() const { return FLines; }
  host::FileSystem& Files() { return FFiles; }

  // The same label on both sides for the same pattern of identities.
  std::string Label(const std::optional<host::FileIdentity>& id) {
    if (!id) return "none";
    auto found = std::find(FSeen.begin(), FSeen.end(), *id);
    if (found == FSeen.end()) found = FSeen.insert(FSeen.end(), *id);
    return "#" + std::to_string(found - FSeen.begin());
  }

  // Runs what, writing down the message of an IoError it throws.
  void Try(const std::string& name, const std::function<std::string()>& what) {
    try {
      Line(name + " -> " + what());
    } catch (const host::PathError& error) {
      Line(name + " -> PathError: " + error.what());
    } catch (const host::IoError& error) {
      Line(name + " -> IoError: " + error.what());
    }
  }

 private:
  host::FileSystem& FFiles;
  std::vector<std::string> FLines;
  std::vector<host::FileIdentity> FSeen;
};

std::string Bool(bool value) { return value ? "true" : "false"; }

const char* KindText(host::FileKind kind) {
  switch (kind) {
    case host::FileKind::None: return "none";
    case host::FileKind::File: return "file";
    case host::FileKind::Directory: return "directory";
    case host::FileKind::Other: return "other";
  }
  return "?";
}

// Every question the host interface answers without changing anything.
void Ask(Record& record, const std::string& path) {
  host::FileSystem& files = record.Files();
  record.Try("FileExists " + path, [&] { return Bool(files.FileExists(path)); });
  record.Try("DirectoryExists " + path, [&] { return Bool(files.DirectoryExists(path)); });
  record.Try("FileSize " + path, [&] { return std::to_string(files.FileSize(path)); });
  record.Try("FileModified " + path, [&] { return Bool(files.FileModified(path).has_value()); });
  record.Try("Kind " + path, [&] { return std::string(KindText(files.Kind(path))); });
  record.Try("Identity " + path, [&] { return record.Label(files.Identity(path)); });
  record.Try("ListDirectory " + path, [&] {
    std::vector<host::DirEntry> entries = files.ListDirectory(path);
    std::sort(entries.begin(), entries.end(),
              [](const host::DirEntry& a, const host::DirEntry& b) { return a.name < b.name; });
    std::string text;
    for (const host::DirEntry& entry : entries) text += entry.name + (entry.is_directory ? "/ " : " ");
    return text;
  });
  record.Try("Open(Read) " + path, [&] {
    std::unique_ptr<host::FileStream> file = files.Open(path, host::OpenMode::Read);
    std::string bytes(static_cast<std::size_t>(file->Size()), '\0');
    file->ReadExactly(bytes.data(), bytes.size());
    return file->Path() + " holds '" + bytes + "'";
  });
}

// The tree below base as the POSIX host sees it, links not followed.
void DescribeNative(const std::string& path, std::vector<std::string>& out) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return;
  if (S_ISLNK(st.st_mode)) {
    out.push_back(path + " link " + fs::read_symlink(path).string());
  } else if (S_ISDIR(st.st_mode)) {
    out.push_back(path + " directory");
    std::vector<std::string> names;
    for (const fs::directory_entry& item : fs::directory_iterator(path)) names.push_back(item.path().filename());
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) DescribeNative(path + "/" + name, out);
  } else if (S_ISREG(st.st_mode)) {
    std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
    int fd = ::open(path.c_str(), O_RDONLY);
    if (fd >= 0) {
      if (::read(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) bytes = "?";
      ::close(fd);
    }
    out.push_back(path + " file '" + bytes + "'");
  } else {
    out.push_back(path + " fifo");
  }
}

std::vector<std::string> DescribeMemory(memfs::MemoryFileSystem& files, const std::string& base) {
  std::vector<std::string> out;
  files.Walk(base, [&](const std::string& path, const memfs::NodeView& view) {
    switch (view.kind) {
      case memfs::NodeKind::Link: out.push_back(path + " link " + view.bytes); break;
      case memfs::NodeKind::Directory: out.push_back(path + " directory"); break;
      case memfs::NodeKind::File: out.push_back(path + " file '" + view.bytes + "'"); break;
      case memfs::NodeKind::Fifo: out.push_back(path + " fifo"); break;
    }
    return true;
  });
  return out;
}

int g_differences = 0;

void Compare(const std::string& what, const std::vector<std::string>& native, const std::vector<std::string>& memory) {
  for (std::size_t i = 0; i < std::max(native.size(), memory.size()); ++i) {
    std::string a = i < native.size() ? native[i] : "(nothing)";
    std::string b = i < memory.size() ? memory[i] : "(nothing)";
    if (a == b) continue;
    std::fprintf(stderr, "memory_fs_check: %s differs at line %zu:\n  POSIX host: %s\n  memory:     %s\n", what.c_str(),
                 i + 1, a.c_str(), b.c_str());
    ++g_differences;
    return;
  }
}

void Must(bool done, const std::string& what) {
  if (!done) {
    std::fprintf(stderr, "memory_fs_check: cannot %s\n", what.c_str());
    std::exit(2);
  }
}

}  // namespace

int main() {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  std::string pattern = (fs::temp_directory_path() / "memory_fs_check_XXXXXX").string();
  Must(::mkdtemp(pattern.data()) != nullptr, "make a scratch directory");
  const std::string base = pattern;
  const std::string a = base + "/a";

  // The same tree on both sides.
  std::unique_ptr<host::FileSystem> native = host::MakeNativeFileSystem();
  memfs::MemoryFileSystem memory;
  Must(::mkdir(a.c_str(), 0777) == 0 && ::mkdir((a + "/b").c_str(), 0777) == 0, "make directories");
  {
    std::unique_ptr<host::FileStream> file = native->Open(a + "/f.txt", host::OpenMode::Create);
    file->WriteAll("data", 4);
  }
  Must(::symlink("b", (a + "/dl").c_str()) == 0 && ::symlink("f.txt", (a + "/fl").c_str()) == 0 &&
           ::symlink("nowhere", (a + "/dangling").c_str()) == 0 && ::symlink("../a", (a + "/up").c_str()) == 0 &&
           ::symlink("loop2", (a + "/loop1").c_str()) == 0 && ::symlink("loop1", (a + "/loop2").c_str()) == 0 &&
           ::symlink(a.c_str(), (base + "/abs").c_str()) == 0 &&
           ::mkfifo((a + "/p").c_str(), 0666) == 0 && ::link((a + "/f.txt").c_str(), (a + "/h.txt").c_str()) == 0,
       "make links, a FIFO and a hard link");
  memory.AddDirectories(a + "/b");
  memory.AddFile(a + "/f.txt", "data", {2024, 1, 1, 0, 0, 0});
  memory.AddLink(a + "/dl", "b");
  memory.AddLink(a + "/fl", "f.txt");
  memory.AddLink(a + "/dangling", "nowhere");
  memory.AddLink(a + "/up", "../a");
  memory.AddLink(a + "/loop1", "loop2");
  memory.AddLink(a + "/loop2", "loop1");
  memory.AddLink(base + "/abs", a);
  memory.AddFifo(a + "/p");
  memory.AddHardLink(a + "/h.txt", a + "/f.txt");

  Record left(*native), right(memory);
  auto both = [&](const std::function<void(Record&)>& step) {
    step(left);
    step(right);
  };
  auto compare_trees = [&](const std::string& after) {
    std::vector<std::string> tree;
    DescribeNative(base, tree);
    Compare("the tree after " + after, tree, DescribeMemory(memory, base));
  };
  compare_trees("building it");

  const std::vector<std::string> paths = {
      base, a, a + "/", a + "//b", a + "/f.txt", a + "/f.txt/", a + "\\f.txt", base + "\\a\\b\\", a + "/dl",
      a + "/dl/", a + "/dl/..", a + "/dl/../f.txt", a + "/dl/./../h.txt", a + "/up/up/f.txt", a + "/fl", a + "/fl/",
      a + "/dangling", a + "/dangling/", a + "/loop1", a + "/loop1/x", a + "/p", a + "/h.txt", base + "/abs/b",
      base + "/abs/../abs/fl", a + "/nothing", a + "/nothing/x", a + "/f.txt/x", a + "/./f.txt", a + "/b/../../a/fl",
      std::string(), "C:\\x.txt", a + std::string("/f.txt\0x", 8)};
  for (const std::string& path : paths) both([&](Record& r) { Ask(r, path); });
  // LinkBelow from several roots, the host's drive root left out.
  for (const std::string& root : {base, a, a + "/", base + "/abs", std::string("/")})
    for (const std::string& path : {a + "/dl/x.txt", a + "\\fl", a + "/b/c/d", a + "/up/b", base + "/abs/b",
                                    a + "/nothing/x", a + "/dangling", a, base + "/other/a/dl"})
      both([&](Record& r) {
        r.Try("LinkBelow " + root + " " + path, [&] { return r.Files().LinkBelow(root, path).value_or("none"); });
      });
  Compare("the answers", left.Lines(), right.Lines());

  // Changes, one at a time, each followed by a look at the whole tree.
  struct Change {
    std::string what;
    std::function<std::string(host::FileSystem&)> make;
  };
  const std::vector<Change> changes = {
      {"MakeDirectory a/new", [&](host::FileSystem& f) { return Bool(f.MakeDirectory(a + "/new")); }},
      {"MakeDirectory a/new again", [&](host::FileSystem& f) { return Bool(f.MakeDirectory(a + "\\new")); }},
      {"MakeDirectory a/dangling/", [&](host::FileSystem& f) { return Bool(f.MakeDirectory(a + "/dangling/")); }},
      {"MakeDirectory a/dl/inside", [&](host::FileSystem& f) { return Bool(f.MakeDirectory(a + "/dl/inside")); }},
      {"MakeDirectory a/f.txt/x", [&](host::FileSystem& f) { return Bool(f.MakeDirectory(a + "/f.txt/x")); }},
      {"MakeDirectory a/nothing/x", [&](host::FileSystem& f) { return Bool(f.MakeDirectory(a + "/nothing/x")); }},
      {"ForceDirectories a\\dl\\x\\y", [&](host::FileSystem& f) {
         f.ForceDirectories(a + "\\dl\\x\\y");
         return std::string("done");
       }},
      {"ForceDirectories a/fl/z/w", [&](host::FileSystem& f) {
         f.ForceDirectories(a + "/fl/z/w");
         return std::string("done");
       }},
      {"ForceDirectories a/up/q/", [&](host::FileSystem& f) {
         f.ForceDirectories(a + "/up/q/");
         return std::string("done");
       }},
      {"ForceDirectories empty", [&](host::FileSystem& f) {
         f.ForceDirectories("");
         return std::string("done");
       }},
      {"Create through a dangling link", [&](host::FileSystem& f) {
         f.Open(a + "/dangling", host::OpenMode::Create)->WriteAll("made", 4);
         return std::string("done");
       }},
      {"Create through a file link", [&](host::FileSystem& f) {
         std::unique_ptr<host::FileStream> file = f.Open(a + "\\fl", host::OpenMode::Create);
         return std::to_string(file->Size());
       }},
      {"Create a/new.txt/", [&](host::FileSystem& f) {
         f.Open(a + "/new.txt/", host::OpenMode::Create);
         return std::string("done");
       }},
      {"Create a FIFO", [&](host::FileSystem& f) {
         f.Open(a + "/p", host::OpenMode::Create);
         return std::string("done");
       }},
      {"Write a directory", [&](host::FileSystem& f) {
         f.Open(a + "/dl", host::OpenMode::Write);
         return std::string("done");
       }},
      {"Write a missing file", [&](host::FileSystem& f) {
         f.Open(a + "/missing", host::OpenMode::Write);
         return std::string("done");
       }},
      {"Create in a missing directory", [&](host::FileSystem& f) {
         f.Open(a + "/missing/x", host::OpenMode::Create);
         return std::string("done");
       }},
      {"Create through a loop", [&](host::FileSystem& f) {
         f.Open(a + "/loop1", host::OpenMode::Create);
         return std::string("done");
       }},
      {"Write, seek past the end, write", [&](host::FileSystem& f) {
         std::unique_ptr<host::FileStream> file = f.Open(a + "/s.txt", host::OpenMode::Create);
         file->WriteAll("hello", 5);
         file->Seek(8);
         file->WriteAll("!", 1);
         std::string text = std::to_string(file->Position()) + " " + std::to_string(file->Size());
         file->Seek(1);
         char got[4] = {};
         text += " read " + std::to_string(file->Read(got, 3)) + " '" + std::string(got, 3) + "'";
         file->Seek(20);
         text += " past the end " + std::to_string(file->Read(got, 3));
         return text;
       }},
      {"Seek before the start", [&](host::FileSystem& f) {
         f.Open(a + "/s.txt", host::OpenMode::Read)->Seek(-1);
         return std::string("done");
       }},
      {"Write a file opened for reading", [&](host::FileSystem& f) {
         f.Open(a + "/s.txt", host::OpenMode::Read)->WriteAll("x", 1);
         return std::string("done");
       }},
      {"Read a file opened for writing", [&](host::FileSystem& f) {
         char c;
         f.Open(a + "/s.txt", host::OpenMode::Write)->ReadExactly(&c, 1);
         return std::string("done");
       }},
      {"Write in the middle", [&](host::FileSystem& f) {
         std::unique_ptr<host::FileStream> file = f.Open(a + "/h.txt", host::OpenMode::Write);
         file->Seek(1);
         file->WriteAll("XY", 2);
         return std::to_string(file->Size());
       }},
      {"Date a file", [&](host::FileSystem& f) {
         bool dated = f.Open(a + "/fl", host::OpenMode::Read)->SetModified({2003, 4, 5, 6, 7, 8});
         std::optional<host::LocalTime> t = f.FileModified(a + "/h.txt");
         return Bool(dated) + (t ? " " + std::to_string(t->year) + "-" + std::to_string(t->month) + "-" +
                                       std::to_string(t->day) + " " + std::to_string(t->hour) + ":" +
                                       std::to_string(t->minute) + ":" + std::to_string(t->second)
                                 : std::string(" none"));
       }},
      {"Read a file after its last name is gone", [&](host::FileSystem& f) {
         std::unique_ptr<host::FileStream> file = f.Open(a + "/s.txt", host::OpenMode::Read);
         bool removed = f.RemoveFile(a + "/s.txt");
         std::string bytes(static_cast<std::size_t>(file->Size()), '\0');
         file->ReadExactly(bytes.data(), bytes.size());
         return Bool(removed) + " " + std::to_string(bytes.size()) + " " + Bool(f.FileExists(a + "/s.txt"));
       }},
      {"Remove a file link", [&](host::FileSystem& f) { return Bool(f.RemoveFile(a + "/fl")); }},
      {"Remove a directory link", [&](host::FileSystem& f) { return Bool(f.RemoveFile(a + "\\dl")); }},
      {"Remove a directory", [&](host::FileSystem& f) { return Bool(f.RemoveFile(a + "/b")); }},
      {"Remove with a slash after", [&](host::FileSystem& f) { return Bool(f.RemoveFile(a + "/h.txt/")); }},
      {"Remove through a link", [&](host::FileSystem& f) { return Bool(f.RemoveFile(base + "/abs/h.txt")); }},
      {"Remove nothing", [&](host::FileSystem& f) { return Bool(f.RemoveFile(a + "/nothing")); }},
      {"Remove a FIFO", [&](host::FileSystem& f) { return Bool(f.RemoveFile(a + "/p")); }},
  };
  for (const Change& change : changes) {
    left.Try(change.what, [&] { return change.make(*native); });
    right.Try(change.what, [&] { return change.make(memory); });
    Compare(change.what, {left.Lines().back()}, {right.Lines().back()});
    compare_trees(change.what);
  }

  std::error_code ignored;
  fs::remove_all(base, ignored);
  if (g_differences != 0) return 1;
  std::printf("memory_fs_check: the memory file system answered %zu questions and changes as the POSIX host did\n",
              left.Lines().size());
  return 0;
}
