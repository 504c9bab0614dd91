/*
 * Writes, reads, merges and carries out the record that tells an uninstall what an install made.
 * FormatRecord closes its lines with a SHA-256 of all before them, and ParseRecord accepts only a
 * text that passes that hash and the checks of each line. RemoveRecordedFiles deletes what still
 * matches the record and returns the rest as a new record; RemoveLeftBehind does this for the
 * files an upgrade no longer has and merges the outcome with the fresh record. The path functions
 * compare spellings without asking the file system and serve the checks of directories, shortcuts
 * and program-list entries.
 */
#include "app/install/uninstall_record.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "app/install/setup_description.h"
#include "archive/paths.h"
#include "bundle/bundle.h"
#include "platform/concat.h"
#include "platform/error.h"
#include "platform/threads.h"

const char kUninstallerName[] = "Uninstall.exe";
const char kRecordName[] = "Uninstall.dat";

namespace {

// Arrays, not pointers, because ParseRecord takes their sizeof, which counts the closing zero
// byte: sizeof kFirstLine is therefore also the length of the first line with its LF.
const char kFirstLine[] = "Setup uninstall record 1";
const char kEndKey[] = "end=";
// No record of a sound install comes near this.
constexpr std::int64_t kMaxRecord = 64 << 20;

bundle::Digest HashOf(const std::string& Text) {
  bundle::Sha256 hash;
  hash.Update(Text.data(), Text.size());
  return hash.Finish();
}

// The digest written as HexText writes it; none for any other text.
bool ParseDigest(const std::string& Text, bundle::Digest& Digest) {
  // Two lower-case hex digits make a byte: "a3" is 10 * 16 + 3 = 163. On failure Digest may be
  // partly filled and must not be used.
  if (Text.size() != 64) return false;
  for (std::size_t i = 0; i < 32; ++i) {
    unsigned value = 0;
    for (char c : Text.substr(2 * i, 2)) {
      value <<= 4;
      if (c >= '0' && c <= '9') value |= static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f') value |= static_cast<unsigned>(c - 'a' + 10);
      else return false;
    }
    Digest[i] = static_cast<unsigned char>(value);
  }
  return true;
}

bool ParseCount(const std::string& Text, std::uint64_t& Value) {
  // Nineteen digits fit into 64 bits whatever they are, so stoull cannot overflow; twenty might
  // not.
  if (Text.empty() || Text.size() > 19 || Text.find_first_not_of("0123456789") != std::string::npos) return false;
  Value = std::stoull(Text);
  return true;
}

void CheckValue(const std::string& Value) {
  // The length is given because the set holds a zero byte, at which a plain C string would end.
  if (Value.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
    throw host::InvalidArgument("a record value cannot hold a line break: " + archive::Printable(Value));
}

// The same test ParseRecord makes, so a path it would refuse is never written into a record.
void CheckPath(const std::string& Path) {
  if (!archive::IsSafeRelativeName(Path))
    throw host::InvalidArgument("not a path below the install directory: " + archive::Printable(Path));
}

std::size_t Depth(const std::string& Path) {
  return static_cast<std::size_t>(std::count_if(Path.begin(), Path.end(), [](char c) { return c == '\\' || c == '/'; }));
}

// throw EDamagedRecord(WHAT + Text as archive::Printable shows it).
[[noreturn]] void Damaged(const char* What, const std::string& Text) {
  throw EDamagedRecord(What + archive::Printable(Text));
}

}  // namespace

// Names compare folded and the first spelling stays: adding "bin" to a list with "Bin" changes
// nothing.
void AddOnce(std::vector<std::string>& Into, const std::string& Item) {
  for (const std::string& have : Into)
    if (archive::FoldedName(have) == archive::FoldedName(Item)) return;
  Into.push_back(Item);
}

std::string FormatRecord(const TUninstallRecord& Record) {
  std::string text = host::Concat({kFirstLine, "\n"});
  auto line = [&text](const char* Key, const std::string& Value) {
    CheckValue(Value);
    text += host::Concat({Key, "=", Value, "\n"});
  };
  line("app", Record.AppId);
  line("name", Record.Name);
  for (const std::string& entry : Record.Entries) line("entry", entry);
  for (const std::string& shortcut : Record.Shortcuts) line("shortcut", shortcut);
  // The lines made and above are left out when there is nothing to tell, and ParseRecord then
  // keeps the defaults.
  if (Record.MadeRoot) line("made", ".");
  if (Record.MadeAbove != 0) line("above", host::Decimal(Record.MadeAbove));
  for (const std::string& dir : Record.Dirs) {
    CheckPath(dir);
    line("dir", dir);
  }
  for (const TRecordedFile& file : Record.Files) {
    CheckPath(file.Path);
    // The path comes last because it may hold blanks, while the size and the digest cannot.
    line("file", host::Concat({host::Decimal(file.Size), " ", bundle::HexText(file.Sha256), " ", file.Path}));
  }
  // The hash covers the text up to and including the LF before "end=", the same stretch
  // ParseRecord hashes.
  return host::Concat({text, kEndKey, bundle::HexText(HashOf(text)), "\n"});
}

TUninstallRecord ParseRecord(const std::string& Text) {
  // The last line holds the hash of everything before it, so a record cut
  // anywhere, or changed in any byte, is refused whole.
  std::size_t end = Text.rfind(host::Concat({"\n", kEndKey}));
  if (Text.compare(0, sizeof kFirstLine - 1, kFirstLine) != 0 || Text.size() <= sizeof kFirstLine ||
      Text[sizeof kFirstLine - 1] != '\n')
    throw EDamagedRecord("it is no uninstall record");
  bundle::Digest stated;
  // The tests depend on their order: a match of "\nend=" and an LF at the very end together
  // guarantee that the length, the rest without that LF, does not wrap below zero. Anything after
  // the digest makes it longer than 64 characters, and the record is refused.
  if (end == std::string::npos || Text.back() != '\n' ||
      !ParseDigest(Text.substr(end + 1 + sizeof kEndKey - 1, Text.size() - end - sizeof kEndKey - 1), stated))
    throw EDamagedRecord("it is incomplete");
  if (HashOf(Text.substr(0, end + 1)) != stated) throw EDamagedRecord("its checksum does not match");

  TUninstallRecord record;
  bool has_app = false;
  std::size_t at = sizeof kFirstLine;
  // end is the LF that closes the last line before "end=", so the search for a line's LF succeeds
  // in each round. A record with nothing between its first and last line skips the loop and is
  // refused for naming no program.
  while (at <= end) {
    std::size_t stop = Text.find('\n', at);
    std::string line = Text.substr(at, stop - at);
    at = stop + 1;
    // FormatRecord writes no CR and no zero byte: a record that holds one
    // could not be written again (an install over it and an uninstall that
    // leaves part of it both write it anew).
    if (line.find_first_of(std::string("\r\0", 2)) != std::string::npos)
      Damaged("a line holds a character no record holds: ", line);
    // Only the first "=" splits the line, so a value may hold more of them.
    std::size_t equals = line.find('=');
    if (equals == std::string::npos) Damaged("a line holds no value: ", line);
    std::string key = line.substr(0, equals), value = line.substr(equals + 1);
    if (key == "app") {
      record.AppId = value;
      has_app = true;
    } else if (key == "name") {
      record.Name = value;
    } else if (key == "entry") {
      record.Entries.push_back(value);
    } else if (key == "shortcut") {
      record.Shortcuts.push_back(value);
    } else if (key == "made" && value == ".") {
      record.MadeRoot = true;
    } else if (key == "above") {
      std::uint64_t levels = 0;
      if (!ParseCount(value, levels) || levels > 255) throw EDamagedRecord("a bad level count: " + value);
      record.MadeAbove = static_cast<unsigned>(levels);
    } else if (key == "dir" || key == "file") {
      TRecordedFile file;
      std::string path = value;
      if (key == "file") {
        // When there is no first blank, space2 becomes npos too, so one test covers both. Later
        // blanks belong to the path.
        std::size_t space1 = value.find(' '), space2 = space1 == std::string::npos ? space1 : value.find(' ', space1 + 1);
        if (space2 == std::string::npos || !ParseCount(value.substr(0, space1), file.Size) ||
            !ParseDigest(value.substr(space1 + 1, space2 - space1 - 1), file.Sha256))
          Damaged("a bad file line: ", line);
        path = value.substr(space2 + 1);
      }
      if (!archive::IsSafeRelativeName(path))
        Damaged("a path that leaves the install directory: ", path);
      if (key == "dir") {
        record.Dirs.push_back(path);
      } else {
        file.Path = path;
        record.Files.push_back(file);
      }
    } else {
      Damaged("an unknown line: ", line);
    }
  }
  if (!has_app || record.AppId.empty()) throw EDamagedRecord("it names no program");
  // The AppId picks the program-list entry the uninstall removes.
  if (std::string fault = AppIdFault(record.AppId); !fault.empty())
    throw EDamagedRecord(host::Concat({"a bad program: app=", archive::Printable(record.AppId), " (", fault, ")"}));
  return record;
}

std::optional<TUninstallRecord> ReadRecordIn(host::FileSystem& Files, const std::string& Dir) {
  std::unique_ptr<host::ExistingFile> file = OpenInstalled(Files, Dir, kRecordName);
  if (!file) return std::nullopt;
  std::int64_t size = file->Size();
  // Checked before the buffer is allocated, so a huge file costs no memory.
  if (size > kMaxRecord) throw EDamagedRecord("it is larger than any record");
  std::string text(static_cast<std::size_t>(size), '\0');
  file->ReadExactly(text.data(), text.size());
  return ParseRecord(text);
}

void WriteRecordIn(host::FileSystem& Files, const std::string& Dir, const TUninstallRecord& Record) {
  // The whole text is made before the directory is touched: a value that CheckValue or CheckPath
  // refuses throws while nothing has been opened or created.
  const std::string text = FormatRecord(Record);
  std::unique_ptr<host::Directory> directory = Files.OpenDirectory(Dir, Dir, false);
  if (!directory) throw host::IoError(host::Concat({"Cannot write the record: the directory ", Dir, " is gone"}));
  std::unique_ptr<host::NewFile> file = directory->CreateNew(kRecordName);
  file->WriteAll(text.data(), text.size());
  file->Commit();
}

std::string RecordFileFault(host::FileSystem& Files, const std::string& Path, const std::string& Dir) {
  std::optional<host::FileIdentity> target = Files.Identity(Path);
  if (!target) return std::string();
  for (const char* name : {kRecordName, kUninstallerName}) {
    const std::string own = archive::JoinPath(Dir, name);
    // A file that is not there has no identity and cannot equal target, which has one.
    if (Files.Identity(own) == target) return "it is the uninstaller's own file " + own;
  }
  return std::string();
}

TUninstallRecord MergeRecords(const TUninstallRecord& Earlier, const TUninstallRecord& Later) {
  // AppId and Name are the later install's; the lists begin with the earlier entries and gain the
  // new ones. With earlier files a and b and later files B and c, the result is a, B and c, B with
  // the later size and digest.
  TUninstallRecord merged = Later;
  merged.Entries = Earlier.Entries;
  for (const std::string& entry : Later.Entries) AddOnce(merged.Entries, entry);
  merged.Shortcuts = Earlier.Shortcuts;
  for (const std::string& shortcut : Later.Shortcuts) AddOnce(merged.Shortcuts, shortcut);
  merged.Dirs = Earlier.Dirs;
  for (const std::string& dir : Later.Dirs) AddOnce(merged.Dirs, dir);
  merged.MadeRoot = Earlier.MadeRoot || Later.MadeRoot;
  merged.MadeAbove = std::max(Earlier.MadeAbove, Later.MadeAbove);
  // Files the later install wrote replace what the earlier one recorded;
  // the earlier install's other files are still its own.
  merged.Files = FilesLeftBehind(Earlier, Later);
  merged.Files.insert(merged.Files.end(), Later.Files.begin(), Later.Files.end());
  return merged;
}

std::vector<TRecordedFile> FilesLeftBehind(const TUninstallRecord& Earlier, const TUninstallRecord& Later) {
  std::set<std::string> later;
  for (const TRecordedFile& file : Later.Files) later.insert(archive::FoldedName(file.Path));
  std::vector<TRecordedFile> left;
  for (const TRecordedFile& file : Earlier.Files)
    if (later.count(archive::FoldedName(file.Path)) == 0) left.push_back(file);
  return left;
}

TFileFate FileFate(const TRecordedFile& Recorded, bool Found, bool Link, const TFileFacts& Facts) {
  // The link has to be asked about first: no file is opened then, so Found is false and the link
  // would pass for a missing file. Facts mean something only once a file was found.
  if (Link) return TFileFate::ffLink;
  if (!Found) return TFileFate::ffMissing;
  if (Facts.Size != Recorded.Size || Facts.Sha256 != Recorded.Sha256) return TFileFate::ffChanged;
  return TFileFate::ffRemove;
}

std::vector<std::string> RemovalOrder(const TUninstallRecord& Record) {
  // One pass per depth, deepest first: within a depth the record's order.
  std::size_t deepest = 0;
  for (const std::string& dir : Record.Dirs) deepest = std::max(deepest, Depth(dir));
  std::vector<std::string> order;
  order.reserve(Record.Dirs.size());
  // The counter is unsigned, so it is tested before it is lowered and the pass for depth 0 still
  // runs. The directories a, a\b and c come out as a\b, a, c, each after those below it.
  for (std::size_t depth = deepest + 1; depth-- > 0;)
    for (const std::string& dir : Record.Dirs)
      if (Depth(dir) == depth) order.push_back(dir);
  return order;
}

// Works on the spelling alone, so the path need not exist. C:\App\.\bin\..\Lib/ comes to
// C:\App\Lib and is then folded. A path without a root, such as bin\x or C:x, gives an empty
// string, which the callers have to treat as no place at all.
std::string CanonicalPath(const std::string& Path) {
  std::vector<std::string> parts;
  for (std::size_t at = 0;;) {
    const std::size_t stop = Path.find_first_of("\\/", at);
    parts.push_back(Path.substr(at, stop == std::string::npos ? std::string::npos : stop - at));
    if (stop == std::string::npos) break;
    at = stop + 1;
  }
  // The root, which ".." never climbs above: "C:", "\\server\share" or "".
  std::string canonical;
  std::size_t first = 0;
  // The share form is tried before the rooted one, whose test for an empty first part it would
  // pass as well.
  if (parts.size() >= 4 && parts[0].empty() && parts[1].empty() && !parts[2].empty() && !parts[3].empty()) {
    canonical = host::Concat({"\\\\", parts[2], "\\", parts[3]});
    first = 4;
  } else if (parts.size() >= 2 && parts[0].size() == 2 && parts[0][1] == ':' &&
             std::isalpha(static_cast<unsigned char>(parts[0][0]))) {
    canonical = parts[0];
    first = 1;
  } else if (parts.size() >= 2 && parts[0].empty()) {
    first = 1;  // rooted without a drive, as POSIX paths are
  } else {
    return std::string();
  }
  std::vector<std::string> kept;
  for (std::size_t i = first; i < parts.size(); ++i) {
    if (parts[i].empty() || parts[i] == ".") continue;
    if (parts[i] == "..") {
      if (!kept.empty()) kept.pop_back();
    } else {
      kept.push_back(parts[i]);
    }
  }
  // A bare root keeps a separator at its end, unlike any other result; CanonicalWithin allows for
  // that when it builds its prefix.
  if (kept.empty()) return archive::FoldedName(canonical + "\\");
  for (const std::string& part : kept) canonical.append("\\").append(part);
  return archive::FoldedName(canonical);
}

namespace {

// Whether canonical path is canonical folder or lies below it.
bool CanonicalWithin(const std::string& path, const std::string& folder, bool itself) {
  if (path.empty() || folder.empty()) return false;
  if (path == folder) return itself;
  // The separator belongs to the prefix, so that c:\apps does not count as lying below c:\app.
  const std::string prefix = folder.back() == '\\' ? folder : folder + "\\";
  return path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

bool PathWithin(const std::string& Path, const std::string& Folder) {
  return CanonicalWithin(CanonicalPath(Path), CanonicalPath(Folder), true);
}

bool PathBelow(const std::string& Path, const std::string& Folder) {
  // Folder itself does not count here, as it does in PathWithin: something in the install
  // directory is wanted, not the directory.
  return CanonicalWithin(CanonicalPath(Path), CanonicalPath(Folder), false);
}

std::string ShortcutPlaceFault(const std::string& FullPath, const std::vector<std::string>& ProgramsFolders) {
  const std::string path = CanonicalPath(FullPath);
  const std::size_t slash = path.rfind('\\');
  const std::string end = ".lnk";
  // The shortcut must lie directly in a Programs folder, not in one below it. Cutting c:\x.lnk
  // leaves "c:", which has no root and so gives an empty folder that matches nothing.
  const std::string folder = slash == std::string::npos ? std::string() : CanonicalPath(path.substr(0, slash));
  bool placed = false;
  for (const std::string& programs : ProgramsFolders)
    placed = placed || (!folder.empty() && CanonicalPath(programs) == folder);
  if (!placed || path.size() <= slash + 1 + end.size() || path.compare(path.size() - end.size(), end.size(), end) != 0)
    return "it is no shortcut in the Start menu's Programs folder";
  return std::string();
}

std::string ShortcutTargetFault(const std::string& Target, const std::string& Dir) {
  if (Target.empty()) return "its target cannot be read";
  if (!PathBelow(Target, Dir)) return host::Concat({"it leads to ", Target, ", outside ", Dir});
  return std::string();
}

std::string EntryElsewhere(const std::optional<std::string>& InstallLocation,
                           const std::optional<std::string>& UninstallString, const std::string& Dir) {
  // The entry is this install's only when both its directory and its uninstall command point to
  // Dir; the first that does not is the reason returned.
  if (!InstallLocation || CanonicalPath(*InstallLocation) != CanonicalPath(Dir))
    return InstallLocation ? "it belongs to the install in " + *InstallLocation : "it names no install directory";
  // The program that the command starts: quoted, or up to the first blank.
  std::string program;
  // From "C:\My App\Uninstall.exe" /x in quotation marks the path between them is taken. Without
  // the marks the program would be C:\My, so a path with a blank matches only when quoted.
  if (UninstallString && !UninstallString->empty() && (*UninstallString)[0] == '"') {
    const std::size_t close = UninstallString->find('"', 1);
    program = UninstallString->substr(1, close == std::string::npos ? std::string::npos : close - 1);
  } else if (UninstallString) {
    program = UninstallString->substr(0, UninstallString->find(' '));
  }
  if (program.empty() || CanonicalPath(program) != CanonicalPath(archive::JoinPath(Dir, kUninstallerName)))
    return UninstallString ? "its uninstall command is " + *UninstallString : "it has no uninstall command";
  return std::string();
}

namespace {

TFileFacts FactsOf(host::FileStream& File) {
  TFileFacts facts;
  bundle::Sha256 hash;
  std::vector<unsigned char> buffer(1 << 16);
  // Reads in pieces of 65536 bytes, so the file is never held whole. The size is the sum of the
  // bytes read, so it and the digest describe the same content.
  for (;;) {
    std::size_t got = File.Read(buffer.data(), buffer.size());
    if (got == 0) break;
    hash.Update(buffer.data(), got);
    facts.Size += got;
  }
  facts.Sha256 = hash.Finish();
  return facts;
}

// The directory part of a relative path ("" for a bare name) and its name.
std::string DirOf(const std::string& Path) {
  std::size_t at = Path.find_last_of("\\/");
  return at == std::string::npos ? std::string() : Path.substr(0, at);
}

std::string NameOf(const std::string& Path) {
  std::size_t at = Path.find_last_of("\\/");
  return at == std::string::npos ? Path : Path.substr(at + 1);
}

}  // namespace

std::unique_ptr<host::ExistingFile> OpenInstalled(host::FileSystem& Files, const std::string& Dir,
                                                  const std::string& Path) {
  // The directory is opened first and the file by its bare name in it. Null means that the
  // directory or the file is missing; other failures, a link among them, come as exceptions.
  std::unique_ptr<host::Directory> directory = Files.OpenDirectory(Dir, archive::JoinPath(Dir, DirOf(Path)), false);
  return directory ? directory->OpenExisting(NameOf(Path)) : nullptr;
}

TFileFacts ReadFileFacts(host::FileSystem& Files, const std::string& Dir, const std::string& Path) {
  std::unique_ptr<host::ExistingFile> file = OpenInstalled(Files, Dir, Path);
  if (!file) throw host::IoError(host::Concat({"Cannot open ", archive::JoinPath(Dir, Path), ": it is missing"}));
  return FactsOf(*file);
}

// Removes the files, then the directories, then lists what else remains. Left starts as the record
// without files and directories and gets back those that still have to go, so it can serve as the
// record for another try. A changed file or a link is given up for good: it appears in Kept, not
// in Left.
TRemovalReport RemoveRecordedFiles(host::FileSystem& Files, const std::string& Dir, const TUninstallRecord& Record,
                                   std::chrono::milliseconds Patience) {
  TRemovalReport report;
  report.Left = Record;
  report.Left.Files.clear();
  report.Left.Dirs.clear();
  std::set<std::string> kept;  // folded paths of files that stay by rule
  // The record is read as written: a path that resolves to a place outside
  // Dir (or to Dir itself) is never touched.
  auto outside = [&](const std::string& Path) {
    const std::string full = archive::JoinPath(Dir, Path);
    if (PathBelow(full, Dir)) return false;
    report.Kept.push_back(Path + " (it lies outside the install directory)");
    kept.insert(archive::FoldedName(Path));
    return true;
  };
  // One try at a file: empty when it is done with, else why it failed.
  auto remove = [&](const TRecordedFile& recorded) -> std::string {
    try {
      std::unique_ptr<host::ExistingFile> file;
      bool link = false;
      try {
        file = OpenInstalled(Files, Dir, recorded.Path);
      } catch (const host::LinkError&) {
        link = true;
      }
      TFileFacts facts;
      if (file) facts = FactsOf(*file);
      switch (FileFate(recorded, file != nullptr, link, facts)) {
        case TFileFate::ffRemove:
          // The object just hashed is the one removed. If that throws, the path is not yet in
          // Removed, so a later try cannot list it twice.
          file->Remove();
          report.Removed.push_back(recorded.Path);
          break;
        case TFileFate::ffChanged:
          report.Kept.push_back(recorded.Path + " (changed since the install)");
          kept.insert(archive::FoldedName(recorded.Path));
          break;
        case TFileFate::ffLink:
          report.Kept.push_back(recorded.Path + " (a link now stands there)");
          kept.insert(archive::FoldedName(recorded.Path));
          break;
        case TFileFate::ffMissing:
          break;
      }
      return std::string();
    } catch (const std::exception& error) {
      // A failure becomes a text instead of ending the run, so one stubborn file does not keep the
      // others from being removed.
      return error.what();
    }
  };
  // The pointers lead into Record.Files, which does not change during the call.
  std::vector<std::pair<const TRecordedFile*, std::string>> failed;
  for (const TRecordedFile& recorded : Record.Files)
    if (outside(recorded.Path)) {
      continue;
    } else if (std::string why = remove(recorded); !why.empty()) {
      failed.push_back({&recorded, why});
    }
  // A file another program holds for a moment (a virus scanner, the
  // shell reading an icon) is tried again, until Patience has passed.
  const auto step = std::chrono::milliseconds(250);
  // Only the pauses count, not the time the tries take. A Patience of 1000 ms gives four more
  // rounds, 300 ms gives two, and zero gives none.
  for (auto waited = std::chrono::milliseconds(0); !failed.empty() && waited < Patience; waited += step) {
    host::SleepFor(step);
    std::vector<std::pair<const TRecordedFile*, std::string>> still;
    for (const auto& [recorded, why] : failed)
      if (std::string again = remove(*recorded); !again.empty()) still.push_back({recorded, again});
    failed = std::move(still);
  }
  for (const auto& [recorded, why] : failed) {
    report.Failed.push_back(host::Concat({recorded->Path, ": ", why}));
    report.Left.Files.push_back(*recorded);
    kept.insert(archive::FoldedName(recorded->Path));
  }

  std::set<std::string> left_dirs;
  // The files had to go first, since only an empty directory is removed; deepest first lets a
  // parent become empty in the same run.
  for (const std::string& dir : RemovalOrder(Record)) {
    if (outside(dir)) continue;
    bool removed = false;
    try {
      std::unique_ptr<host::Directory> parent = Files.OpenDirectory(Dir, archive::JoinPath(Dir, DirOf(dir)), false);
      removed = parent && parent->RemoveEmptyDirectory(NameOf(dir));
      if (!parent) removed = true;  // its parent is gone, and it with it
    } catch (const host::IoError&) {
      // A link on the way: it stays, and what it leads to is not touched.
    }
    // Only a directory that still exists goes back into the record, whatever the reason it was not
    // removed.
    if (!removed && Files.DirectoryExists(archive::JoinPath(Dir, dir))) {
      report.Left.Dirs.push_back(dir);
      left_dirs.insert(archive::FoldedName(dir));
    }
  }
  // Whatever else stays in the directories the install made, or in the
  // install directory itself, was put there by someone else.
  std::vector<std::string> looked = {std::string()};
  for (const std::string& dir : report.Left.Dirs) looked.push_back(dir);
  // These two are passed over only directly in Dir; a file of the same name further down is
  // reported.
  std::set<std::string> own = {archive::FoldedName(kUninstallerName), archive::FoldedName(kRecordName)};
  for (const std::string& dir : looked) {
    std::vector<host::DirEntry> entries;
    try {
      entries = Files.ListDirectory(archive::JoinPath(Dir, dir));
    } catch (const host::IoError&) {
      continue;
    }
    // Sorted, so that the report does not depend on the order in which the system lists a
    // directory.
    std::sort(entries.begin(), entries.end(),
              [](const host::DirEntry& a, const host::DirEntry& b) { return a.name < b.name; });
    for (const host::DirEntry& entry : entries) {
      // A foreign directory is named once, with a "\" at its end, and not searched further.
      std::string path = dir.empty() ? entry.name : host::Concat({dir, "\\", entry.name});
      std::string folded = archive::FoldedName(path);
      if (kept.count(folded) || left_dirs.count(folded) || (dir.empty() && own.count(folded))) continue;
      report.Kept.push_back(host::Concat({path, (entry.is_directory ? "\\" : ""), " (not made by the install)"}));
    }
  }
  return report;
}

TUpgradeCleanup RemoveLeftBehind(host::FileSystem& Files, const std::string& Dir, const TUninstallRecord& Earlier,
                                 const TUninstallRecord& Fresh, std::chrono::milliseconds Patience) {
  // Only the files are narrowed down; all the earlier directories are tried. The new version's
  // files must already be in place, because they are what keeps a directory still in use from
  // being removed as empty.
  TUninstallRecord behind = Earlier;
  behind.Files = FilesLeftBehind(Earlier, Fresh);
  TUpgradeCleanup cleanup;
  cleanup.Report = RemoveRecordedFiles(Files, Dir, behind, Patience);
  // The removal also names whatever else lies in the directories, this
  // version's files among them; only the earlier version's are news here.
  std::vector<std::string> kept;
  for (const std::string& line : cleanup.Report.Kept)
    for (const TRecordedFile& file : behind.Files)
      if (line.compare(0, file.Path.size() + 2, file.Path + " (") == 0) {
        kept.push_back(line);
        break;
      }
  cleanup.Report.Kept = std::move(kept);
  // Merged with what the removal left, not with Earlier: files that are gone or given up drop out,
  // while those that could not be removed stay recorded for the uninstall.
  cleanup.Record = MergeRecords(cleanup.Report.Left, Fresh);
  return cleanup;
}
