#include "app/SetupLog.h"

#include <windows.h>

#include <cerrno>
#include <cstring>

#include "archive/paths.h"

std::string TSetupLog::Open(const std::string& Path) {
  FFile.reset(std::fopen(Path.c_str(), "ab"));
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
    if (!line.empty() || Text.empty()) lines += stamp + archive::Printable(line) + "\r\n";
    at = end + 1;
  }
  std::fwrite(lines.data(), 1, lines.size(), FFile.get());
  std::fflush(FFile.get());
}
