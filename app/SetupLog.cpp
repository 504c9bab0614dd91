#include "app/SetupLog.h"

#include <windows.h>

#include <cerrno>
#include <cstring>

#include "platform/wide_text.h"

namespace {

// The length of the UTF-8 sequence at text[at] when it is a well-formed
// character that is no control character (C0, DEL, C1); 0 otherwise.
std::size_t ShownCharacter(const std::string& text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead >= 0x20 && lead < 0x7F) return 1;
  std::size_t length;
  unsigned code;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, code = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, code = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, code = lead & 0x07u;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0u) != 0x80u) return 0;
    code = (code << 6) | (byte(at + i) & 0x3Fu);
  }
  const unsigned least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return code <= 0x9F ? 0 : length;
}

// Text as a log line shows it: see TSetupLog::Write.
std::string Shown(const std::string& text) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    if (std::size_t length = ShownCharacter(text, at)) {
      out.append(text, at, length);
      at += length;
    } else {
      const auto byte = static_cast<unsigned char>(text[at++]);
      out += "<0x";
      out += hex[byte >> 4];
      out += hex[byte & 15];
      out += '>';
    }
  }
  return out;
}

}  // namespace

std::string TSetupLog::Open(const std::string& Path) {
  FFile.reset(_wfopen(host::Utf8ToWide(Path).c_str(), L"ab"));
  if (!FFile) return std::strerror(errno);
  return std::string();
}

void TSetupLog::Write(const std::string& Text) {
  if (!FFile) return;
  SYSTEMTIME now;
  GetLocalTime(&now);
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04u-%02u-%02u %02u:%02u:%02u ", now.wYear, now.wMonth, now.wDay, now.wHour,
                now.wMinute, now.wSecond);
  std::string lines;
  std::size_t at = 0;
  while (at <= Text.size()) {
    std::size_t end = Text.find('\n', at);
    if (end == std::string::npos) end = Text.size();
    std::string line = Text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() || Text.empty()) lines += stamp + Shown(line) + "\r\n";
    at = end + 1;
  }
  std::fwrite(lines.data(), 1, lines.size(), FFile.get());
  std::fflush(FFile.get());
}
