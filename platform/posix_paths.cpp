/*
 * Turns drive paths and backslash paths into ones a POSIX system can open, and lists the levels on
 * the way to them. PosixLevelsBelow sends both root and path through PosixPath first, so the two
 * are compared in one form and a path PosixPath refuses throws from either function.
 */
#include "platform/posix_paths.h"

#include "platform/host_fs.h"

namespace host {

bool IsDrivePath(const std::string& path) {
  return path.size() >= 2 && path[1] == ':' &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

std::string PosixPath(const std::string& path, const std::string& drive_root) {
  if (path.find('\0') != std::string::npos) throw PathError("Cannot use a file name that holds a zero byte");
  if (!IsDrivePath(path)) {
    std::string out = path;
    for (char& c : out)
      if (c == '\\') c = '/';
    return out;
  }
  if (drive_root.empty())
    throw PathError("Cannot place " + path + " on this system: it names a drive; give a drive root");
  char letter = path[0];
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  std::string out = drive_root + "/" + letter;
  std::string part;
  // Components after "X:"; none may climb out of the drive.
  for (std::size_t i = 2; i <= path.size(); ++i) {
    // The extra turn at i == path.size() acts as a closing separator, so the last part is handled
    // like the others: with drive root /srv, "c:\x\.\y" gives /srv/C/x/y.
    char c = i < path.size() ? path[i] : '\\';
    if (c == '\\' || c == '/') {
      if (part == "..") throw PathError("Cannot place " + path + " on this system: it leaves its drive");
      if (!part.empty() && part != ".") out += "/" + part;
      part.clear();
    } else {
      part += c;
    }
  }
  if (!path.empty() && (path.back() == '\\' || path.back() == '/')) out += "/";
  return out;
}

std::vector<std::string> PosixLevelsBelow(const std::string& root, const std::string& path,
                                          const std::string& drive_root) {
  std::string native = PosixPath(path, drive_root);
  std::string base;
  if (!root.empty())
    base = PosixPath(root, drive_root);
  else if (IsDrivePath(path) && !drive_root.empty())
    base = drive_root;
  else
    return {};
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  // A bare prefix match is not enough: /srv/C is no parent of /srv/Cx. A base of "/" is its own
  // separator, hence the exception.
  if (native.compare(0, base.size(), base) != 0 || native.size() <= base.size() ||
      (native[base.size()] != '/' && base != "/"))
    return {};
  std::vector<std::string> levels;
  // For base /srv and path /srv/a/b the cuts fall at 6 and 8, giving /srv/a and /srv/a/b.
  for (std::size_t at = base.size() + 1; at <= native.size(); ++at) {
    if (at < native.size() && native[at] != '/') continue;
    if (native[at - 1] == '/') continue;
    levels.push_back(native.substr(0, at));
  }
  return levels;
}

}  // namespace host
