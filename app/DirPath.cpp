#include "app/DirPath.h"

#include <windows.h>

#include "platform/wide_text.h"

namespace {

bool DirectoryExists(const std::wstring& Path) {
  DWORD attributes = GetFileAttributesW(Path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

EInOutError::EInOutError(unsigned long Code)
    : std::runtime_error("I/O error " + std::to_string(Code)), FErrorCode(Code) {}

void CreateDirPath(const std::string& Path) {
  std::wstring prefix;
  for (wchar_t c : host::Utf8ToWide(Path)) {
    prefix += c;
    if (c == L'\\' && !DirectoryExists(prefix)) CreateDirectoryW(prefix.c_str(), nullptr);
  }
  if (!DirectoryExists(prefix) && !CreateDirectoryW(prefix.c_str(), nullptr)) throw EInOutError(GetLastError());
}
