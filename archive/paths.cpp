/*
 * Splits, joins and compares Windows-form paths as plain text, judges whether a stored relative
 * name may be placed below a directory, and makes text fit to show. It works on the strings alone:
 * no state is kept between calls and the file system is not asked. The name check cuts a name at
 * its separators and puts each component through a series of refusals, the device name test last.
 */
#include "archive/paths.h"

#include <cctype>

#include "platform/concat.h"
#include "platform/utf8.h"

namespace archive {

std::string ExtractFileName(const std::string& path) {
  // A slash is no separator here, so "a/b.txt" comes back whole, while "C:x.txt" gives "x.txt".
  std::size_t at = path.find_last_of("\\:");
  return at == std::string::npos ? path : path.substr(at + 1);
}

std::string ExtractFileDir(const std::string& path) {
  std::size_t at = path.find_last_of("\\:");
  if (at == std::string::npos) return std::string();
  // For C:\x.dat the backslash is at 2 and follows the colon, so it stays: "C:" alone would mean
  // the drive's current directory. The test at > 0 guards path[at - 1] and lets "\x" give "\".
  if (path[at] == '\\' && at > 0 && path[at - 1] != ':' && path[at - 1] != '\\') return path.substr(0, at);
  return path.substr(0, at + 1);
}

std::string JoinPath(const std::string& Dir, const std::string& Name) {
  if (Dir.empty()) return Name;
  return host::Concat({Dir, (Dir.back() == '\\' || Dir.back() == '/' ? "" : "\\"), Name});
}

std::string ChangeFileExt(const std::string& path, const std::string& ext) {
  // Separators are searched together with the dot, so a dot in a directory name is not taken for
  // an extension: in "C:\a.b\c" the last match is the backslash at 6, and ext is appended.
  std::size_t dot = path.find_last_of(".\\/:");
  if (dot == std::string::npos || path[dot] != '.') return path + ext;
  return host::Concat({std::string_view(path).substr(0, dot), ext});
}

bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
  // Equal lengths also make b[i] valid for every i below.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

// Works on its own copy of the path. Bytes of multi-byte UTF-8 characters are 0x80 or more, so
// neither replacement can hit one.
std::string FoldedName(std::string path) {
  for (char& c : path) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == '/') c = '\\';
  }
  return path;
}

bool HasDrivePrefix(const std::string& path) {
  // The length is tested first, since the indexes after it need three characters.
  return path.size() >= 3 && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
         path[1] == ':' && path[2] == '\\';
}

namespace {

bool IsDeviceName(const std::string& component) {
  // Cut at the first dot, not the last: "NUL.tar.gz" gives "NUL".
  std::string base = component.substr(0, component.find('.'));
  // toupper is undefined for negative values, which a plain char from 0x80 up may be, hence the
  // cast.
  for (char& c : base) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Windows also ignores trailing spaces before the extension ("CON .txt").
  while (!base.empty() && base.back() == ' ') base.pop_back();
  static const char* const devices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"};
  for (const char* device : devices)
    if (base == device) return true;
  // Four bytes fit "COM1" or a lone superscript byte, five a superscript in UTF-8. "COM10" gets in
  // too, but its rest "10" stays two bytes long and is turned down below.
  if ((base.size() == 4 || base.size() == 5) && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0)) {
    // Windows counts the superscript digits (U+00B9, U+00B2, U+00B3) as
    // digits here: in UTF-8 0xC2 and the code page's byte, which a name
    // not yet decoded holds alone.
    std::string digit = base.substr(3);
    if (digit.size() == 2 && static_cast<unsigned char>(digit[0]) == 0xC2) digit.erase(0, 1);
    if (digit.size() != 1) return false;
    auto value = static_cast<unsigned char>(digit[0]);
    return (value >= '0' && value <= '9') || value == 0xB9 || value == 0xB2 || value == 0xB3;
  }
  return false;
}

bool IsSafeComponent(const std::string& component) {
  // Empty must be refused first, as back() below needs a character.
  if (component.empty() || component == "." || component == "..") return false;
  if (component.find(':') != std::string::npos || host::HoldsControl(component)) return false;
  char last = component.back();
  if (last == '.' || last == ' ') return false;
  return !IsDeviceName(component);
}

}  // namespace

bool IsSafeRelativeName(const std::string& name) {
  std::size_t start = 0;
  for (;;) {
    std::size_t end = name.find_first_of("\\/", start);
    if (!IsSafeComponent(name.substr(start, end == std::string::npos ? std::string::npos : end - start)))
      return false;
    if (end == std::string::npos) return true;
    // After a final separator start equals the size and substr gives an empty component, so "a\"
    // is refused, as are "\a" and "a\\b".
    start = end + 1;
  }
}

std::string Printable(const std::string& text) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  auto escape = [&](const char* prefix, unsigned value, int digits) {
    out += prefix;
    // Highest digit first: 0x1B with two digits shifts by 4, then 0, and gives "<0x1B>".
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += hex[(value >> shift) & 15];
    out += '>';
  };
  for (std::size_t i = 0; i < text.size();) {
    auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      if (byte < 0x20 || byte == 0x7F)
        escape("<0x", byte, 2);
      else
        out += text[i];
      ++i;
      continue;
    }
    const host::Utf8Character next = host::NextUtf8(text, i);
    if (next.length == 0) {
      escape("<0x", byte, 2);
      // Only one byte is passed over, so a valid character right after a bad byte is still
      // recognised.
      ++i;
      continue;
    }
    if (next.code <= 0x9F)
      escape("<U+", static_cast<unsigned>(next.code), 4);  // a C1 control, a character, unlike the byte <0x85>
    else
      out.append(text, i, next.length);
    i += next.length;
  }
  return out;
}

}  // namespace archive
