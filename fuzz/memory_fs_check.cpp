// The memory file system against the POSIX host: the same tree of files,
// directories, links (to directories, to files, dangling, in a loop,
// absolute, climbing back), a FIFO and a hard link, built in a scratch
// directory and in memory at the same path; then the same table of
// questions and changes to both, every answer and error message written
// down, and the two trees compared after each change. Then directories
// opened without following links and new files made, committed and
// dropped there, on a tree of their own and below a drive root: links,
// FIFOs, directories and hard links at the final name or on the way,
// names moved under a held directory. Prints the first difference and
// fails; the fuzz targets are only as good as this match.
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
  // Keeps a reference, so the file system must outlive the record.
  explicit Record(host::FileSystem& files) : FFiles(files) {}

  // Try adds one line here for each call, which is why callers can take Lines().back() as the
  // answer to the question just asked.
  void Line(const std::string& text) { FLines.push_back(text); }
  const std::vector<std::string>& Lines() const { return FLines; }
  host::FileSystem& Files() { return FFiles; }

  // The same label on both sides for the same pattern of identities.
  std::string Label(const std::optional<host::FileIdentity>& id) {
    // The raw identities of the two sides have nothing in common, so each is replaced by its place
    // in the order of first sight: the first identity met is "#0", the next new one "#1", and a
    // repeat gets its old number. The labels match across sides as long as both are asked the same
    // questions in the same order.
    if (!id) return "none";
    auto found = std::find(FSeen.begin(), FSeen.end(), *id);
    // insert returns an iterator to the new element, so the subtraction below stays right even
    // when the vector has moved its storage.
    if (found == FSeen.end()) found = FSeen.insert(FSeen.end(), *id);
    return "#" + std::to_string(found - FSeen.begin());
  }

  // Runs what, writing down the message of an IoError it throws.
  void Try(const std::string& name, const std::function<std::string()>& what) {
    // An IoError becomes the text of the line, so a failing question still counts as an answer and
    // the questions after it are still asked.
    Line(name + " -> " + Outcome(what));
  }

  // What gave: its result, or the kind and text of the IoError it threw
  // (for a LinkError, the link it names too); failed says which.
  static std::string Outcome(const std::function<std::string()>& what, bool* failed = nullptr) {
    // Set before the call and cleared once what has returned, so leaving by any of the handlers
    // below reports a failure. The pointer may be null when the caller needs the text alone.
    if (failed != nullptr) *failed = true;
    try {
      std::string result = what();
      if (failed != nullptr) *failed = false;
      return result;
    } catch (const host::PathError& error) {
      // The two narrower kinds are caught before IoError, since handlers are tried in order and a
      // handler for the general kind placed first would take them too and lose their prefix. An
      // exception of another type is not caught here or in main and ends the run.
      return std::string("PathError: ") + error.what();
    } catch (const host::LinkError& error) {
      return "LinkError at " + error.Link() + ": " + error.what();
    } catch (const host::IoError& error) {
      return std::string("IoError: ") + error.what();
    }
  }

 private:
  host::FileSystem& FFiles;
  std::vector<std::string> FLines;
  // Grows over the whole life of the record, so a label means the same file in early and late
  // lines.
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
  // Reached when the value is none of the enumerators. The switch has no default, which lets a
  // compiler warn when a kind is added and not named here.
  return "?";
}

// Every question the host interface answers without changing anything.
void Ask(Record& record, const std::string& path) {
  // Each question is a Try of its own, so eight lines are written for a path even when some of
  // them fail. The path is part of the label, which makes a reported difference readable on its
  // own.
  host::FileSystem& files = record.Files();
  record.Try("FileExists " + path, [&] { return Bool(files.FileExists(path)); });
  record.Try("DirectoryExists " + path, [&] { return Bool(files.DirectoryExists(path)); });
  record.Try("FileSize " + path, [&] { return std::to_string(files.FileSize(path)); });
  // Asks whether there is a time, not which: the memory files carry a fixed date while the host's
  // carry the moment they were made, so the values could not match.
  record.Try("FileModified " + path, [&] { return Bool(files.FileModified(path).has_value()); });
  record.Try("Kind " + path, [&] { return std::string(KindText(files.Kind(path))); });
  // Goes through Label, so two paths that reach one file show the same number on a side, and the
  // comparison checks that both sides agree on which paths coincide.
  record.Try("Identity " + path, [&] { return record.Label(files.Identity(path)); });
  record.Try("ListDirectory " + path, [&] {
    std::vector<host::DirEntry> entries = files.ListDirectory(path);
    // The order in which a directory gives its entries is not defined on the host, so both lists
    // are sorted by name before they become text.
    std::sort(entries.begin(), entries.end(),
              [](const host::DirEntry& a, const host::DirEntry& b) { return a.name < b.name; });
    std::string text;
    // The slash marks what the entry itself claims to be. For a link this shows whether the side
    // reports it as a directory, which the names alone would not.
    for (const host::DirEntry& entry : entries) text += entry.name + (entry.is_directory ? "/ " : " ");
    return text;
  });
  record.Try("Open(Read) " + path, [&] {
    std::unique_ptr<host::FileStream> file = files.Open(path, host::OpenMode::Read);
    // The buffer takes the size the stream reports and must then be filled completely, so a size
    // that promises more than can be read shows up as an error in the answer.
    std::string bytes(static_cast<std::size_t>(file->Size()), '\0');
    file->ReadExactly(bytes.data(), bytes.size());
    // The path the stream reports is compared too, which catches a side that rewrites the name it
    // was given.
    return file->Path() + " holds '" + bytes + "'";
  });
}

// The text with every temporary name of a new file ("~", eight hex digits,
// ".tmp") as "~*.tmp": the POSIX host draws them at random.
std::string HideTemporaries(std::string text) {
  static const std::string kHex = "0123456789abcdef";
  // The search goes on from at + 1 after a skip and after a replacement alike. The "~" of an
  // inserted "~*.tmp" is therefore not looked at again, and several names in one text are all
  // handled.
  for (std::size_t at = text.find('~'); at != std::string::npos; at = text.find('~', at + 1)) {
    // A temporary name is 1 + 8 + 4 = 13 characters, with ".tmp" starting 9 after the "~". The
    // length test comes first because compare throws when its start lies beyond the end of the
    // text.
    if (text.size() - at < 13 || text.compare(at + 9, 4, ".tmp") != 0) continue;
    bool hex = true;
    // Lower case digits alone count, so "~0123abcd.tmp" is hidden and "~0123ABCD.tmp" stays as it
    // is and would show as a difference.
    for (std::size_t i = at + 1; i < at + 9; ++i) hex = hex && kHex.find(text[i]) != std::string::npos;
    if (hex) text.replace(at, 13, "~*.tmp");
  }
  return text;
}

// The tree below base as the POSIX host sees it, links not followed.
void DescribeNative(const std::string& path, std::vector<std::string>& out) {
  struct stat st;
  // A path that is not there adds no line. If the other side has something at that place, Compare
  // shows the gap as "(nothing)" or as a shifted line.
  if (::lstat(path.c_str(), &st) != 0) return;
  // Remembers where this entry's own line goes, because the recursion for a directory appends the
  // lines of its children after it.
  const std::size_t first = out.size();
  if (S_ISLNK(st.st_mode)) {
    // The link's text is written as stored, not resolved, so dangling and looping links are
    // described like the others and the walk cannot run in circles.
    out.push_back(path + " link " + fs::read_symlink(path).string());
  } else if (S_ISDIR(st.st_mode)) {
    out.push_back(path + " directory");
    std::vector<std::string> names;
    for (const fs::directory_entry& item : fs::directory_iterator(path)) names.push_back(item.path().filename());
    // Sorting is by name within one directory, and each child is followed by its own subtree. This
    // differs from sorting whole paths: a directory "f" beside "f.txt" gives f, f/x, f.txt here,
    // while as plain text "f.txt" comes before "f/x" because '.' is less than '/'. The memory walk
    // has to produce this same order.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) DescribeNative(path + "/" + name, out);
  } else if (S_ISREG(st.st_mode)) {
    // Regular files are the one kind opened here. Opening a FIFO for reading would wait for a
    // writer and hang the check.
    std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
    int fd = ::open(path.c_str(), O_RDONLY);
    if (fd >= 0) {
      // A short or failed read turns the content into "?", so it appears as a difference instead
      // of passing as data padded with zero bytes.
      if (::read(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) bytes = "?";
      ::close(fd);
    }
    out.push_back(path + " file '" + bytes + "'");
  } else {
    // Everything that is not a link, directory or regular file lands here. The trees built below
    // contain no such thing except FIFOs.
    out.push_back(path + " fifo");
  }
  // Hides the temporary name after the children are described, since the recursion needs the real
  // path to reach them. Each child has already hidden its own line by then.
  if (out.size() > first) out[first] = HideTemporaries(out[first]);
}

// Produces the same wording as DescribeNative, line for line. A change to the text of one has to
// be made in the other as well, or every tree will differ.
std::vector<std::string> DescribeMemory(memfs::MemoryFileSystem& files, const std::string& base) {
  std::vector<std::string> out;
  files.Walk(base, [&](const std::string& path, const memfs::NodeView& view) {
    switch (view.kind) {
      case memfs::NodeKind::Link: out.push_back(path + " link " + view.bytes); break;
      case memfs::NodeKind::Directory: out.push_back(path + " directory"); break;
      case memfs::NodeKind::File: out.push_back(path + " file '" + view.bytes + "'"); break;
      case memfs::NodeKind::Fifo: out.push_back(path + " fifo"); break;
    }
    // Relies on each case above having added exactly one line. A new node kind without a case
    // would make this touch the previous node's line, or an empty vector at the start.
    out.back() = HideTemporaries(out.back());
    // Returned for every node, so the callback itself never asks for the walk to be cut short.
    return true;
  });
  return out;
}

// Shared by Compare and RunFileCases. The run goes on after a difference, and main turns a count
// other than zero into exit status 1 at the end.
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

// For set-up steps of the host that must work before a comparison means anything. Status 2 keeps
// such a failure apart from the 1 of a real difference. Since std::exit leaves at once, the
// clean-up at the end of main does not run and the scratch directories stay behind.
void Must(bool done, const std::string& what) {
  if (!done) {
    std::fprintf(stderr, "memory_fs_check: cannot %s\n", what.c_str());
    std::exit(2);
  }
}

void CompareTrees(const std::string& after, const std::string& base, memfs::MemoryFileSystem& memory) {
  std::vector<std::string> tree;
  // Describes everything below base, so a side effect anywhere in that tree is found, not just one
  // at the path the step named.
  DescribeNative(base, tree);
  Compare("the tree after " + after, tree, DescribeMemory(memory, base));
}

// Fixtures made behind the host interface's back, the same on both sides.
class Fixture {
 public:
  virtual ~Fixture() = default;
  virtual void Directories(const std::string& path) = 0;
  virtual void File(const std::string& path, const std::string& bytes) = 0;
  // The target is the link's text, stored as given. A relative one is resolved from the directory
  // the link is in, so "d" in o/l means o/d.
  virtual void Link(const std::string& path, const std::string& target) = 0;
  // The new name comes first and the existing file second, the reverse of the order ::link takes.
  virtual void HardLink(const std::string& path, const std::string& existing) = 0;
  virtual void Fifo(const std::string& path) = 0;
  virtual void Rename(const std::string& from, const std::string& to) = 0;
};

// A failure here ends the program through Must rather than being recorded: it would say nothing
// about the file systems under comparison.
class NativeFixture final : public Fixture {
 public:
  void Directories(const std::string& path) override {
    std::error_code error;
    fs::create_directories(path, error);
    // Tests the error code and not the return value, because create_directories returns false
    // without an error when the directory is already there.
    Must(!error, "make " + path);
  }
  void File(const std::string& path, const std::string& bytes) override {
    // O_EXCL makes an existing file or link at the name a failure, so a fixture cannot quietly
    // overwrite something or write through a link left by an earlier case.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    // The && keeps write from being called with a failed descriptor, and a short write counts as a
    // failure too.
    Must(fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()), "write " + path);
    ::close(fd);
  }
  void Link(const std::string& path, const std::string& target) override {
    // symlink takes the target first, so the arguments change places here.
    Must(::symlink(target.c_str(), path.c_str()) == 0, "link " + path);
  }
  void HardLink(const std::string& path, const std::string& existing) override {
    Must(::link(existing.c_str(), path.c_str()) == 0, "link " + path);
  }
  void Fifo(const std::string& path) override { Must(::mkfifo(path.c_str(), 0666) == 0, "make the FIFO " + path); }
  void Rename(const std::string& from, const std::string& to) override {
    Must(::rename(from.c_str(), to.c_str()) == 0, "move " + from);
  }
};

// Counts what it does: a change made here is the fixture's, not one the
// hook must have been told of.
class MemoryFixture final : public Fixture {
 public:
  explicit MemoryFixture(memfs::MemoryFileSystem& files) : FFiles(files) {}
  void Directories(const std::string& path) override {
    // Each method counts before it acts, so RunFileCases can tell that a case touched the tree
    // through the fixture.
    ++FMade;
    FFiles.AddDirectories(path);
  }
  void File(const std::string& path, const std::string& bytes) override {
    ++FMade;
    // The fixed date never meets the host's real one in a comparison: Ask reports the presence of
    // a time alone, and the tree descriptions hold no dates.
    FFiles.AddFile(path, bytes, {2024, 1, 1, 0, 0, 0});
  }
  void Link(const std::string& path, const std::string& target) override {
    ++FMade;
    FFiles.AddLink(path, target);
  }
  void HardLink(const std::string& path, const std::string& existing) override {
    ++FMade;
    FFiles.AddHardLink(path, existing);
  }
  void Fifo(const std::string& path) override {
    ++FMade;
    FFiles.AddFifo(path);
  }
  void Rename(const std::string& from, const std::string& to) override {
    ++FMade;
    FFiles.Rename(from, to);
  }
  // Compared before and after a case. The count only rises, so equal values mean the fixture did
  // nothing in between.
  int Made() const { return FMade; }

 private:
  memfs::MemoryFileSystem& FFiles;
  int FMade = 0;
};

// One side's outcomes of the steps of a case, in order; a step that fails
// is written down, and the case goes on or stops as its caller decides.
class Steps {
 public:
  // Appends "label: outcome", with "; " between steps, so a whole case becomes one line. The
  // result tells whether the step threw; a step that returns "none" or "false" without throwing
  // still counts as done.
  bool Do(const std::string& label, const std::function<std::string()>& what) {
    bool failed = false;
    FText += (FText.empty() ? "" : "; ") + label + ": " + Record::Outcome(what, &failed);
    return !failed;
  }
  const std::string& Text() const { return FText; }

 private:
  std::string FText;
};

// A name as text, a zero byte in it shown.
std::string Shown(const std::string& name) {
  std::string out;
  // The answers are printed with %s, which stops at a zero byte. The name z, zero byte, y becomes
  // the four visible characters z\0y.
  for (char c : name) out += c == '\0' ? std::string("\\0") : std::string(1, c);
  return out;
}

// The names in a directory, sorted, temporary ones hidden.
std::string Listing(host::FileSystem& files, const std::string& path) {
  std::vector<std::string> names;
  for (const host::DirEntry& entry : files.ListDirectory(path)) names.push_back(entry.name);
  // Sorted by the real names and hidden afterwards. The random digits do not disturb the order
  // here, because no other name in these directories starts with "~".
  std::sort(names.begin(), names.end());
  std::string text;
  // A zero byte is made visible before the temporary names are hidden.
  for (const std::string& name : names) text += (text.empty() ? "" : " ") + HideTemporaries(Shown(name));
  return text;
}

// The temporary name in a directory; empty when there is none.
std::string TemporaryIn(host::FileSystem& files, const std::string& path) {
  // The entry has to be a temporary name as a whole: one with more text before or after it does
  // not reduce to exactly "~*.tmp". With several present, the first one listed is returned.
  for (const host::DirEntry& entry : files.ListDirectory(path))
    if (HideTemporaries(entry.name) == "~*.tmp") return entry.name;
  return std::string();
}

// Drop has no call of its own: the new file is destroyed without Commit.
enum class Finish { Commit, Drop };

// Opens path below root; then, with a name, makes that file there, writes
// "new", and commits it or drops it. Every step's outcome.
std::string MakeFile(host::FileSystem& files, const std::string& root, const std::string& path, bool create,
                     const std::string& name = std::string(), Finish finish = Finish::Commit) {
  Steps steps;
  // Declared before the file below, so on return the file is destroyed first, while its directory
  // is still open.
  std::unique_ptr<host::Directory> directory;
  bool opened = steps.Do("open", [&] {
    // A null directory is an answer, not an error, and is written down as "none". It differs from
    // a thrown error, which makes opened false.
    directory = files.OpenDirectory(root, path, create);
    return directory ? "directory '" + directory->Path() + "'" : std::string("none");
  });
  // Stops when opening threw, when there was no directory to be had, or when the case is about
  // opening alone and gave no name.
  if (!opened || !directory || name.empty()) return steps.Text();
  std::unique_ptr<host::NewFile> file;
  if (!steps.Do("create", [&] {
        file = directory->CreateNew(name);
        return Shown(file->Path()) + " as " + Shown(file->FinalName());
      }))
    return steps.Text();
  // The result of this step is not tested: if the write fails, the listing and the commit still
  // follow and their outcomes are compared as well.
  steps.Do("write", [&] {
    file->WriteAll("new", 3);
    return std::to_string(file->Size());
  });
  // Taken before Commit, so it shows the temporary file next to whatever already holds the final
  // name, which has to be untouched at this point.
  steps.Do("beside it", [&] { return Listing(files, directory->Path()); });
  // When dropping, nothing more is done here. The text is complete before the file is destroyed,
  // so the effect of the drop is seen by the tree comparison that follows the case, not in this
  // text.
  if (finish == Finish::Commit) steps.Do("commit", [&] {
    file->Commit();
    return std::string("done");
  });
  return steps.Text();
}

// The other steps of a case that goes beyond MakeFile.
struct FileCase {
  // Serves as the label of the recorded line and as the name in each message about the case.
  std::string what;
  // Takes the file system under test and a fixture for the same tree. Changes meant to happen
  // behind the interface, such as moving a held directory, go through the fixture so that they are
  // not held against the hook check.
  std::function<std::string(host::FileSystem&, Fixture&)> run;
};

// Both sides of one comparison: file systems over the same tree at base.
struct Sides {
  // Holds references, so copying a Sides copies no file system, and both must outlive the run.
  host::FileSystem& native;
  memfs::MemoryFileSystem& memory;
  std::string base;
};

// Runs each case on both sides, then compares the outcomes and the trees,
// and that the memory side closed everything and told the hook of every
// change it made (and took a change number: the fuzz scene's check of the
// tree starts from them).
// Returns how many there were.
std::size_t RunFileCases(Sides sides, const std::vector<FileCase>& cases) {
  Record left(sides.native), right(sides.memory);
  NativeFixture native_fixture;
  // Starts its own count at zero and is used for the cases alone, so what the caller built
  // beforehand does not enter into it.
  MemoryFixture memory_fixture(sides.memory);
  int told = 0;
  // The hook captures a local by reference, so it must be taken off again before this function
  // returns, as is done at the end.
  sides.memory.SetChangeHook([&told](memfs::MemoryFileSystem::Change, const host::FileIdentity&,
                                     const std::string&) { ++told; });
  // Cases are not isolated: each starts from the tree the previous one left on both sides. Moving
  // or removing a case can change what the later ones test.
  for (const FileCase& test : cases) {
    // Taken before either side runs, to find out afterwards whether this case altered the memory
    // tree.
    std::vector<std::string> before = DescribeMemory(sides.memory, sides.base);
    const std::uint64_t changes = sides.memory.Changes();
    const int told_before = told, made_before = memory_fixture.Made();
    left.Try(test.what, [&] { return test.run(sides.native, native_fixture); });
    right.Try(test.what, [&] { return test.run(sides.memory, memory_fixture); });
    Compare(test.what, {left.Lines().back()}, {right.Lines().back()});
    CompareTrees(test.what, sides.base, sides.memory);
    // The locals of the case are destroyed by now, even if it threw, so a count above zero means
    // that an object's destruction did not give its stream or directory back.
    if (sides.memory.OpenStreams() != 0 || sides.memory.OpenDirectories() != 0) {
      std::fprintf(stderr, "memory_fs_check: %s: the memory file system counts %d stream(s) and %d directory(ies) open\n",
                   test.what.c_str(), sides.memory.OpenStreams(), sides.memory.OpenDirectories());
      ++g_differences;
    }
    // Applies when the fixture did nothing in this case and the tree still reads differently. A
    // file made and dropped again leaves the text equal and is not judged here, and neither is a
    // change of date, which the descriptions do not show.
    if (memory_fixture.Made() == made_before && DescribeMemory(sides.memory, sides.base) != before &&
        (told == told_before || sides.memory.Changes() == changes)) {
      // One message for two faults: when the hook was told but the change number stood still, it
      // names the number. If both failed, it names the hook.
      std::fprintf(stderr, "memory_fs_check: %s: the memory file system changed without %s\n", test.what.c_str(),
                   told == told_before ? "telling its hook" : "a change number");
      ++g_differences;
    }
  }
  sides.memory.SetChangeHook(nullptr);
  return cases.size();
}

// A case that is MakeFile alone.
FileCase Make(const std::string& what, const std::string& root, const std::string& path, bool create,
              const std::string& name = std::string(), Finish finish = Finish::Commit) {
  // Captures by value because the case runs long after the parameters of this function are gone.
  // References would dangle.
  return {what, [=](host::FileSystem& files, Fixture&) { return MakeFile(files, root, path, create, name, finish); }};
}

// OpenDirectory, CreateNew, Commit and dropping a new file, on a tree of
// their own below base (o/), with the fixture's file systems. Returns how
// many cases there were.
std::size_t CheckNewFiles(host::FileSystem& native, memfs::MemoryFileSystem& memory, const std::string& base) {
  // A tree apart from a/, which the changes in main have already altered by the time this runs.
  const std::string o = base + "/o", d = o + "/d";
  NativeFixture native_fixture;
  MemoryFixture memory_fixture(memory);
  // Both fixtures go through the same calls in the same order, so there is one description of the
  // tree and the sides cannot drift apart.
  for (Fixture* side : std::initializer_list<Fixture*>{&native_fixture, &memory_fixture}) {
    Fixture& f = *side;
    f.Directories(d + "/e");
    f.Directories(d + "/sub");
    f.Directories(o + "/s/t");
    // Same inner name as s/t. The case about a moved directory later points o/s at o/x, and o/s/t
    // then leads here instead.
    f.Directories(o + "/x/t");
    f.File(d + "/f", "old f");
    f.File(o + "/keep.txt", "kept");
    // h shares its data with a file outside d. Replacing h must give that name a new file: if it
    // were written in place, keep.txt would change as well and the tree comparison would show it.
    f.HardLink(d + "/h", o + "/keep.txt");
    f.Link(d + "/fl", "f");
    f.Link(d + "/dangling", "nowhere");
    f.Fifo(d + "/p");
    f.Link(o + "/l", "d");
    // Same destination as o/l, but with an absolute target, and used below as a root that is
    // itself a link.
    f.Link(o + "/ld", d);
    f.File(o + "/file", "a file");
  }
  // Checks the starting point first, so a difference reported by a case is not one the fixtures
  // brought in.
  CompareTrees("building o/", o, memory);

  // They run in this order on one tree, so new.txt from the first case is in the listings of those
  // that follow. Names with a zero byte are built with an explicit length, since a plain literal
  // would end at that byte: ("z\0y", 3) holds three characters. The path o/dd is there because it
  // begins with the text of the root o/d without being below it, which a bare prefix test would
  // miss.
  std::vector<FileCase> cases = {
      Make("a new file", o, d, false, "new.txt"),
      Make("backslashes, a trailing one too", o, base + "\\o\\d\\e\\", false, "x.txt"),
      Make("an existing file replaced", o, d, false, "f"),
      Make("a hard link replaced: its other name keeps its data", o, d, false, "h"),
      Make("a link at the final name", o, d, false, "fl"),
      Make("a dangling link at the final name", o, d, false, "dangling"),
      Make("a FIFO at the final name", o, d, false, "p"),
      Make("a directory at the final name", o, d, false, "sub"),
      Make("a backslash in a name", o, d, false, "a\\b"),
      Make("a zero byte in a name", o, d, false, std::string("z\0y", 3)),
      Make("a zero byte first in a name", o, d, false, std::string("\0z", 2)),
      Make("a dot and a zero byte as a name", o, d, false, std::string(".\0", 2)),
      Make("a new file dropped", o, d, false, "gone.txt", Finish::Drop),
      Make("a replacement dropped", o, d, false, "f", Finish::Drop),
      Make("a link at a level", o, o + "/l/e", false, "x.txt"),
      Make("a link at a level, with create", o, o + "/l/new", true),
      Make("a dangling link at a level, with create", o, d + "/dangling/x", true),
      Make("a file at a level, with create", o, o + "/file/x", true),
      Make("a FIFO at a level, with create", o, d + "/p/x", true),
      Make("missing levels", o, o + "/m/n", false),
      Make("missing levels made", o, o + "\\m\\n", true, "x.txt"),
      Make("a dot level", o, d + "/./e", false),
      Make("a dot-dot level after a made one", o, o + "/q/../d", true),
      Make("the root itself", o, o, false, "r.txt"),
      Make("a root that is a link", o + "/ld", o + "/ld/e", false, "y.txt"),
      Make("a root that is a link, levels made", o + "/ld", o + "/ld/made/deeper", true),
      Make("a missing root", o + "/newroot", o + "/newroot/a", false),
      Make("a missing root made", o + "/newroot", o + "/newroot/a", true, "z.txt"),
      Make("a root that is a file", o + "/file", o + "/file/a", true),
      Make("a path not below the root, through a link", d, o + "/l/e", false, "w.txt"),
      Make("a path beside the root, made", d, o + "/dd", true),
      Make("an empty root: the path as named", "", o + "/l/e", false, "v.txt"),
      Make("an empty root and a drive path, no drive root", "", "C:\\x", true),
      Make("an empty path", "", "", false),
      Make("an empty path below a root, with create", o, "", true),
      Make("a zero byte in the path", o, d + std::string("\0x", 2), false),
      Make("a zero byte in the root", o + std::string("\0", 1), d, false),
  };
  // Names that are no single file name.
  for (std::string name : {"", "a/b", ".", "..", "/"})
    cases.push_back({"the name '" + name + "'", [=](host::FileSystem& files, Fixture&) {
                       // If the name were accepted, the file would be destroyed uncommitted at the
                       // end of this statement and the answer would be "made". A refusal is
                       // recorded as the error text.
                       files.OpenDirectory(o, d, false)->CreateNew(name);
                       return std::string("made");
                     }});
  cases.push_back({"a name moved after its directory was opened", [=](host::FileSystem& files, Fixture& fixture) {
                     std::unique_ptr<host::Directory> directory = files.OpenDirectory(o, o + "/s/t", false);
                     // Returns early so that a null directory becomes an answer instead of being
                     // used below.
                     if (!directory) return std::string("none");
                     // s/t leads to x/t now; the directory held is still s2/t.
                     fixture.Rename(o + "/s", o + "/s2");
                     // From here the old path o/s/t resolves to o/x/t. If CreateNew or Commit went
                     // by the path again instead of the held directory, x.txt would turn up there
                     // and the trees would show it.
                     fixture.Link(o + "/s", "x");
                     std::unique_ptr<host::NewFile> file = directory->CreateNew("x.txt");
                     file->WriteAll("moved", 5);
                     // And once more between CreateNew and Commit.
                     fixture.Rename(o + "/s2", o + "/s3");
                     file->Commit();
                     // Lists the held directory under the name it has after both moves.
                     return file->Path() + " in " + Listing(files, o + "/s3/t");
                   }});
  cases.push_back({"a directory takes the final name before Commit", [=](host::FileSystem& files, Fixture&) {
                     Steps steps;
                     std::unique_ptr<host::Directory> directory = files.OpenDirectory(o, d, false);
                     std::unique_ptr<host::NewFile> file = directory->CreateNew("later");
                     // Takes the final name through the interface itself, after CreateNew has
                     // looked at it and before Commit needs it. POSIX rename does not put a file
                     // in the place of a directory, so this tests how Commit reports that.
                     steps.Do("make", [&] { return Bool(files.MakeDirectory(d + "/later")); });
                     // Recorded as a step, so that an error here does not end the case before the
                     // state it leaves has been examined.
                     steps.Do("commit", [&] {
                       file->Commit();
                       return std::string("done");
                     });
                     // Finds out whether the file can still be written after the attempt to
                     // commit.
                     steps.Do("write", [&] {
                       file->WriteAll("x", 1);
                       return std::string("done");
                     });
                     steps.Do("beside it", [&] { return Listing(files, d); });
                     // Drops the file by hand, so the last listing can show whether its temporary
                     // name goes with it. Left to the end of the scope, that would come after the
                     // text was built.
                     file.reset();
                     steps.Do("dropped", [&] { return Listing(files, d); });
                     return steps.Text();
                   }});
  cases.push_back({"a link takes the final name before Commit", [=](host::FileSystem& files, Fixture& fixture) {
                     // The directory object is a temporary and is destroyed at the end of this
                     // statement, so the new file has to be written and committed without it.
                     std::unique_ptr<host::NewFile> file = files.OpenDirectory(o, d, false)->CreateNew("late");
                     file->WriteAll("replaces the link", 18);
                     // Here f is an existing file. If Commit followed the link, f would get the
                     // new bytes; the tree comparison tells the two outcomes apart.
                     fixture.Link(d + "/late", "f");
                     file->Commit();
                     return std::string("done");
                   }});
  cases.push_back({"the final name is a second name of the new file", [=](host::FileSystem& files, Fixture& fixture) {
                     std::unique_ptr<host::NewFile> file = files.OpenDirectory(o, d, false)->CreateNew("same");
                     // Each side has its own temporary name, so it is looked up rather than
                     // assumed. After this, two names lead to the one uncommitted file.
                     fixture.HardLink(d + "/same", d + "/" + TemporaryIn(files, d));
                     // POSIX rename does nothing and succeeds when both names already belong to
                     // the same file, which would leave the temporary name in place. The listing
                     // below shows whether it is still there.
                     file->Commit();
                     return Listing(files, d);
                   }});
  cases.push_back({"a new file read, dated, committed twice and used after", [=](host::FileSystem& files, Fixture&) {
                     Steps steps;
                     std::unique_ptr<host::Directory> directory = files.OpenDirectory(o, d, false);
                     std::unique_ptr<host::NewFile> file = directory->CreateNew("used.txt");
                     steps.Do("write, read", [&] {
                       file->WriteAll("hello", 5);
                       file->Seek(1);
                       char got[8] = {};
                       // Asks for more than is left: from position 1 of the five bytes of "hello"
                       // there are four, so the step should read "ello at 5 of 5".
                       std::size_t read = file->Read(got, sizeof got);
                       return std::string(got, read) + " at " + std::to_string(file->Position()) + " of " +
                              std::to_string(file->Size());
                     });
                     // Dated before the commit, so the "dated" step, which reads through the final
                     // name, shows whether the time survived it. All six parts differ, so swapped
                     // fields cannot go unseen.
                     steps.Do("date", [&] { return Bool(file->SetModified({2001, 2, 3, 4, 5, 6})); });
                     // Shows what a second Commit does on a file that already has its final name.
                     steps.Do("commit twice", [&] {
                       file->Commit();
                       file->Commit();
                       return std::string("done");
                     });
                     steps.Do("dated", [&] {
                       std::optional<host::LocalTime> t = files.FileModified(d + "/used.txt");
                       return t ? std::to_string(t->year) + "-" + std::to_string(t->month) + "-" +
                                      std::to_string(t->day) + " " + std::to_string(t->hour) + ":" +
                                      std::to_string(t->minute) + ":" + std::to_string(t->second)
                                : std::string("none");
                     });
                     char c = 0;
                     // From here on the file is used after Commit, one call per step, so an error
                     // in one does not hide the answers of the others.
                     steps.Do("write after", [&] { return std::to_string(file->Write("x", 1)); });
                     steps.Do("read after", [&] { return std::to_string(file->Read(&c, 1)); });
                     steps.Do("size after", [&] { return std::to_string(file->Size()); });
                     steps.Do("position after", [&] { return std::to_string(file->Position()); });
                     steps.Do("seek after", [&] {
                       file->Seek(0);
                       return std::string("done");
                     });
                     steps.Do("date after", [&] { return Bool(file->SetModified({2001, 2, 3, 4, 5, 6})); });
                     return steps.Text();
                   }});
  // Compares below o alone, so what is left in a/ plays no part.
  return RunFileCases({native, memory, o}, cases);
}

// The same with a drive root: drive paths, with and without a root.
std::size_t CheckNewFilesOnDrives(const std::string& drives) {
  // A file system pair of its own, since those of main are made without a drive root.
  std::unique_ptr<host::FileSystem> native = host::MakeNativeFileSystem({drives});
  memfs::MemoryFileSystem memory(host::HostOptions{drives});
  NativeFixture native_fixture;
  MemoryFixture memory_fixture(memory);
  for (Fixture* side : std::initializer_list<Fixture*>{&native_fixture, &memory_fixture}) {
    // Drives are directories named by their letter below drives, so C:\dir is drives/C/dir. No D
    // is made, which gives the cases about a missing drive their subject.
    side->Directories(drives + "/C/dir");
    side->Link(drives + "/C/link", "dir");
    side->File(drives + "/C/file", "a file");
  }
  CompareTrees("building the drives", drives, memory);
  // Run in order on one tree, as in CheckNewFiles. One case uses a lower case drive letter, one
  // names the drive directory by its plain host path, and one tries to climb out of its drive with
  // "..".
  return RunFileCases({*native, memory, drives},
               {
                   Make("a drive path", "", "C:\\dir", false, "a.txt"),
                   Make("a link on a drive", "", "C:\\link\\x", true),
                   Make("levels made on a drive", "", "c:\\new\\deeper", true, "b.txt"),
                   Make("a missing drive", "", "D:\\x", false),
                   Make("a missing drive made", "", "D:\\x", true),
                   Make("a plain path below the drive root, as named", "", drives + "/C/link/y", true, "c.txt"),
                   Make("a drive path below a drive root", "C:\\dir", "C:\\dir\\sub", true, "d.txt"),
                   Make("a drive root that is a link", "C:\\link", "C:\\link\\z", true),
                   Make("a file on the way on a drive", "", "C:\\file\\x", true),
                   Make("a drive path that leaves its drive", "", "C:\\..\\x", true),
               });
}

}  // namespace

// Builds one tree twice, asks the questions that change nothing, then makes the changes one by
// one, and last runs the cases for new files. The questions come first because they depend on the
// tree as built.
int main() {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  // mkdtemp writes the chosen name over the X characters, so the string must be writable, and base
  // can be copied from it only after the call.
  std::string pattern = (fs::temp_directory_path() / "memory_fs_check_XXXXXX").string();
  Must(::mkdtemp(pattern.data()) != nullptr, "make a scratch directory");
  const std::string base = pattern;
  const std::string a = base + "/a";

  // The same tree on both sides.
  std::unique_ptr<host::FileSystem> native = host::MakeNativeFileSystem();
  // Made without options, so a path like C:\x.txt is asked of two hosts that have no drive root.
  memfs::MemoryFileSystem memory;
  Must(::mkdir(a.c_str(), 0777) == 0 && ::mkdir((a + "/b").c_str(), 0777) == 0, "make directories");
  {
    // The inner scope closes the stream before the hard link is made and the file is read.
    std::unique_ptr<host::FileStream> file = native->Open(a + "/f.txt", host::OpenMode::Create);
    file->WriteAll("data", 4);
  }
  // The && stops at the first failure. Relative targets start from the directory holding the link:
  // "../a" in a/up leads back to a itself, so a/up/up/f.txt is a/f.txt.
  Must(::symlink("b", (a + "/dl").c_str()) == 0 && ::symlink("f.txt", (a + "/fl").c_str()) == 0 &&
           ::symlink("nowhere", (a + "/dangling").c_str()) == 0 && ::symlink("../a", (a + "/up").c_str()) == 0 &&
           ::symlink("loop2", (a + "/loop1").c_str()) == 0 && ::symlink("loop1", (a + "/loop2").c_str()) == 0 &&
           ::symlink(a.c_str(), (base + "/abs").c_str()) == 0 &&
           ::mkfifo((a + "/p").c_str(), 0666) == 0 && ::link((a + "/f.txt").c_str(), (a + "/h.txt").c_str()) == 0,
       "make links, a FIFO and a hard link");
  // Uses the same absolute paths as the host tree. Error messages and the absolute link contain
  // the path, so another base would make them differ.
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
  // Comes after AddFile because the existing name has to be there to be linked to.
  memory.AddHardLink(a + "/h.txt", a + "/f.txt");

  // These two records last through the questions and the changes, so identity labels and the final
  // count cover them all.
  Record left(*native), right(memory);
  auto both = [&](const std::function<void(Record&)>& step) {
    step(left);
    step(right);
  };
  // Takes in all of base and not just a, so the link abs beside it is checked as well.
  auto compare_trees = [&](const std::string& after) {
    std::vector<std::string> tree;
    DescribeNative(base, tree);
    Compare("the tree after " + after, tree, DescribeMemory(memory, base));
  };
  // Comes before the first question, so that wrong answers are not mistaken for a wrongly built
  // tree.
  compare_trees("building it");

  // Many of these are different spellings of the same few nodes: doubled, trailing and backward
  // slashes, "." and "..", and ways through links. The last has an explicit length of 8, the six
  // characters of "/f.txt", a zero byte and "x", so the zero byte is inside the path and not its
  // end.
  const std::vector<std::string> paths = {
      base, a, a + "/", a + "//b", a + "/f.txt", a + "/f.txt/", a + "\\f.txt", base + "\\a\\b\\", a + "/dl",
      a + "/dl/", a + "/dl/..", a + "/dl/../f.txt", a + "/dl/./../h.txt", a + "/up/up/f.txt", a + "/fl", a + "/fl/",
      a + "/dangling", a + "/dangling/", a + "/loop1", a + "/loop1/x", a + "/p", a + "/h.txt", base + "/abs/b",
      base + "/abs/../abs/fl", a + "/nothing", a + "/nothing/x", a + "/f.txt/x", a + "/./f.txt", a + "/b/../../a/fl",
      std::string(), "C:\\x.txt", a + std::string("/f.txt\0x", 8)};
  for (const std::string& path : paths) both([&](Record& r) { Ask(r, path); });
  // Directories reached from several roots (nothing made), the host's
  // drive root left out.
  for (const std::string& root : {base, a, a + "/", base + "/abs", std::string("/")})
    for (const std::string& path : {a + "/dl/x.txt", a + "\\fl", a + "/b/c/d", a + "/up/b", base + "/abs/b",
                                    a + "/nothing/x", a + "/dangling", a, base + "/other/a/dl"})
      both([&](Record& r) {
        // Passes false for create, so the 45 pairs of five roots and nine paths leave the tree as
        // it was. Some paths lie outside their root, and some reach it through a link.
        r.Try("OpenDirectory " + root + " " + path, [&] {
          std::unique_ptr<host::Directory> directory = r.Files().OpenDirectory(root, path, false);
          return directory ? directory->Path() : std::string("none");
        });
      });
  // Compares all answers in one go after both sides have finished. At most one difference is
  // reported from here, the earliest.
  Compare("the answers", left.Lines(), right.Lines());

  // Changes, one at a time, each followed by a look at the whole tree.
  struct Change {
    std::string what;
    // Captures the paths of main by reference, which is fine because the list is used and
    // destroyed within main.
    std::function<std::string(host::FileSystem&)> make;
  };
  // Each entry works on what the earlier ones left. For instance, s.txt is created by one, used by
  // the next few and removed by another, so the order must be kept.
  const std::vector<Change> changes = {
      {"MakeDirectory a/new", [&](host::FileSystem& f) { return Bool(f.MakeDirectory(a + "/new")); }},
      {"MakeDirectory a/new again", [&](host::FileSystem& f) { return Bool(f.MakeDirectory(a + "\\new")); }},
      {"MakeDirectory a/dangling/", [&](host::FileSystem& f) { return Bool(f.MakeDirectory(a + "/dangling/")); }},
      {"MakeDirectory a/dl/inside", [&](host::FileSystem& f) { return Bool(f.MakeDirectory(a + "/dl/inside")); }},
      {"MakeDirectory a/f.txt/x", [&](host::FileSystem& f) { return Bool(f.MakeDirectory(a + "/f.txt/x")); }},
      {"MakeDirectory a/nothing/x", [&](host::FileSystem& f) { return Bool(f.MakeDirectory(a + "/nothing/x")); }},
      {"ForceDirectories a\\dl\\x\\y", [&](host::FileSystem& f) {
         // Goes through the link dl, so the new levels belong in a/b. The tree comparison shows
         // where they were really made.
         f.ForceDirectories(a + "\\dl\\x\\y");
         return std::string("done");
       }},
      {"ForceDirectories a/fl/z/w", [&](host::FileSystem& f) {
         // fl leads to a file, so there is a level on the way that cannot be a directory.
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
         // The stream is a temporary and is closed at the end of the statement, before the trees
         // are compared.
         f.Open(a + "/dangling", host::OpenMode::Create)->WriteAll("made", 4);
         return std::string("done");
       }},
      {"Create through a file link", [&](host::FileSystem& f) {
         std::unique_ptr<host::FileStream> file = f.Open(a + "\\fl", host::OpenMode::Create);
         // The size shows what Create leaves of the file behind the link, which h.txt shares.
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
         // Leaves a gap of three bytes after "hello", which POSIX fills with zero bytes. The "!"
         // then sits at offset 8, so position and size both come out as 9.
         file->Seek(8);
         file->WriteAll("!", 1);
         std::string text = std::to_string(file->Position()) + " " + std::to_string(file->Size());
         file->Seek(1);
         char got[4] = {};
         text += " read " + std::to_string(file->Read(got, 3)) + " '" + std::string(got, 3) + "'";
         // Far beyond the nine bytes: the seek itself is allowed, and the read that follows has
         // nothing to give.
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
         // The two bytes go to offsets 1 and 2, so the size returned is at least 3. As h.txt and
         // f.txt are one file, the tree must show the same content under both names.
         file->Seek(1);
         file->WriteAll("XY", 2);
         return std::to_string(file->Size());
       }},
      {"Date a file", [&](host::FileSystem& f) {
         // Sets the date through the link and reads it back through the hard link, since a time
         // belongs to the file and not to one of its names.
         bool dated = f.Open(a + "/fl", host::OpenMode::Read)->SetModified({2003, 4, 5, 6, 7, 8});
         std::optional<host::LocalTime> t = f.FileModified(a + "/h.txt");
         return Bool(dated) + (t ? " " + std::to_string(t->year) + "-" + std::to_string(t->month) + "-" +
                                       std::to_string(t->day) + " " + std::to_string(t->hour) + ":" +
                                       std::to_string(t->minute) + ":" + std::to_string(t->second)
                                 : std::string(" none"));
       }},
      {"Read a file after its last name is gone", [&](host::FileSystem& f) {
         // Opened before the removal. POSIX keeps a file's data until the last open descriptor is
         // closed, so the size and the bytes must still be readable although the name is gone.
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
    // Each Try has just added one line, so the last lines are the two answers to this change.
    Compare(change.what, {left.Lines().back()}, {right.Lines().back()});
    // Follows each change, so the report names the first change after which the trees part, not a
    // later consequence.
    compare_trees(change.what);
  }

  // CheckNewFiles keeps records of its own, so its cases are added to the lines counted here. It
  // runs even when differences have been found already.
  std::size_t asked = left.Lines().size() + CheckNewFiles(*native, memory, base);
  std::string drives = (fs::temp_directory_path() / "memory_fs_check_XXXXXX").string();
  // A second scratch directory outside the first, so the drives do not show up in the tree below
  // base.
  Must(::mkdtemp(drives.data()) != nullptr, "make a scratch directory");
  asked += CheckNewFilesOnDrives(drives);

  // A failed clean-up leaves files behind but does not alter the verdict.
  std::error_code ignored;
  fs::remove_all(base, ignored);
  fs::remove_all(drives, ignored);
  // The messages were printed when the differences were found, so the status is all that remains
  // to give.
  if (g_differences != 0) return 1;
  std::printf("memory_fs_check: the memory file system answered %zu questions and changes as the POSIX host did\n",
              asked);
  return 0;
}
