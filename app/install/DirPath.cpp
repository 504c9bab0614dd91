/*
 * Directory and environment helpers over the Windows API, taking and returning UTF-8 text and
 * converting to UTF-16 for the calls.
 */
#include "app/install/DirPath.h"

#include <windows.h>

#include "platform/concat.h"
#include "platform/error.h"
#include "platform/host_fs.h"
#include "platform/wide_text.h"

namespace {

bool DirectoryExists(const std::wstring& Path) {
  DWORD attributes = GetFileAttributesW(Path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

EInOutError::EInOutError(unsigned long Code)
    : host::Error("I/O error " + host::Decimal(Code)), FErrorCode(Code) {}

std::optional<std::string> EnvironmentValue(const std::string& Name) {
  const std::wstring name = host::Utf8ToWide(Name);
  for (DWORD size = 256;;) {
    std::wstring value(size, L'\0');
    // Zero is returned for an empty value as well as for a missing one; clearing the error first
    // keeps an older code from deciding between them.
    SetLastError(ERROR_SUCCESS);
    const DWORD n = GetEnvironmentVariableW(name.c_str(), value.data(), size);
    if (n == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (n < size) return host::WideToUtf8(value.substr(0, n));
    // When the buffer is too small, n counts the terminator too: a 300-character value gives 301,
    // and the next round fits.
    size = n;
  }
}

setup_app::ExpandedDir ExpandDirHere(const std::string& Text, const std::string& Source) {
  return setup_app::ExpandDir(Text, Source, EnvironmentValue);
}

void CreateDirPath(const std::string& Path) {
  std::wstring prefix;
  for (wchar_t c : host::Utf8ToWide(Path)) {
    prefix += c;
    if (c == L'\\' && !DirectoryExists(prefix)) CreateDirectoryW(prefix.c_str(), nullptr);
  }
  if (!DirectoryExists(prefix) && !CreateDirectoryW(prefix.c_str(), nullptr)) throw EInOutError(GetLastError());
}

std::string FullOrAsTyped(const std::string& Dir) {
  try {
    return host::FullPath(Dir);
  } catch (const host::IoError&) {
    return Dir;
  }
}
