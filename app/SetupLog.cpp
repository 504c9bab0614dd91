#include "app/SetupLog.h"

#include <windows.h>

#include <cerrno>
#include <cstring>

#include "platform/concat.h"
#include "platform/utf8.h"
#include "platform/wide_text.h"

namespace {

// The length of the UTF-8 sequence at text[at] when it is a well-formed
// character that is no control character (C0, DEL, C1); 0 otherwise.
std::size_t ShownCharacter(const std::string& text, std::size_t at) {
  const host::Utf8Character next = host::NextUtf8(text, at);
  return next.length == 0 || host::IsControl(next.code) ? 0 : next.length;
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
      // One byte at a time: a tab becomes <0x09>, and U+0085, a control character of two bytes,
      // becomes <0xC2><0x85>. Unsigned, because a negative char would index outside the hex
      // digits.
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
  // Binary append keeps earlier runs' lines and writes "\r\n" unchanged. After a failure no file
  // is held, and Write stays silent.
  FFile.reset(_wfopen(host::Utf8ToWide(Path).c_str(), L"ab"));
  if (!FFile) return std::strerror(errno);
  return std::string();
}

void TSetupLog::Write(const std::string& Text) {
  if (!FFile) return;
  SYSTEMTIME now;
  GetLocalTime(&now);
  char stamp[32];
  wsprintfA(stamp, "%04u-%02u-%02u %02u:%02u:%02u ", now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute,
            now.wSecond);
  std::string lines;
  std::size_t at = 0;
  while (at <= Text.size()) {
    std::size_t end = Text.find('\n', at);
    if (end == std::string::npos) end = Text.size();
    std::string line = Text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() || Text.empty()) lines += host::Concat({stamp, Shown(line), "\r\n"});
    at = end + 1;
  }
  std::fwrite(lines.data(), 1, lines.size(), FFile.get());
  std::fflush(FFile.get());
}

void TSetupLog::Write(std::initializer_list<std::string_view> Pieces) {
  if (FFile) Write(host::Concat(Pieces));
}
