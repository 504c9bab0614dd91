// Windows host: paths are UTF-8, converted to UTF-16 once where they meet
// the system, and every call is the wide one. Names and texts the system
// gives back (listings, final paths, error texts) come back as UTF-8.
#include <windows.h>

#include <cstring>
#include <utility>

#include "platform/concat.h"
#include "platform/host_fs.h"
#include "platform/wide_text.h"

namespace host {

std::string SystemErrorText(unsigned long code) {
  wchar_t text[512] = {};
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                           sizeof text / sizeof text[0], nullptr);
  while (n > 0 && (text[n - 1] == L'\r' || text[n - 1] == L'\n' || text[n - 1] == L' ' || text[n - 1] == L'.')) --n;
  return WideToUtf8(std::wstring(text, n));
}

std::string LastErrorText() {
  DWORD code = GetLastError();
  std::string text = SystemErrorText(code);
  return text.empty() ? "error " + host::Decimal(code) : text;
}

namespace {

// throw IoError(BEFORE + SUBJECT + ": " + the last error's text), the text
// read first. The messages are put together here, once, rather than at each
// of the many places that throw them.
[[noreturn]] void ThrowLastError(const char* before, const std::string& subject) {
  const std::string error = LastErrorText();
  throw IoError(host::Concat({before, subject, ": ", error}));
}

// throw LinkError(LINK, LINK + " is a link").
[[noreturn]] void ThrowLink(const std::string& link) { throw LinkError(link, link + " is a link"); }

// throw LinkError(LINK, LINK + " is a link to " + the path it reaches).
[[noreturn]] void ThrowLinkTo(const std::string& link, const std::wstring& reached) {
  throw LinkError(link, host::Concat({link, " is a link to ", WideToUtf8(reached)}));
}

// throw IoError(BEFORE + SUBJECT + AFTER).
[[noreturn]] void ThrowIo(const char* before, const std::string& subject, const char* after) {
  throw IoError(host::Concat({before, subject, after}));
}

}  // namespace

std::string FullPath(const std::string& path) {
  std::wstring wide = Utf8ToWide(path);
  wchar_t full[MAX_PATH * 4];
  const DWORD size = sizeof full / sizeof full[0];
  DWORD n = GetFullPathNameW(wide.c_str(), size, full, nullptr);
  if (n == 0 || n >= size) ThrowLastError("Cannot resolve the path ", path);
  return WideToUtf8(std::wstring(full, n));
}

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The one owner of a kernel handle; closes it on destruction.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE handle) : FHandle(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
  ~Handle() { Reset(); }
  Handle(Handle&& other) noexcept : FHandle(std::exchange(other.FHandle, nullptr)) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      Reset();
      FHandle = std::exchange(other.FHandle, nullptr);
    }
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  HANDLE Get() const { return FHandle; }
  explicit operator bool() const { return FHandle != nullptr; }
  void Reset() {
    if (FHandle != nullptr) CloseHandle(FHandle);
    FHandle = nullptr;
  }

 private:
  HANDLE FHandle = nullptr;
};

// The FileStream operations on an open file handle, for plain streams and
// for new files alike (Base is FileStream or NewFile).
template <class Base>
class HandleStream : public Base {
 public:
  std::size_t Read(void* buffer, std::size_t count) override {
    DWORD got = 0;
    DWORD want = count > 0x40000000u ? 0x40000000u : static_cast<DWORD>(count);
    if (!ReadFile(FHandle.Get(), buffer, want, &got, nullptr)) ThrowLastError("Read error in ", this->Path());
    return got;
  }

  std::size_t Write(const void* buffer, std::size_t count) override {
    DWORD put = 0;
    DWORD want = count > 0x40000000u ? 0x40000000u : static_cast<DWORD>(count);
    if (!WriteFile(FHandle.Get(), buffer, want, &put, nullptr)) {
      DWORD code = GetLastError();
      if (code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL) return 0;
      ThrowLastError("Write error in ", this->Path());
    }
    return put;
  }

  std::int64_t Position() override { return Move(0, FILE_CURRENT); }
  void Seek(std::int64_t position) override { Move(position, FILE_BEGIN); }
  std::int64_t Size() override {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(FHandle.Get(), &size)) ThrowLastError("Cannot read size of ", this->Path());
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
    return SetFileTime(FHandle.Get(), nullptr, nullptr, &utc) != 0;
  }

 protected:
  template <class... BaseArguments>
  explicit HandleStream(Handle handle, BaseArguments&&... arguments)
      : Base(std::forward<BaseArguments>(arguments)...), FHandle(std::move(handle)) {}

  Handle FHandle;

 private:
  std::int64_t Move(std::int64_t offset, DWORD method) {
    LARGE_INTEGER distance, at;
    distance.QuadPart = offset;
    if (!SetFilePointerEx(FHandle.Get(), distance, &at, method)) ThrowLastError("Seek error in ", this->Path());
    return at.QuadPart;
  }
};

class Win32Stream final : public HandleStream<FileStream> {
 public:
  Win32Stream(std::string path, Handle handle) : HandleStream(std::move(handle), std::move(path)) {}

  std::unique_ptr<FileStream> Reopen() override {
    // The same file object's file, not its name; sharing what this handle
    // shares, so that the file stays held as it is.
    Handle again(ReOpenFile(FHandle.Get(), GENERIC_READ, FILE_SHARE_READ, 0));
    if (!again) return nullptr;
    return std::make_unique<Win32Stream>(Path(), std::move(again));
  }
};

// The path as the wide calls take it, refused when it holds a zero byte (the
// system would see less).
std::wstring Native(const std::string& path) {
  if (path.find('\0') != std::string::npos) throw PathError("Cannot use a file name that holds a zero byte");
  return Utf8ToWide(path);
}

bool Attributes(const std::string& path, WIN32_FILE_ATTRIBUTE_DATA& data) {
  return GetFileAttributesExW(Native(path).c_str(), GetFileExInfoStandard, &data) != 0;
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
  const std::wstring wa = Utf8ToWide(a), wb = Utf8ToWide(b);
  return wa.size() == wb.size() &&
         CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, wa.data(), static_cast<int>(wa.size()), wb.data(),
                        static_cast<int>(wb.size())) == CSTR_EQUAL;
}

// Compared as the file system compares names: case-insensitively, character by character.
bool SameName(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

// The path the system reached with the handle opened for path, links and
// substituted drives resolved ("\\?\C:\dir", "\\?\UNC\server\share\dir").
std::wstring FinalPath(HANDLE handle, const std::string& path) {
  std::wstring final_path(MAX_PATH, L'\0');
  // A volume without a drive letter has no such path; its GUID path serves
  // as well, for the root and every level below it alike.
  DWORD volume_name = VOLUME_NAME_DOS;
  for (;;) {
    DWORD n = GetFinalPathNameByHandleW(handle, &final_path[0], static_cast<DWORD>(final_path.size()),
                                        FILE_NAME_NORMALIZED | volume_name);
    if (n == 0 && volume_name == VOLUME_NAME_DOS) {
      volume_name = VOLUME_NAME_GUID;
      continue;
    }
    if (n == 0) throw IoError(host::Concat({"Cannot tell where ", path, " leads: ", LastErrorText()}));
    if (n < final_path.size()) {
      final_path.resize(n);
      return final_path;
    }
    final_path.resize(n);
  }
}

// The final path of name in the directory whose final path is directory.
std::wstring FinalChild(const std::wstring& directory, const std::wstring& name) {
  return !directory.empty() && directory.back() == L'\\' ? directory + name : directory + L'\\' + name;
}

std::string Join(const std::string& directory, const std::string& name) {
  return !directory.empty() && IsSeparator(directory.back()) ? directory + name : directory + '\\' + name;
}

// Wine gives its drives' serial numbers and no Unix device: see Identity.
bool RunsOnWine() {
  static const bool wine = GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
  return wine;
}

// A name in a directory this process picks for a file being written: "~",
// eight hex digits, ".tmp". Unpredictable enough to rarely meet another's.
std::string TemporaryName() {
  static LONG counter = 0;
  LARGE_INTEGER ticks;
  QueryPerformanceCounter(&ticks);
  std::uint64_t mix = static_cast<std::uint64_t>(ticks.QuadPart) ^
                      (static_cast<std::uint64_t>(GetCurrentProcessId()) << 32) ^
                      static_cast<std::uint64_t>(InterlockedIncrement(&counter)) * 0x9E3779B97F4A7C15u;
  mix ^= mix >> 31;
  mix *= 0xBF58476D1CE4E5B9u;
  mix ^= mix >> 29;
  char name[16];
  wsprintfA(name, "~%08lx.tmp", static_cast<unsigned long>(mix & 0xFFFFFFFFu));
  return name;
}

// Opened for holding: others may read and write (make files in a
// directory) but neither rename nor delete it while the handle is open,
// which asks for access that counts in that check (listing the directory).
// At a link, the link itself is opened.
Handle OpenDirectoryHandle(const std::string& path, bool at_link) {
  return Handle(CreateFileW(Native(path).c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS | (at_link ? FILE_FLAG_OPEN_REPARSE_POINT : 0), nullptr));
}

bool Information(HANDLE handle, BY_HANDLE_FILE_INFORMATION& info) {
  return GetFileInformationByHandle(handle, &info) != 0;
}

// Renames the open file handle to the full path to, replacing a file there
// only when replace: 0 when done, else the system's error code.
// ERROR_NOT_SUPPORTED stands for every code of a file system that renames
// no open file.
DWORD RenameByHandle(HANDLE handle, const std::wstring& to, bool replace) {
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + to.size() * sizeof(wchar_t));
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->ReplaceIfExists = replace ? TRUE : FALSE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(to.size() * sizeof(wchar_t));
  std::memcpy(rename->FileName, to.c_str(), (to.size() + 1) * sizeof(wchar_t));
  if (SetFileInformationByHandle(handle, FileRenameInfo, rename, static_cast<DWORD>(buffer.size()))) return 0;
  DWORD code = GetLastError();
  if (code == ERROR_INVALID_PARAMETER || code == ERROR_INVALID_FUNCTION || code == ERROR_CALL_NOT_IMPLEMENTED)
    code = ERROR_NOT_SUPPORTED;
  return code;
}

// Renames the open file handle, whose path is from, to a free temporary
// name in the same folder: 0 with the new path in to, else the system's
// error code. Where the file system renames no open file, by from's name
// when by_name.
DWORD RenameToTemporary(HANDLE handle, const std::wstring& from, bool by_name, std::wstring& to) {
  const std::wstring folder = from.substr(0, from.find_last_of(L'\\') + 1);
  DWORD code = ERROR_ALREADY_EXISTS;
  for (int attempt = 0; attempt < 16 && code == ERROR_ALREADY_EXISTS; ++attempt) {
    to = folder + Utf8ToWide(TemporaryName());
    code = RenameByHandle(handle, to, false);
    if (code == ERROR_NOT_SUPPORTED && by_name) code = MoveFileExW(from.c_str(), to.c_str(), 0) ? 0 : GetLastError();
    if (code == ERROR_FILE_EXISTS) code = ERROR_ALREADY_EXISTS;
  }
  return code;
}

// A file written under a temporary name in a held directory and renamed over
// its final name by its handle.
class Win32NewFile final : public HandleStream<NewFile> {
 public:
  // Its messages name the final path: the temporary name means nothing to
  // the user.
  Win32NewFile(Handle handle, std::string final_name, std::string final_path, std::wstring temporary_final,
               std::wstring target_final)
      : HandleStream(std::move(handle), final_path, std::move(final_name)),
        FFinalPath(std::move(final_path)),
        FTemporaryFinal(std::move(temporary_final)),
        FTargetFinal(std::move(target_final)) {}

  // A file put in place revocably and neither taken back nor settled
  // stays in place, and the file kept aside stays too.
  ~Win32NewFile() override {
    if (!FRevocable) Discard();
  }

  HANDLE Native() const { return FHandle.Get(); }

  void Close() override { FHandle.Reset(); }

  void Commit() override {
    if (FDone) ThrowIo("Cannot create file ", FFinalPath, ": it was already committed or removed");
    if (FHandle) {
      // The rename names the final path: these calls take no name relative
      // to a directory handle (Wine refuses one), and the directory is held,
      // so the path still leads to it.
      const DWORD code = RenameByHandle(FHandle.Get(), FTargetFinal, true);
      if (code == 0) {
        FHandle.Reset();
        FDone = true;
        return;
      }
      if (code != ERROR_NOT_SUPPORTED) Fail(code);
      // A file system that renames no open file: by name, once it is closed.
      FHandle.Reset();
    }
    // Closed (early, or for the fallback): by name, the directory being held.
    if (!MoveFileExW(FTemporaryFinal.c_str(), FTargetFinal.c_str(), MOVEFILE_REPLACE_EXISTING)) Fail(GetLastError());
    FDone = true;
  }

  void CommitRevocably() override {
    if (FDone || FRevocable || !FHandle) ThrowIo("Cannot create file ", FFinalPath, ": it is not a new file in hand");
    // A file that has the name is opened for its rename, and kept open: it
    // goes aside, and comes back or is removed, by this handle.
    Handle old(::CreateFileW(FTargetFinal.c_str(), DELETE | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!old && GetLastError() != ERROR_FILE_NOT_FOUND) Refuse(GetLastError());
    std::wstring aside;
    if (old) {
      BY_HANDLE_FILE_INFORMATION info;
      if (!Information(old.Get(), info)) Refuse(GetLastError());
      // A link, or under Wine a Unix link the handle follows, has the name.
      if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
          !SameName(FinalPath(old.Get(), FFinalPath), FTargetFinal))
        ThrowLink(FFinalPath);
      if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) Refuse(ERROR_DIRECTORY);
      if (const DWORD code = RenameToTemporary(old.Get(), FTargetFinal, true, aside); code != 0) Refuse(code);
    }
    DWORD code = RenameByHandle(FHandle.Get(), FTargetFinal, false);
    if (code == ERROR_NOT_SUPPORTED) code = ERROR_ACCESS_DENIED;
    if (code != 0) {
      if (old && RenameByHandle(old.Get(), FTargetFinal, false) != 0) MoveFileExW(aside.c_str(), FTargetFinal.c_str(), 0);
      Refuse(code);
    }
    FOld = std::move(old);
    FAside = std::move(aside);
    FRevocable = true;
  }

  void Withdraw() override {
    if (!FRevocable) ThrowIo("Cannot take ", FFinalPath, " back: it was not put in place so");
    // Back under a temporary name first, so that the name is free at once,
    // then removed as any discarded file is.
    std::wstring temporary;
    if (const DWORD code = RenameToTemporary(FHandle.Get(), FTargetFinal, false, temporary); code != 0) {
      SetLastError(code);
      throw IoError(host::Concat({"Cannot take ", FFinalPath, " back: ", LastErrorText()}));
    }
    FTemporaryFinal = temporary;
    FRevocable = false;
    if (FOld) {
      DWORD code = RenameByHandle(FOld.Get(), FTargetFinal, false);
      if (code == ERROR_NOT_SUPPORTED)
        code = MoveFileExW(FAside.c_str(), FTargetFinal.c_str(), 0) ? 0 : GetLastError();
      FOld.Reset();
      if (code != 0) {
        SetLastError(code);
        throw IoError(host::Concat(
            {"Cannot put the earlier ", FFinalPath, " back (it is ", WideToUtf8(FAside), "): ", LastErrorText()}));
      }
    }
    Discard();
  }

  std::string Settle() override {
    if (!FRevocable) return std::string();
    FRevocable = false;
    FDone = true;
    FHandle.Reset();
    if (!FOld) return std::string();
    FILE_DISPOSITION_INFO remove{TRUE};
    const bool removed = SetFileInformationByHandle(FOld.Get(), FileDispositionInfo, &remove, sizeof remove) != 0;
    const DWORD code = GetLastError();
    FOld.Reset();
    if (removed || DeleteFileW(FAside.c_str())) return std::string();
    // In use (a program still running from it): it goes at the next start.
    MoveFileExW(FAside.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    SetLastError(code);
    return host::Concat({"the earlier ", FFinalPath, " stays as ", WideToUtf8(FAside), ": ", LastErrorText()});
  }

 private:
  // The revocable rename failed with code: nothing changed, the temporary
  // file stays for the caller.
  [[noreturn]] void Refuse(DWORD code) {
    if (code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION) {
      SetLastError(code);
      throw FileInUse(host::Concat({"Cannot create file ", FFinalPath, ": ", LastErrorText()}));
    }
    SetLastError(code);
    ThrowLastError("Cannot create file ", FFinalPath);
  }

  // The rename failed with code: the temporary file goes, and the failure
  // is reported.
  [[noreturn]] void Fail(DWORD code) {
    Discard();
    SetLastError(code);
    ThrowLastError("Cannot create file ", FFinalPath);
  }

  // Removes the temporary file, by its handle while it is open.
  void Discard() {
    if (FDone) return;
    FDone = true;
    if (FHandle) {
      FILE_DISPOSITION_INFO remove{TRUE};
      if (SetFileInformationByHandle(FHandle.Get(), FileDispositionInfo, &remove, sizeof remove)) {
        FHandle.Reset();
        return;
      }
      FHandle.Reset();
    }
    DeleteFileW(FTemporaryFinal.c_str());
  }

  std::string FFinalPath;
  std::wstring FTemporaryFinal;
  std::wstring FTargetFinal;
  bool FDone = false;
  // Put in place by CommitRevocably, and not yet withdrawn or settled;
  // the file that had the name, open, and where it was set aside.
  bool FRevocable = false;
  Handle FOld;
  std::wstring FAside;
};

// An existing file opened for reading and for its removal by this handle.
// Meanwhile others may only read it (and only with handles that would let it
// be deleted): what was read is what is removed, and no other file can take
// its name.
class Win32ExistingFile final : public HandleStream<ExistingFile> {
 public:
  Win32ExistingFile(std::string path, Handle handle) : HandleStream(std::move(handle), std::move(path)) {}

  void Remove() override {
    if (!FHandle) ThrowIo("Cannot remove ", Path(), ": it is no longer open");
    // A read-only file refuses this, and keeps its attribute: the user made
    // it so.
    FILE_DISPOSITION_INFO remove{TRUE};
    if (!SetFileInformationByHandle(FHandle.Get(), FileDispositionInfo, &remove, sizeof remove))
      ThrowLastError("Cannot remove ", Path());
    FHandle.Reset();
  }
};

// A directory held open with the levels that led to it, none of which can be
// renamed or removed meanwhile (through this system; under Wine, Unix
// programs are not held back).
class Win32Directory final : public Directory {
 public:
  Win32Directory(std::string path, std::vector<Handle> levels, std::wstring final_path)
      : Directory(std::move(path)), FLevels(std::move(levels)), FFinal(std::move(final_path)) {}

  std::unique_ptr<NewFile> CreateNew(const std::string& name) override {
    std::string path = Join(Path(), name);
    if (!IsFileName(name))
      throw PathError(host::Concat({"Cannot create file ", path, ": not a name of a file in ", Path()}));
    std::wstring target = FinalChild(FFinal, Utf8ToWide(name));
    RefuseUnreplaceable(path, target);

    for (int attempt = 0; attempt < 16; ++attempt) {
      std::string temporary_name = TemporaryName();
      std::string temporary = Join(Path(), temporary_name);
      Handle file(::CreateFileW(Native(temporary).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
      if (!file) {
        DWORD code = GetLastError();
        if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) continue;
        ThrowLastError("Cannot create file ", path);
      }
      std::wstring temporary_final = FinalChild(FFinal, Utf8ToWide(temporary_name));
      auto made = std::make_unique<Win32NewFile>(std::move(file), name, path, temporary_final, target);
      // The directory's name led elsewhere than to the directory held.
      if (!SameName(FinalPath(made->Native(), temporary), temporary_final))
        ThrowLink(Path());  // made is removed on the way out
      return made;
    }
    throw IoError(host::Concat({"Cannot create file ", path, ": no free temporary name in ", Path()}));
  }

  std::unique_ptr<ExistingFile> OpenExisting(const std::string& name) override {
    std::string path = Join(Path(), name);
    if (!IsFileName(name))
      throw PathError(host::Concat({"Cannot open file ", path, ": not a name of a file in ", Path()}));
    // Sharing reading only: while it is held nobody writes to it (what was
    // read stays what is removed), and nobody renames or deletes it, nor
    // renames another file over its name, as each of those needs a handle
    // that shares deletion. Another's handle open for writing or deleting
    // makes this open fail instead.
    Handle file(::CreateFileW(Native(path).c_str(), GENERIC_READ | DELETE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) {
      if (GetLastError() == ERROR_FILE_NOT_FOUND) return nullptr;
      ThrowLastError("Cannot open file ", path);
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!Information(file.Get(), info)) ThrowLastError("Cannot open file ", path);
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ThrowLink(path);
    if (GetFileType(file.Get()) != FILE_TYPE_DISK) ThrowIo("Cannot open file ", path, ": not a regular file");
    // A link the handle does not show as one (Wine follows Unix links).
    std::wstring reached = FinalPath(file.Get(), path);
    if (!SameName(reached, FinalChild(FFinal, Utf8ToWide(name)))) ThrowLinkTo(path, reached);
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ThrowIo("Cannot open file ", path, ": it is a directory");
    return std::make_unique<Win32ExistingFile>(path, std::move(file));
  }

  bool RemoveEmptyDirectory(const std::string& name) override {
    if (!IsFileName(name)) return false;
    std::string path = Join(Path(), name);
    // Others may look into it and make files in it (the removal then fails),
    // but not rename it: the directory checked is the one removed.
    Handle directory(::CreateFileW(Native(path).c_str(), DELETE | FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    BY_HANDLE_FILE_INFORMATION info;
    if (!directory || !Information(directory.Get(), info)) return false;
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) || !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
      return false;
    // Under Wine a Unix link is followed, and looks like what it leads to.
    try {
      if (!SameName(FinalPath(directory.Get(), path), FinalChild(FFinal, Utf8ToWide(name)))) return false;
    } catch (const IoError&) {
      return false;
    }
    // A directory that is not empty refuses this.
    FILE_DISPOSITION_INFO remove{TRUE};
    return SetFileInformationByHandle(directory.Get(), FileDispositionInfo, &remove, sizeof remove) != 0;
  }

 private:
  // True for a single name of an entry in this directory, as the system
  // keeps it; throws PathError for one holding a zero byte.
  static bool IsFileName(const std::string& name) {
    Checked(name);
    return !name.empty() && name != "." && name != ".." && name.find_first_of("\\/:") == std::string::npos &&
           name.back() != '.' && name.back() != ' ';
  }

  // Throws unless the name is free or a regular file this user may replace
  // now: checked before anything is written.
  void RefuseUnreplaceable(const std::string& path, const std::wstring& target) {
    Handle existing(::CreateFileW(Native(path).c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!existing) {
      if (GetLastError() == ERROR_FILE_NOT_FOUND) return;
      ThrowLastError("Cannot open file ", path);
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!Information(existing.Get(), info)) ThrowLastError("Cannot open file ", path);
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ThrowLink(path);
    // A link the handle does not show as one (Wine follows Unix links).
    std::wstring reached = FinalPath(existing.Get(), path);
    if (!SameName(reached, target)) ThrowLinkTo(path, reached);
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ThrowIo("Cannot open file ", path, ": it is a directory");
    if (GetFileType(existing.Get()) != FILE_TYPE_DISK) ThrowIo("Cannot open file ", path, ": not a regular file");
    // Read-only files are refused as an open for writing refuses them;
    // looked at here too, as a rename might replace one (Wine run by root).
    if (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) {
      SetLastError(ERROR_ACCESS_DENIED);
      ThrowLastError("Cannot open file ", path);
    }
    existing.Reset();
    // Opening it exclusively for writing fails while another has it open.
    Handle writable(
        ::CreateFileW(Native(path).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!writable) ThrowLastError("Cannot open file ", path);
  }

  std::vector<Handle> FLevels;
  std::wstring FFinal;
};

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

  bool MakeDirectory(const std::string& path) override { return CreateDirectoryW(Native(path).c_str(), nullptr) != 0; }

  void ForceDirectories(const std::string& path) override {
    if (path.empty()) throw IoError("Unable to create directory");
    Checked(path);
    std::size_t start = RootLength(path);
    for (std::size_t i = start; i <= path.size(); ++i) {
      if (i == path.size() || IsSeparator(path[i])) {
        if (i == 0 || IsSeparator(path[i - 1])) continue;
        std::string level = path.substr(0, i);
        if (!DirectoryExists(level)) CreateDirectoryW(Native(level).c_str(), nullptr);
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
    } else if (mode == OpenMode::ReadHeld) {
      share = FILE_SHARE_READ;
    }
    // Looked at before opening: a directory or a device is no file to restore.
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (Attributes(path, data) && (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
      ThrowIo("Cannot open file ", path, ": it is a directory");
    Handle handle(CreateFileW(Native(path).c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle) ThrowLastError("Cannot open file ", path);
    if (GetFileType(handle.Get()) != FILE_TYPE_DISK) ThrowIo("Cannot open file ", path, ": not a regular file");
    return std::make_unique<Win32Stream>(path, std::move(handle));
  }

  std::vector<DirEntry> ListDirectory(const std::string& path) override {
    std::string pattern = Checked(path);
    if (!pattern.empty() && !IsSeparator(pattern.back())) pattern += '\\';
    pattern += '*';
    WIN32_FIND_DATAW item;
    HANDLE find = FindFirstFileW(Utf8ToWide(pattern).c_str(), &item);
    if (find == INVALID_HANDLE_VALUE) ThrowLastError("Cannot read directory ", path);
    std::vector<DirEntry> entries;
    do {
      std::string name = WideToUtf8(item.cFileName);
      if (name == "." || name == "..") continue;
      entries.push_back({name, (item.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
    } while (FindNextFileW(find, &item));
    FindClose(find);
    return entries;
  }

  bool RemoveFile(const std::string& path) override { return DeleteFileW(Native(path).c_str()) != 0; }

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
    Handle handle(CreateFileW(Native(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!handle) return std::nullopt;
    // Wine numbers each drive letter, not the Unix file system behind it: the
    // same file, reached on C: and (by a second hard link, or a Unix link)
    // on Z:, shows two serial numbers. Its drives are folders of one Unix
    // tree, and the file index is the Unix inode, so the index alone tells
    // the file there; two files of different Unix file systems with the same
    // inode number compare equal, which makes callers refuse, never
    // overwrite.
    if (!RunsOnWine()) {
      // 128-bit file ids (ReFS) from Windows 8 on; NTFS's fit in 64 bits.
      struct {
        ULONGLONG serial;
        ULONGLONG low, high;
      } id;
      constexpr auto kFileIdInfo = static_cast<FILE_INFO_BY_HANDLE_CLASS>(18);
      if (GetFileInformationByHandleEx(handle.Get(), kFileIdInfo, &id, sizeof id))
        return FileIdentity{id.serial ^ (id.high * 0x9E3779B97F4A7C15u), id.low};
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!Information(handle.Get(), info)) return std::nullopt;
    std::uint64_t index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return FileIdentity{RunsOnWine() ? 0 : info.dwVolumeSerialNumber, index};
  }

  std::unique_ptr<Directory> OpenDirectory(const std::string& root, const std::string& path, bool create) override {
    Checked(path);
    std::string base = Checked(root);
    while (base.size() > RootLength(base) && IsSeparator(base.back())) base.pop_back();
    std::string rest;
    bool below = !base.empty() && path.size() >= base.size() && SameText(path.substr(0, base.size()), base) &&
                 (path.size() == base.size() || IsSeparator(path[base.size()]) || IsSeparator(base.back()));
    if (below)
      rest = path.substr(base.size());
    else
      base = path;  // opened as named, nothing below looked at
    if (base.empty()) return nullptr;
    // Refused before anything is made: a "." or ".." level leaves the path
    // the walk checks.
    for (std::size_t at = 0; at < rest.size();) {
      std::size_t end = at;
      while (end < rest.size() && !IsSeparator(rest[end])) ++end;
      const std::string name = rest.substr(at, end - at);
      if (name == "." || name == "..")
        throw LinkError(Join(base, rest.substr(0, end)),
                        host::Concat({"Cannot go through ", Join(base, rest.substr(0, end)),
                                      ": it leaves the directory it is in"}));
      at = end + 1;
    }
    if (create && !DirectoryExists(base)) ForceDirectories(base);

    std::vector<Handle> levels;
    levels.push_back(OpenDirectoryHandle(base, false));
    BY_HANDLE_FILE_INFORMATION info;
    if (!levels.back() || !Information(levels.back().Get(), info) ||
        !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
      return nullptr;
    std::wstring final_path = FinalPath(levels.back().Get(), base);

    // Each level below, outermost first: made when missing, opened without
    // following a link, checked, and held, so that no level on the way can
    // be renamed or removed while the next one is looked up by its path.
    std::string level = base;
    for (std::size_t at = 0; at < rest.size();) {
      std::size_t end = at;
      while (end < rest.size() && !IsSeparator(rest[end])) ++end;
      std::string name = rest.substr(at, end - at);
      at = end + 1;
      if (name.empty()) continue;
      level = Join(level, name);
      if (create) CreateDirectoryW(Native(level).c_str(), nullptr);  // a level already there is looked at below
      Handle handle = OpenDirectoryHandle(level, true);
      if (!handle || !Information(handle.Get(), info)) return nullptr;
      if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ThrowLink(level);
      // Under Wine a Unix link is followed, and looks like what it leads to.
      std::wstring expected = FinalChild(final_path, Utf8ToWide(name));
      std::wstring reached = FinalPath(handle.Get(), level);
      if (!SameName(reached, expected)) ThrowLinkTo(level, reached);
      if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return nullptr;
      final_path = reached;
      levels.push_back(std::move(handle));
    }
    return std::make_unique<Win32Directory>(path, std::move(levels), final_path);
  }

  std::optional<std::uint64_t> FreeSpace(const std::string& path) override {
    // Any directory of the volume will do; a share's wants its backslash.
    std::string directory = Checked(path);
    if (!directory.empty() && !IsSeparator(directory.back())) directory += '\\';
    ULARGE_INTEGER available;
    if (!GetDiskFreeSpaceExW(Utf8ToWide(directory).c_str(), &available, nullptr, nullptr)) return std::nullopt;
    return available.QuadPart;
  }
};

}  // namespace

std::unique_ptr<FileSystem> MakeNativeFileSystem(const HostOptions&) { return std::make_unique<Win32FileSystem>(); }

}  // namespace host
