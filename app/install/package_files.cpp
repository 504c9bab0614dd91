#include "app/install/package_files.h"

#include <optional>
#include <vector>

#include "archive/paths.h"
#include "archive/volumes.h"
#include "platform/concat.h"

namespace setup_app {

namespace {

const char kDescription[] = "Setup.inf";
const char kArchive[] = "Setup.pak";

// The directory part of a full path, with its last separator ("C:\Pkg\"),
// and the file name after it. Slashes count as separators: a POSIX host's
// paths have them.
struct SplitPath {
  std::string dir, name;
};

SplitPath Split(const std::string& path) {
  std::size_t at = path.find_last_of("\\/");
  if (at == std::string::npos) return {std::string(), path};
  return {path.substr(0, at + 1), path.substr(at + 1)};
}

// The name of the file Windows opens for a name: a stream after ':' and
// trailing dots and blanks dropped ("Setup.002:log" and "Setup.002." are
// Setup.002, "Setup." is Setup).
std::string FileNameOpened(std::string name) {
  name = name.substr(0, name.find(':'));
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
  return name;
}

// A name a volume of Setup.pak may have, as Windows opens it.
bool VolumeName(const std::string& opened) {
  return archive::IsVolumeNameOf(opened, kArchive) ||
         archive::SameNameIgnoringCase(opened, archive::ChangeFileExt(kArchive, ""));
}

// The identity of a directory given with its last separator.
std::optional<host::FileIdentity> DirectoryIdentity(host::FileSystem& Files, const std::string& dir) {
  return Files.Identity(dir + ".");
}

}  // namespace

std::string PackageFileFault(host::FileSystem& Files, const std::string& Path, const std::string& ExeName) {
  std::string full;
  try {
    full = host::FullPath(Path);
  } catch (const host::IoError&) {
    return std::string();
  }
  const SplitPath program = Split(ExeName);
  const std::string description = program.dir + kDescription, archive_path = program.dir + kArchive;
  const std::string read_only = ", which Setup only reads";

  if (std::optional<host::FileIdentity> id = Files.Identity(full)) {
    auto is = [&](const std::string& path) {
      std::optional<host::FileIdentity> other = Files.Identity(path);
      return other && *other == *id;
    };
    if (is(ExeName)) return host::Concat({"it is this program, ", ExeName, read_only});
    if (is(description)) return host::Concat({"it is the package's ", description, read_only});
    if (is(archive_path)) return host::Concat({"it is the package's archive ", archive_path, read_only});
    std::vector<host::DirEntry> entries;
    try {
      entries = Files.ListDirectory(program.dir);
    } catch (const host::IoError&) {
      // A directory that cannot be listed holds no volume Setup could read.
    }
    for (const host::DirEntry& entry : entries)
      if (!entry.is_directory && VolumeName(entry.name) && is(program.dir + entry.name))
        return host::Concat({"it is ", program.dir, entry.name, ", a volume of the package's archive", read_only});
  }

  // Names in the program's directory, also of files still to come: a
  // further volume may be put there later.
  const SplitPath log = Split(full);
  std::optional<host::FileIdentity> log_dir = DirectoryIdentity(Files, log.dir);
  std::optional<host::FileIdentity> own_dir = DirectoryIdentity(Files, program.dir);
  if (!log_dir || !own_dir || *log_dir != *own_dir) return std::string();
  const std::string name = FileNameOpened(log.name);
  using archive::SameNameIgnoringCase;
  if (SameNameIgnoringCase(name, FileNameOpened(program.name)))
    return host::Concat({"it is this program, ", ExeName, read_only});
  if (SameNameIgnoringCase(name, kDescription)) return host::Concat({"it is the package's ", description, read_only});
  if (SameNameIgnoringCase(name, kArchive))
    return host::Concat({"it is the package's archive ", archive_path, read_only});
  // By name alone only the names further volumes are written under: a
  // Setup.log beside the program is the user's to make.
  if (archive::HasVolumeExtension(name) && VolumeName(name))
    return host::Concat({"it is named like a further volume of the package's archive ", archive_path,
                         ", which Setup would read from there"});
  return std::string();
}

}  // namespace setup_app
