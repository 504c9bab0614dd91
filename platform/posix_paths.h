// How Windows-form paths map onto a POSIX file system, shared by the POSIX
// host and by file systems that answer as it does (the fuzzers' memory file
// system). Plain functions of their inputs; they never touch the disk.
#pragma once

#include <string>
#include <vector>

namespace host {

// A path that starts with a drive letter and a colon ("C:...").
bool IsDrivePath(const std::string& path);

// The POSIX form of a path: backslashes become slashes; a drive path goes
// below drive_root (drive C of /srv/drives is /srv/drives/C). Throws
// PathError for a zero byte, for a drive path without a drive root, and for
// a drive path that climbs out of its drive.
std::string PosixPath(const std::string& path, const std::string& drive_root);

// Every level of path below root, outermost first, in POSIX form: the
// places where a link would lead a path elsewhere. Root itself is not
// among them; a path not below root has none. An empty root means the
// drive root for a drive path, and none otherwise.
std::vector<std::string> PosixLevelsBelow(const std::string& root, const std::string& path,
                                          const std::string& drive_root);

}  // namespace host
