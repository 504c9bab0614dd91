#include "archive/paths.h"

#include <cctype>

namespace archive {

std::string ExtractFileName(const std::string& path) {
  std::size_t at = path.find_last_of("\\:");
  return at == std::string::npos ? path : path.substr(at + 1);
}

std::string ExtractFileDir(const std::string& path) {
  std::size_t at = path.find_last_of("\\:");
  if (at == std::string::npos) return std::string();
  if (path[at] == '\\' && at > 0 && path[at - 1] != ':' && path[at - 1] != '\\') return path.substr(0, at);
  return path.substr(0, at + 1);
}

std::string ChangeFileExt(const std::string& path, const std::string& ext) {
  std::size_t dot = path.find_last_of(".\\/:");
  if (dot == std::string::npos || path[dot] != '.') return path + ext;
  return path.substr(0, dot) + ext;
}

bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

bool HasDrivePrefix(const std::string& path) {
  return path.size() >= 3 && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
         path[1] == ':' && path[2] == '\\';
}

namespace {

bool IsDeviceName(const std::string& component) {
  std::string base = component.substr(0, component.find('.'));
  for (char& c : base) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Windows also ignores trailing spaces before the extension ("CON .txt").
  while (!base.empty() && base.back() == ' ') base.pop_back();
  static const char* const devices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"};
  for (const char* device : devices)
    if (base == device) return true;
  if (base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0)) {
    // Windows counts the superscript digits of the ANSI code page (1, 2, 3) as digits here.
    auto digit = static_cast<unsigned char>(base[3]);
    return (digit >= '0' && digit <= '9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
  }
  return false;
}

bool IsSafeComponent(const std::string& component) {
  if (component.empty() || component == "." || component == "..") return false;
  for (char c : component) {
    auto byte = static_cast<unsigned char>(c);
    if (c == ':' || byte < 0x20 || byte == 0x7F) return false;
  }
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
    start = end + 1;
  }
}

std::string Printable(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || (byte >= 0x80 && byte <= 0x9F)) {
      static const char hex[] = "0123456789ABCDEF";
      out += "<0x";
      out += hex[byte >> 4];
      out += hex[byte & 15];
      out += '>';
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace archive
