// What a directory list shows for an opened directory: its drive's root,
// the levels down to it, the directory itself and its subdirectories, each
// with the full path it stands for. Portable; the list control draws it.
#pragma once

#include <string>
#include <vector>

namespace ui {

enum class DirEntryKind { Root, Level, Opened, Sub };

struct DirListEntry {
  DirEntryKind kind;
  std::string text;  // what the row shows
  std::string path;  // what GetItemPath gives for the row
  int depth;         // indentation level, 0 for the root
};

// The drive part of a path: "C:" for C:\a, "\\server\share" for a
// network path, "" when the path has neither.
std::string DriveRoot(const std::string& Dir);

// The rows for opened directory Dir (a full path) and the names of its
// subdirectories, which are sorted by name without regard to case. When
// Dir is its drive's root, that root is the opened directory's row.
std::vector<DirListEntry> BuildDirList(const std::string& Dir, std::vector<std::string> Subdirs);

// The path of row Index; empty past the end (or before the start).
std::string DirItemPath(const std::vector<DirListEntry>& Entries, int Index);

}  // namespace ui
