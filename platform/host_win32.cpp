// Windows host: the ANSI file functions, paths used as they are.
#include <windows.h>

#include "platform/host_fs.h"

namespace host {

std::string LastErrorText() {
  DWORD code = GetLastError();
  char text[512] = {};
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                           sizeof text, nullptr);
  while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == ' ' || text[n - 1] == '.')) --n;
  if (n == 0) return "error " + std::to_string(code);
  return std::string(text, n);
}

std::string FullPath(const std::string& path) {
  char full[MAX_PATH * 4];
  DWORD n = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
  if (n == 0 || n >= sizeof full) throw IoError("Cannot resolve the path " + path + ": " + LastErrorText());
  return std::string(full, n);
}

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

class Win32Stream final : public FileStream {
 public:
  Win32Stream(std::string path, HANDLE handle) : FileStream(std::move(path)), FHandle(handle) {}
  ~Win32Stream() override { CloseHandle(FHandle); }

  std::size_t Read(void* buffer, std::size_t count) override {
    DWORD got = 0;
    DWORD want = count > 0x40000000u ? 0x40000000u : static_cast<DWORD>(count);
    if (!ReadFile(FHandle, buffer, want, &got, nullptr))
      throw IoError("Read error in " + Path() + ": " + LastErrorText());
    return got;
  }

  std::size_t Write(const void* buffer, std::size_t count) override {
    DWORD put = 0;
    DWORD want = count > 0x40000000u ? 0x40000000u : static_cast<DWORD>(count);
    if (!WriteFile(FHandle, buffer, want, &put, nullptr)) {
      DWORD code = GetLastError();
      if (code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL) return 0;
      throw IoError("Write error in " + Path() + ": " + LastErrorText());
    }
    return put;
  }

  std::int64_t Position() override { return Move(0, FILE_CURRENT); }
  void Seek(std::int64_t position) override { Move(position, FILE_BEGIN); }
  std::int64_t Size() override {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(FHandle, &size)) throw IoError("Cannot read size of " + Path() + ": " + LastErrorText());
    return size.QuadPart;
  }

  bool SetModified(const LocalTime& time) override {
    SYSTEMTIME fields{};
    fields.wYear = static_cast<WORD>(time.year);
    fields.wMonth = static_cast<WORD>(time.month);
    fields.wDay = static_cast<WORD>(time.day);
    fields.wHour = static_cast<WORD>(time.hour);
    fields.wMinute = static_cast<WORD>(time.minute);
    fields.wSecond = static_cast<WORD>(time.second);
    FILETIME local, utc;
    if (!SystemTimeToFileTime(&fields, &local) || !LocalFileTimeToFileTime(&local, &utc)) return false;
    return SetFileTime(FHandle, nullptr, nullptr, &utc) != 0;
  }

 private:
  std::int64_t Move(std::int64_t offset, DWORD method) {
    LARGE_INTEGER distance, at;
    distance.QuadPart = offset;
    if (!SetFilePointerEx(FHandle, distance, &at, method))
      throw IoError("Seek error in " + Path() + ": " + LastErrorText());
    return at.QuadPart;
  }

  HANDLE FHandle;
};

bool Attributes(const std::string& path, WIN32_FILE_ATTRIBUTE_DATA& data) {
  if (path.find('\0') != std::string::npos) throw PathError("Cannot use a file name that holds a zero byte");
  return GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data) != 0;
}

// Length of the part of the path that names its root: "C:\", "\\server\share\", "\".
std::size_t RootLength(const std::string& path) {
  if (path.size() >= 2 && path[1] == ':') return path.size() >= 3 && IsSeparator(path[2]) ? 3 : 2;
  if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
    std::size_t at = 2;
    for (int parts = 0; parts < 2 && at < path.size(); ++parts) {
      while (at < path.size() && !IsSeparator(path[at])) ++at;
      if (at < path.size()) ++at;
    }
    return at;
  }
  return !path.empty() && IsSeparator(path[0]) ? 1 : 0;
}

// The path, refused when it holds a zero byte (the system would see less).
const std::string& Checked(const std::string& path) {
  if (path.find('\0') != std::string::npos) throw PathError("Cannot use a file name that holds a zero byte");
  return path;
}

bool SameText(const std::string& a, const std::string& b) {
  return a.size() == b.size() && CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, a.data(), static_cast<int>(a.size()),
                                                b.data(), static_cast<int>(b.size())) == CSTR_EQUAL;
}

class Win32FileSystem final : public FileSystem {
 public:
  std::string NativePath(const std::string& path) override { return Checked(path); }

  bool FileExists(const std::string& path) override {
    WIN32_FILE_ATTRIBUTE_DATA data;
    return Attributes(path, data) && !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  }

  bool DirectoryExists(const std::string& path) override {
    WIN32_FILE_ATTRIBUTE_DATA data;
    return Attributes(path, data) && (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  }

  std::optional<LocalTime> FileModified(const std::string& path) override {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!Attributes(path, data) || (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return std::nullopt;
    FILETIME local;
    SYSTEMTIME fields;
    if (!FileTimeToLocalFileTime(&data.ftLastWriteTime, &local) || !FileTimeToSystemTime(&local, &fields))
      return std::nullopt;
    return LocalTime{fields.wYear, fields.wMonth, fields.wDay, fields.wHour, fields.wMinute, fields.wSecond};
  }

  std::int64_t FileSize(const std::string& path) override {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!Attributes(path, data) || (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return -1;
    return (static_cast<std::int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  }

  bool MakeDirectory(const std::string& path) override { return CreateDirectoryA(Checked(path).c_str(), nullptr) != 0; }

  void ForceDirectories(const std::string& path) override {
    if (path.empty()) throw IoError("Unable to create directory");
    Checked(path);
    std::size_t start = RootLength(path);
    for (std::size_t i = start; i <= path.size(); ++i) {
      if (i == path.size() || IsSeparator(path[i])) {
        if (i == 0 || IsSeparator(path[i - 1])) continue;
        std::string level = path.substr(0, i);
        if (!DirectoryExists(level)) CreateDirectoryA(level.c_str(), nullptr);
      }
    }
  }

  std::unique_ptr<FileStream> Open(const std::string& path, OpenMode mode) override {
    DWORD access = GENERIC_READ, share = FILE_SHARE_READ | FILE_SHARE_WRITE, disposition = OPEN_EXISTING;
    if (mode == OpenMode::Create) {
      access = GENERIC_READ | GENERIC_WRITE;
      share = 0;
      disposition = CREATE_ALWAYS;
    } else if (mode == OpenMode::Write) {
      access = GENERIC_WRITE;
      share = 0;
    }
    // Looked at before opening: a directory or a device is no file to restore.
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (Attributes(path, data) && (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
      throw IoError("Cannot open file " + path + ": it is a directory");
    HANDLE handle = CreateFileA(path.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) throw IoError("Cannot open file " + path + ": " + LastErrorText());
    if (GetFileType(handle) != FILE_TYPE_DISK) {
      CloseHandle(handle);
      throw IoError("Cannot open file " + path + ": not a regular file");
    }
    return std::make_unique<Win32Stream>(path, handle);
  }

  std::vector<DirEntry> ListDirectory(const std::string& path) override {
    std::string pattern = Checked(path);
    if (!pattern.empty() && !IsSeparator(pattern.back())) pattern += '\\';
    pattern += '*';
    WIN32_FIND_DATAA item;
    HANDLE find = FindFirstFileA(pattern.c_str(), &item);
    if (find == INVALID_HANDLE_VALUE) throw IoError("Cannot read directory " + path + ": " + LastErrorText());
    std::vector<DirEntry> entries;
    do {
      std::string name = item.cFileName;
      if (name == "." || name == "..") continue;
      entries.push_back({name, (item.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
    } while (FindNextFileA(find, &item));
    FindClose(find);
    return entries;
  }

  bool RemoveFile(const std::string& path) override { return DeleteFileA(Checked(path).c_str()) != 0; }

  FileKind Kind(const std::string& path) override {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!Attributes(path, data)) return FileKind::None;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return FileKind::Directory;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) return FileKind::Other;
    return FileKind::File;
  }

  std::string LookupFault(const std::string& path) override {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (Attributes(path, data)) return std::string();
    DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return std::string();
    return LastErrorText();
  }

  std::optional<FileIdentity> Identity(const std::string& path) override {
    // No access asked for: this works on files others hold open exclusively.
    HANDLE handle = CreateFileA(Checked(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info;
    bool known = GetFileInformationByHandle(handle, &info) != 0;
    CloseHandle(handle);
    if (!known) return std::nullopt;
    return FileIdentity{info.dwVolumeSerialNumber,
                        (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
  }

  std::optional<std::string> LinkBelow(const std::string& root, const std::string& path) override {
    Checked(path);
    std::string base = Checked(root);
    while (base.size() > RootLength(base) && IsSeparator(base.back())) base.pop_back();
    if (base.empty() || path.size() <= base.size() || !SameText(path.substr(0, base.size()), base)) return std::nullopt;
    if (!IsSeparator(path[base.size()]) && !IsSeparator(base.back())) return std::nullopt;
    for (std::size_t at = base.size() + 1; at <= path.size(); ++at) {
      if (at < path.size() && !IsSeparator(path[at])) continue;
      if (IsSeparator(path[at - 1])) continue;
      std::string level = path.substr(0, at);
      DWORD attributes = GetFileAttributesA(level.c_str());
      if (attributes == INVALID_FILE_ATTRIBUTES) return std::nullopt;  // the rest does not exist yet
      if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return level;
    }
    return std::nullopt;
  }

  std::optional<std::uint64_t> FreeSpace(const std::string& path) override {
    // Any directory of the volume will do; a share's wants its backslash.
    std::string directory = Checked(path);
    if (!directory.empty() && !IsSeparator(directory.back())) directory += '\\';
    ULARGE_INTEGER available;
    if (!GetDiskFreeSpaceExA(directory.c_str(), &available, nullptr, nullptr)) return std::nullopt;
    return available.QuadPart;
  }
};

}  // namespace

std::unique_ptr<FileSystem> MakeNativeFileSystem(const HostOptions&) { return std::make_unique<Win32FileSystem>(); }

}  // namespace host
