/*
 * Turns a directory path and its subdirectory names into the indented rows of a directory list, by
 * string work alone. DriveRoot splits off the drive part, BuildDirList cuts the rest into one row
 * per level and adds the sorted subdirectories, and DirItemPath reads a row's path back by its
 * index.
 */
#include "ui/dir_model.h"

#include <algorithm>
#include <cctype>

namespace ui {

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool LessNoCase(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
  });
}

}  // namespace

// A drive letter or a full share name comes back without a separator after it: C:\a gives C: and
// \\server\share\x gives \\server\share. BuildDirList relies on this when it appends its own.
std::string DriveRoot(const std::string& Dir) {
  if (Dir.size() >= 2 && Dir[1] == ':') return Dir.substr(0, 2);
  if (Dir.size() >= 2 && IsSeparator(Dir[0]) && IsSeparator(Dir[1])) {
    // \\server\share: up to the separator after the share name.
    std::size_t server_end = Dir.find_first_of("\\/", 2);
    if (server_end == std::string::npos) return Dir;
    std::size_t share_end = Dir.find_first_of("\\/", server_end + 1);
    return share_end == std::string::npos ? Dir : Dir.substr(0, share_end);
  }
  return std::string();
}

std::vector<DirListEntry> BuildDirList(const std::string& Dir, std::vector<std::string> Subdirs) {
  std::vector<DirListEntry> entries;
  std::string root = DriveRoot(Dir);
  std::string rest = Dir.substr(root.size());
  // The levels below the root, the last of them the opened directory.
  std::vector<std::string> levels;
  std::size_t at = 0;
  while (at < rest.size()) {
    while (at < rest.size() && IsSeparator(rest[at])) ++at;
    std::size_t end = at;
    while (end < rest.size() && !IsSeparator(rest[end])) ++end;
    if (end > at) levels.push_back(rest.substr(at, end - at));
    at = end;
  }
  // Just one row is Opened: this one when no levels follow, else the last level. For C:\a\b the
  // depths are 0 for C:\, 1 for a, 2 for b and 3 for the subdirectories.
  entries.push_back({levels.empty() ? DirEntryKind::Opened : DirEntryKind::Root, root + "\\", root + "\\", 0});
  std::string path = root;
  for (std::size_t i = 0; i < levels.size(); ++i) {
    path.append("\\").append(levels[i]);
    bool opened = i + 1 == levels.size();
    entries.push_back({opened ? DirEntryKind::Opened : DirEntryKind::Level, levels[i], opened ? Dir : path,
                       static_cast<int>(i) + 1});
  }
  std::sort(Subdirs.begin(), Subdirs.end(), LessNoCase);
  std::string base = Dir;
  if (base.empty() || !IsSeparator(base.back())) base += "\\";
  for (const std::string& name : Subdirs)
    entries.push_back({DirEntryKind::Sub, name, base + name, static_cast<int>(levels.size()) + 1});
  return entries;
}

std::string DirItemPath(const std::vector<DirListEntry>& Entries, int Index) {
  if (Index < 0 || static_cast<std::size_t>(Index) >= Entries.size()) return std::string();
  return Entries[static_cast<std::size_t>(Index)].path;
}

}  // namespace ui
