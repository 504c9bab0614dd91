// Choosing what goes into an archive: files and directories named on the
// command line, walked in sorted order, each with its stored name.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "archive/writer.h"
#include "platform/host_fs.h"

namespace pak {

struct InputOptions {
  // Windows directory ("C:\MyApp") for the inputs' relative paths; empty
  // stores absolute paths ("Z:\..." on POSIX, as Wine shows the root).
  std::string base;
  // The first volume of the archive being written, as given; empty for
  // none. An input that is the same file as it or as any of its further
  // volumes (OUT.002 to OUT.999), by whatever name or link, is refused.
  std::string output;
  // The code page the names are stored in: a name it cannot hold is refused.
  unsigned code_page = 1252;
  // Every file's time, when set (--stamp); else, when latest is set, a file
  // modified after it is given latest (SOURCE_DATE_EPOCH). Local times.
  std::optional<host::LocalTime> fixed_time;
  std::optional<host::LocalTime> latest_time;
};

// Whether local time a lies after b.
bool LaterThan(const host::LocalTime& a, const host::LocalTime& b);

struct Inputs {
  std::vector<archive::WriterEntry> entries;
  std::vector<std::string> warnings;
};

// Throws archive::WriteError naming the file for anything that cannot be
// stored (an output volume among the inputs included), and host::IoError
// naming the file and the system's cause for what cannot be found, looked
// at or opened, given or met inside a directory. Inside a directory, what
// holds nothing to store (a FIFO, a socket, a device, a link that leads
// nowhere or to a directory) is left out with a warning.
Inputs CollectInputs(host::FileSystem& fs, const std::vector<std::string>& paths, const InputOptions& options);

// Stored name for a host path: on Windows its absolute path, on POSIX
// "Z:" and the absolute path with backslashes; with a base, the base and
// the path as given (leading "/" and "./" dropped; ".." refused).
std::string StoredName(const std::string& host_path, const std::string& base);

// The stored names that a flat restore puts in one place, each group of two
// or more in the names' order: the same file name (after the last backslash
// or colon), ASCII letters compared without regard to case. Groups come in
// the order of that file name in upper case.
std::vector<std::vector<std::string>> FlatNameGroups(const std::vector<std::string>& names);

// Warnings for stored names that a flat restore puts in one place, one for
// each group of FlatNameGroups.
std::vector<std::string> FlatNameClashes(const std::vector<archive::WriterEntry>& entries);

}  // namespace pak
