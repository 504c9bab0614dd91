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
  std::string line = stamp + archive::Printable(Text) + "\r\n";
  std::fwrite(line.data(), 1, line.size(), FFile.get());
  std::fflush(FFile.get());
}
