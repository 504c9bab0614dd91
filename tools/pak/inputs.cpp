/*
 * Turns the paths given for a new archive into writer entries, each with a stored Windows name, a
 * DOS time stamp, a size and the host path to read later. CollectInputs feeds the paths to a
 * Collector, which walks directories and puts every regular file through the same checks. The
 * first file that cannot be stored throws, so no partial list comes out, while things merely
 * skipped are noted as warnings. StoredName settles the names, and FlatNameGroups finds those that
 * collide once their directories are dropped, both for the warnings here and for the Setup.inf
 * check.
 */
#include "tools/pak/inputs.h"

#include <algorithm>
#include <iterator>
#include <map>

#include "archive/dos_time.h"
#include "archive/paths.h"
#include "archive/volumes.h"

namespace pak {

namespace {

#ifdef _WIN32
// A constant in place of further #ifdefs, so both sides of every test on it are compiled on each
// system.
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

// Outside Windows a backslash is an ordinary character in a name and separates nothing.
bool IsSeparator(char c) { return c == '/' || (kWindows && c == '\\'); }

std::string Backslashes(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

// "src" and "src/" both give "src/a.txt". An empty dir adds no slash, which would turn a relative
// name into one at the root.
std::string Join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  return IsSeparator(dir.back()) ? dir + name : dir + "/" + name;
}

// A file the archive being written would replace: its path and volume number.
struct OutputVolume {
  // Inputs are compared by this and not by path, so another spelling of the same path is still
  // recognised.
  host::FileIdentity id;
  std::string path;
  int number;
};

// Used once: Add for each path, then Take, which moves the result out. It keeps references to the
// file system and the options, so both must outlive it.
class Collector {
 public:
  Collector(host::FileSystem& fs, const InputOptions& options) : FFs(fs), FOptions(options) {
    if (options.output.empty()) return;
    // Tries every possible number instead of stopping at the first gap, since a later volume may
    // be there without an earlier one. Paths without an identity are not recorded.
    for (int number = 1; number <= archive::kMaxVolumes; ++number) {
      std::string path = number == 1 ? options.output : archive::VolumePath(options.output, number);
      if (std::optional<host::FileIdentity> id = FFs.Identity(path)) FOutputs.push_back({*id, path, number});
    }
  }

  // A path named by the user is treated more strictly than one met in a walk: here a device or a
  // dangling link throws, where Walk skips it with a warning.
  void Add(const std::string& path) {
    switch (FFs.Kind(path)) {
      case host::FileKind::Directory: Walk(path); break;
      case host::FileKind::File: File(path); break;
      case host::FileKind::Other:
        throw archive::WriteError("Cannot store " + path + ": it is not a regular file or a directory");
      case host::FileKind::None: {
        std::string why = FFs.LookupFault(path);
        throw host::IoError(why.empty() ? "Cannot find " + path : "Cannot store " + path + ": " + why);
      }
    }
  }

  Inputs Take() { return std::move(FInputs); }

 private:
  void Walk(const std::string& dir) {
    std::vector<host::DirEntry> items = FFs.ListDirectory(dir);
    // Sorting makes the order of entries independent of how the host lists a directory. It goes by
    // byte value, so "B.txt" comes before "a.txt".
    std::sort(items.begin(), items.end(),
              [](const host::DirEntry& a, const host::DirEntry& b) { return a.name < b.name; });
    for (const host::DirEntry& item : items) {
      std::string path = Join(dir, item.name);
      // Checked here already: the host reads a backslash as a separator and
      // would not find such a file at all.
      RefuseSeparatorsInName(item.name, path);
      // Only real directories are entered. A link to one falls through to the switch and is
      // skipped, which keeps a link to a parent directory from recursing for ever.
      if (item.is_directory) {
        Walk(path);
        continue;
      }
      switch (FFs.Kind(path)) {
        case host::FileKind::File: File(path); break;
        case host::FileKind::None: {
          // Listed, so something is there: a file the host may not look
          // at fails the archive; a link that leads nowhere holds nothing.
          std::string why = FFs.LookupFault(path);
          if (!why.empty()) throw host::IoError("Cannot store " + path + ": " + why);
          FInputs.warnings.push_back("skipping " + path + ": not a regular file");
          break;
        }
        case host::FileKind::Directory:  // a link to a directory, not followed
        case host::FileKind::Other:      // a FIFO, a socket, a device
          FInputs.warnings.push_back("skipping " + path + ": not a regular file");
          break;
      }
    }
  }

  // Writing the archive would empty or replace this input before it is read.
  void RefuseOutput(const std::string& path) {
    if (FOutputs.empty()) return;
    std::optional<host::FileIdentity> id = FFs.Identity(path);
    for (const OutputVolume& volume : FOutputs) {
      if (!id || *id != volume.id) continue;
      std::string which = volume.number == 1 ? "the archive being written"
                                             : "volume " + std::to_string(volume.number) + " of the archive being written";
      throw archive::WriteError("Cannot store " + path + ": it is " + volume.path + ", " + which +
                                ", which would replace it; write the archive elsewhere or move the file");
    }
  }

  // A POSIX name with a backslash or a colon would mean something else on Windows.
  static void RefuseSeparatorsInName(const std::string& name, const std::string& path) {
    if (!kWindows && name.find_first_of("\\:") != std::string::npos)
      throw archive::WriteError("Cannot store " + path + ": a backslash or colon in a file name is not allowed");
  }

  void File(const std::string& path) {
    RefuseOutput(path);
    // The whole path is checked, because one named by the user has not passed Walk's check and its
    // directories can become part of the stored name.
    RefuseSeparatorsInName(path, path);
    archive::WriterEntry entry;
    entry.name = StoredName(path, FOptions.base);
    std::string problem = archive::StoredNameProblem(entry.name, FOptions.code_page);
    if (!problem.empty()) throw archive::WriteError("Cannot store " + path + ": " + problem);
    std::optional<host::LocalTime> modified = FFs.FileModified(path);
    // A fixed time wins over everything, even when the file's own time could not be read. The
    // latest time is only a ceiling: with a limit in 2020, a file from 2023 gets the limit and one
    // from 2019 keeps its own time.
    if (FOptions.fixed_time)
      modified = FOptions.fixed_time;
    else if (modified && FOptions.latest_time && LaterThan(*modified, *FOptions.latest_time))
      modified = FOptions.latest_time;
    std::optional<std::int32_t> stamp = modified ? archive::EncodeDosStamp(*modified) : std::nullopt;
    if (!stamp)
      throw archive::WriteError("Cannot store " + path + ": its modification time lies outside 1980 to 2107");
    entry.stamp = *stamp;
    entry.size = FFs.FileSize(path);
    // Opened once now, so that a file that cannot be read fails before the
    // archive's first byte is written, naming the file and the cause.
    FFs.Open(path, host::OpenMode::Read);
    entry.source = path;
    // Added last, so FInputs holds only entries that passed every check above.
    FInputs.entries.push_back(entry);
  }

  host::FileSystem& FFs;
  const InputOptions& FOptions;
  std::vector<OutputVolume> FOutputs;
  Inputs FInputs;
};

}  // namespace

// True only when a is strictly later; equal times give false. The fields run from year to second
// and the first difference decides, so March 1 is later than February 29 of the same year whatever
// the hour. The arrays are passed in reverse, because the algorithm tests for less.
bool LaterThan(const host::LocalTime& a, const host::LocalTime& b) {
  const int x[] = {a.year, a.month, a.day, a.hour, a.minute, a.second};
  const int y[] = {b.year, b.month, b.day, b.hour, b.minute, b.second};
  return std::lexicographical_compare(std::begin(y), std::end(y), std::begin(x), std::end(x));
}

// Without a base the full path is stored, and a POSIX "/home/a.txt" becomes "Z:\home\a.txt", the
// drive form that extracting without a target directory insists on. With the base "C:\App",
// "./src//a.txt" becomes "C:\App\src\a.txt".
std::string StoredName(const std::string& host_path, const std::string& base) {
  if (base.empty()) {
    std::string full = host::FullPath(host_path);
    return kWindows ? full : "Z:" + Backslashes(full);
  }
  std::string relative;
  std::size_t at = 0;
  for (;;) {
    while (at < host_path.size() && IsSeparator(host_path[at])) ++at;
    if (at >= host_path.size()) break;
    std::size_t end = at;
    while (end < host_path.size() && !IsSeparator(host_path[end])) ++end;
    std::string part = host_path.substr(at, end - at);
    if (part == "..")
      throw archive::WriteError("Cannot store " + host_path +
                                " below a base: it climbs out with ..; run pak create from a directory that holds "
                                "it (cd there) and name it without ..");
    // Drops "." and, on Windows, a drive that opens the path: its colon has no place below a base.
    if (part != "." && !(kWindows && at == 0 && part.size() == 2 && part[1] == ':')) {
      relative += relative.empty() ? "" : "\\";
      relative += part;
    }
    at = end;
  }
  // Trailing backslashes go first, so "C:\App" and "C:\App\" give the same names, and "C:\" gets
  // its single backslash back below.
  std::string dir = base;
  while (!dir.empty() && dir.back() == '\\') dir.pop_back();
  return dir + "\\" + relative;
}

// Groups are keyed by file name with a to z raised to capitals, so "C:\a\Read.txt" and
// "C:\b\README.TXT" stay apart while "C:\b\READ.TXT" joins the first. Groups come out in key
// order, their names in input order, and names that stand alone are left out.
std::vector<std::vector<std::string>> FlatNameGroups(const std::vector<std::string>& names) {
  std::map<std::string, std::vector<std::string>> by_name;
  for (const std::string& name : names) {
    std::string key = archive::ExtractFileName(name);
    for (char& c : key)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    by_name[key].push_back(name);
  }
  std::vector<std::vector<std::string>> groups;
  for (auto& [key, group] : by_name)
    if (group.size() > 1) groups.push_back(std::move(group));
  return groups;
}

// Gives one warning for each group. CheckInf takes the same groups as faults when Folders=1 is not
// set.
std::vector<std::string> FlatNameClashes(const std::vector<archive::WriterEntry>& entries) {
  std::vector<std::string> names;
  for (const archive::WriterEntry& entry : entries) names.push_back(entry.name);
  std::vector<std::string> warnings;
  for (const std::vector<std::string>& group : FlatNameGroups(names)) {
    std::string text = "these files get one name in the flat layout, where every file lands in one directory:";
    for (const std::string& name : group) text += " " + name;
    text += " (Folders=1 in Setup.inf keeps the folders)";
    warnings.push_back(text);
  }
  return warnings;
}

// Entries follow the order of the paths. A path given twice is not merged: it yields two entries,
// which then show up together in a clash warning.
Inputs CollectInputs(host::FileSystem& fs, const std::vector<std::string>& paths, const InputOptions& options) {
  Collector collector(fs, options);
  for (const std::string& path : paths) collector.Add(path);
  Inputs inputs = collector.Take();
  for (std::string& warning : FlatNameClashes(inputs.entries)) inputs.warnings.push_back(std::move(warning));
  return inputs;
}

}  // namespace pak
