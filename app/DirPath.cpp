#include "app/DirPath.h"

#include <windows.h>

namespace {

bool DirectoryExists(const std::string& Path) {
  DWORD attributes = GetFileAttributesA(Path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

EInOutError::EInOutError(unsigned long Code)
    : std::runtime_error("I/O error " + std::to_string(Code)), FErrorCode(Code) {}

void CreateDirPath(const std::string& Path) {
  std::string prefix;
  for (char c : Path) {
    prefix += c;
    if (c == '\\' && !DirectoryExists(prefix)) CreateDirectoryA(prefix.c_str(), nullptr);
  }
  if (!DirectoryExists(prefix) && !CreateDirectoryA(prefix.c_str(), nullptr)) throw EInOutError(GetLastError());
}
