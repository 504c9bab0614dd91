#include "app/system/SystemEntries.h"

#include <windows.h>

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cstdint>
#include <cstring>
#include <utility>

#include "platform/concat.h"
#include "platform/error.h"
#include "platform/host_fs.h"
#include "platform/wide_text.h"
#include "ui/application.h"
#include "ui/handles.h"

namespace system_entries {

namespace {

using host::Utf8ToWide;
using host::WideToUtf8;

struct KeyTraits {
  static void Close(HKEY Key) { RegCloseKey(Key); }
};
using KeyHandle = ui::UniqueHandle<HKEY, KeyTraits>;

struct KernelTraits {
  static void Close(HANDLE Handle) { CloseHandle(Handle); }
};
using KernelHandle = ui::UniqueHandle<HANDLE, KernelTraits>;

// CreateFileW's result in an owner: nothing for INVALID_HANDLE_VALUE.
KernelHandle FileHandle(HANDLE Handle) { return KernelHandle(Handle == INVALID_HANDLE_VALUE ? nullptr : Handle); }

// The one owner of a COM interface pointer; releases it once.
template <class Interface>
class ComPtr {
 public:
  ComPtr() = default;
  ~ComPtr() { Reset(); }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;

  Interface* operator->() const { return FPointer; }
  explicit operator bool() const { return FPointer != nullptr; }
  // Where a call that hands out a new reference puts it; drops any held.
  void** Out() {
    Reset();
    return reinterpret_cast<void**>(&FPointer);
  }
  void Reset() {
    if (FPointer != nullptr) FPointer->Release();
    FPointer = nullptr;
  }

 private:
  Interface* FPointer = nullptr;
};

// COM for this thread while it lives.
class ComApartment {
 public:
  // The multithreaded apartment: the shell link object lives in either
  // kind, and this one needs no hidden window (a silent install shows none,
  // and makes none). A thread already in another apartment keeps it.
  ComApartment() : FResult(CoInitializeEx(nullptr, COINIT_MULTITHREADED | COINIT_DISABLE_OLE1DDE)) {}
  ~ComApartment() {
    if (FResult == S_OK || FResult == S_FALSE) CoUninitialize();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

 private:
  HRESULT FResult;
};

// The system's text for an error code (a registry call's result).
std::string SystemText(DWORD Code) {
  SetLastError(Code);
  return host::LastErrorText();
}

std::string HresultText(HRESULT Result) {
  std::string text = host::SystemErrorText(static_cast<unsigned long>(Result));
  if (!text.empty()) return text;
  char code[32];
  wsprintfA(code, "error 0x%08lX", static_cast<unsigned long>(Result));
  return code;
}

HKEY Root(Scope Where) { return Where == Scope::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER; }

// An AppId names one key right below the list; an empty one or one with a
// backslash would reach the list itself or another program's entry.
bool UsableAppId(const std::string& AppId) { return !AppId.empty() && AppId.find('\\') == std::string::npos; }

bool SameValueName(const std::wstring& A, const std::wstring& B) {
  return CompareStringOrdinal(A.c_str(), static_cast<int>(A.size()), B.c_str(), static_cast<int>(B.size()), TRUE) ==
         CSTR_EQUAL;
}

// Appends Text to a command line as one argument in quotation marks, after
// a blank unless it is the first.
void AddQuoted(std::wstring& Line, const std::wstring& Text) {
  if (!Line.empty()) Line += L' ';
  Line.append(L"\"").append(Text).append(L"\"");
}

// The arguments StartRemovalAfterExit writes after /REMOVE-AFTER: the
// handle's value in decimal, then the program file and the directories,
// each in quotation marks.
struct RemovalRequest {
  HANDLE Process = nullptr;
  std::string Exe;
  std::vector<std::string> Dirs;
};

bool ParseRemovalArguments(const std::string& Arguments, RemovalRequest& Request) {
  std::size_t at = 0;
  auto skip_blanks = [&] {
    while (at < Arguments.size() && (Arguments[at] == ' ' || Arguments[at] == '\t')) ++at;
  };
  skip_blanks();
  std::uintptr_t value = 0;
  const std::size_t digits = at;
  for (; at < Arguments.size() && Arguments[at] >= '0' && Arguments[at] <= '9'; ++at) {
    const std::uintptr_t digit = static_cast<std::uintptr_t>(Arguments[at] - '0');
    if (value > (UINTPTR_MAX - digit) / 10) return false;
    value = value * 10 + digit;
  }
  if (at == digits || value == 0) return false;
  Request.Process = reinterpret_cast<HANDLE>(value);
  std::vector<std::string> paths;
  while (true) {
    const std::size_t before = at;
    skip_blanks();
    if (at == Arguments.size()) break;
    if (at == before || Arguments[at] != '"') return false;
    const std::size_t close = Arguments.find('"', at + 1);
    if (close == std::string::npos || close == at + 1) return false;
    paths.push_back(Arguments.substr(at + 1, close - at - 1));
    at = close + 1;
  }
  if (paths.empty()) return false;
  Request.Exe = paths.front();
  Request.Dirs.assign(paths.begin() + 1, paths.end());
  return true;
}

// Whether the open file Other holds exactly the bytes of the file at Own.
bool SameBytes(HANDLE Other, const std::wstring& Own) {
  KernelHandle own = FileHandle(CreateFileW(Own.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                            OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!own) return false;
  LARGE_INTEGER own_size{}, other_size{};
  if (!GetFileSizeEx(own.Get(), &own_size) || !GetFileSizeEx(Other, &other_size) ||
      own_size.QuadPart != other_size.QuadPart)
    return false;
  std::vector<char> own_block(1 << 16), other_block(1 << 16);
  while (true) {
    DWORD own_got = 0, other_got = 0;
    if (!ReadFile(own.Get(), own_block.data(), static_cast<DWORD>(own_block.size()), &own_got, nullptr) ||
        !ReadFile(Other, other_block.data(), static_cast<DWORD>(other_block.size()), &other_got, nullptr) ||
        own_got != other_got)
      return false;
    if (own_got == 0) return true;
    if (std::memcmp(own_block.data(), other_block.data(), own_got) != 0) return false;
  }
}

// Removes Exe when it holds the bytes of this program's own file. The file
// is compared and removed through one handle that lets nobody write to it
// meanwhile, so the file removed is the file compared. True when Exe is
// gone, also when it was never there. A link at Exe is opened itself, and
// has none of the program's bytes.
bool RemoveProgramCopy(const std::wstring& Exe, const std::wstring& Own) {
  // The uninstaller's file may stay locked for a moment after its end.
  auto locked = [](DWORD Error) { return Error == ERROR_SHARING_VIOLATION || Error == ERROR_ACCESS_DENIED; };
  for (int attempt = 0;; ++attempt) {
    if (attempt > 0) Sleep(250);
    const bool last = attempt >= 20;
    KernelHandle file =
        FileHandle(CreateFileW(Exe.c_str(), GENERIC_READ | DELETE | FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) {
      const DWORD error = GetLastError();
      if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return true;
      if (locked(error) && !last) continue;
      return false;
    }
    if (!SameBytes(file.Get(), Own)) return false;
    // A read-only file cannot be removed.
    FILE_BASIC_INFO basic{};
    if (GetFileInformationByHandleEx(file.Get(), FileBasicInfo, &basic, sizeof basic) &&
        (basic.FileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
      basic.FileAttributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
      if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
      SetFileInformationByHandle(file.Get(), FileBasicInfo, &basic, sizeof basic);
    }
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    if (SetFileInformationByHandle(file.Get(), FileDispositionInfo, &disposition, sizeof disposition)) return true;
    if (!locked(GetLastError()) || last) return false;
  }
}

// Removes Dir when it is an empty directory of its own (no link to one).
// True when it is gone, also when it was never there.
bool RemoveEmptyDirectory(const std::wstring& Dir) {
  const DWORD attributes = GetFileAttributesW(Dir.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return false;
  // Fails on a directory that holds anything.
  return RemoveDirectoryW(Dir.c_str()) != 0;
}

}  // namespace

const char* ScopeName(Scope Where) { return Where == Scope::LocalMachine ? "HKLM" : "HKCU"; }

bool ProcessElevated() {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return false;
  KernelHandle token(raw);
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  if (!GetTokenInformation(token.Get(), TokenElevation, &elevation, sizeof elevation, &size)) return false;
  return elevation.TokenIsElevated != 0;
}

std::string UninstallKey(const std::string& AppId) {
  return "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + AppId;
}

std::string EntryName(Scope Where, const std::string& AppId) {
  return host::Concat({ScopeName(Where), "\\", UninstallKey(AppId)});
}

void WriteUninstallEntry(Scope Where, const std::string& AppId, const std::vector<Value>& Values) {
  const std::string name = EntryName(Where, AppId);
  if (!UsableAppId(AppId))
    throw host::Error(host::Concat({"Cannot write the key ", name, ": the AppId names no entry"}));
  HKEY raw = nullptr;
  LONG result = RegCreateKeyExW(Root(Where), Utf8ToWide(UninstallKey(AppId)).c_str(), 0, nullptr,
                                REG_OPTION_NON_VOLATILE, KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &raw, nullptr);
  if (result != ERROR_SUCCESS)
    throw host::Error(host::Concat({"Cannot create the key ", name, ": ", SystemText(result)}));
  KeyHandle key(raw);

  std::vector<std::wstring> wanted;
  for (const Value& value : Values) {
    std::wstring value_name = Utf8ToWide(value.Name);
    if (const std::string* text = std::get_if<std::string>(&value.Data)) {
      const std::wstring data = Utf8ToWide(*text);
      result = RegSetValueExW(key.Get(), value_name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                              static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
    } else {
      const DWORD number = std::get<std::uint32_t>(value.Data);
      result = RegSetValueExW(key.Get(), value_name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                              sizeof number);
    }
    if (result != ERROR_SUCCESS)
      throw host::Error(
          host::Concat({"Cannot set the value ", value.Name, " of the key ", name, ": ", SystemText(result)}));
    wanted.push_back(std::move(value_name));
  }

  // All names first: removing values while enumerating them shifts the
  // indices.
  std::vector<std::wstring> stray;
  std::vector<wchar_t> buffer(16384);  // the longest value name the registry allows, and its end
  for (DWORD index = 0;; ++index) {
    DWORD length = static_cast<DWORD>(buffer.size());
    result = RegEnumValueW(key.Get(), index, buffer.data(), &length, nullptr, nullptr, nullptr, nullptr);
    if (result == ERROR_NO_MORE_ITEMS) break;
    if (result != ERROR_SUCCESS)
      throw host::Error(host::Concat({"Cannot list the values of the key ", name, ": ", SystemText(result)}));
    std::wstring found(buffer.data(), length);
    bool keep = false;
    for (const std::wstring& name_wanted : wanted) keep = keep || SameValueName(found, name_wanted);
    if (!keep) stray.push_back(std::move(found));
  }
  for (const std::wstring& value_name : stray) {
    result = RegDeleteValueW(key.Get(), value_name.c_str());
    if (result != ERROR_SUCCESS && result != ERROR_FILE_NOT_FOUND)
      throw host::Error(host::Concat(
          {"Cannot remove the value ", WideToUtf8(value_name), " of the key ", name, ": ", SystemText(result)}));
  }
}

std::optional<std::map<std::string, std::string>> ReadUninstallTexts(Scope Where, const std::string& AppId) {
  const std::string name = EntryName(Where, AppId);
  if (!UsableAppId(AppId))
    throw host::Error(host::Concat({"Cannot read the key ", name, ": the AppId names no entry"}));
  HKEY raw = nullptr;
  LONG result = RegOpenKeyExW(Root(Where), Utf8ToWide(UninstallKey(AppId)).c_str(), 0, KEY_QUERY_VALUE, &raw);
  if (result == ERROR_FILE_NOT_FOUND) return std::nullopt;
  if (result != ERROR_SUCCESS)
    throw host::Error(host::Concat({"Cannot open the key ", name, ": ", SystemText(result)}));
  KeyHandle key(raw);
  std::map<std::string, std::string> texts;
  std::vector<wchar_t> value_name(16384);
  std::vector<BYTE> data(4096);  // never empty: a null buffer asks only for the size
  for (DWORD index = 0;;) {
    DWORD name_length = static_cast<DWORD>(value_name.size()), type = 0, size = static_cast<DWORD>(data.size());
    result = RegEnumValueW(key.Get(), index, value_name.data(), &name_length, nullptr, &type, data.data(), &size);
    if (result == ERROR_NO_MORE_ITEMS) break;
    if (result == ERROR_MORE_DATA) {
      data.resize(size + sizeof(wchar_t));
      continue;  // the same value again, with room for its data
    }
    if (result != ERROR_SUCCESS)
      throw host::Error(host::Concat({"Cannot list the values of the key ", name, ": ", SystemText(result)}));
    ++index;
    if (type != REG_SZ) continue;
    std::wstring text(reinterpret_cast<const wchar_t*>(data.data()), size / sizeof(wchar_t));
    // Stored with its end, or without one by another program.
    while (!text.empty() && text.back() == L'\0') text.pop_back();
    texts[WideToUtf8(std::wstring(value_name.data(), name_length))] = WideToUtf8(text);
  }
  return texts;
}

bool RemoveUninstallEntry(Scope Where, const std::string& AppId, std::string& Why) {
  if (!UsableAppId(AppId)) {
    Why = "the AppId names no entry";
    return false;
  }
  const std::wstring key_name = Utf8ToWide(UninstallKey(AppId));
  HKEY raw = nullptr;
  LONG result = RegOpenKeyExW(Root(Where), key_name.c_str(), 0, KEY_QUERY_VALUE, &raw);
  if (result == ERROR_FILE_NOT_FOUND) return true;
  if (result != ERROR_SUCCESS) {
    Why = SystemText(result);
    return false;
  }
  DWORD subkeys = 0;
  {
    KeyHandle key(raw);
    result = RegQueryInfoKeyW(key.Get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr, nullptr);
  }
  if (result != ERROR_SUCCESS) {
    Why = SystemText(result);
    return false;
  }
  // Setup makes no subkeys; whatever is below the entry belongs to someone
  // else and stays, with the entry.
  if (subkeys != 0) {
    Why = host::Concat({"the key holds ", host::Decimal(subkeys), (subkeys == 1 ? " subkey" : " subkeys"),
                        " that Setup did not make"});
    return false;
  }
  result = RegDeleteKeyW(Root(Where), key_name.c_str());
  if (result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND) return true;
  Why = SystemText(result);
  return false;
}

std::string ProgramsFolder(Scope Where) {
  const int folder = Where == Scope::LocalMachine ? CSIDL_COMMON_PROGRAMS : CSIDL_PROGRAMS;
  wchar_t path[MAX_PATH] = {};
  const HRESULT result = SHGetFolderPathW(nullptr, folder | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, path);
  if (result != S_OK || path[0] == L'\0')
    throw host::Error(
        host::Concat({"The system names no Programs folder of the Start menu for ",
                      (Where == Scope::LocalMachine ? "all users" : "this user"), ": ", HresultText(result)}));
  return WideToUtf8(path);
}

// The shell link's class and interfaces are named by __uuidof, whose IDs
// the headers carry: no link with libuuid, whose table of IDs a link without
// --gc-sections (the debug presets') would take whole for these three.
void WriteShortcut(const std::string& LinkPath, const std::string& Target, const std::string& WorkingDirectory,
                   const std::string& Description) {
  auto check = [&LinkPath](HRESULT Result, const char* Step) {
    if (FAILED(Result))
      throw host::Error(
          host::Concat({"Cannot write the shortcut ", LinkPath, ": ", Step, " failed: ", HresultText(Result)}));
  };
  ComApartment apartment;
  ComPtr<IShellLinkW> link;
  check(CoCreateInstance(__uuidof(ShellLink), nullptr, CLSCTX_INPROC_SERVER, __uuidof(IShellLinkW), link.Out()),
        "making a shell link");
  check(link->SetPath(Utf8ToWide(Target).c_str()), "setting its target");
  check(link->SetWorkingDirectory(Utf8ToWide(WorkingDirectory).c_str()), "setting its working directory");
  check(link->SetDescription(Utf8ToWide(Description).c_str()), "setting its comment");
  ComPtr<IPersistFile> file;
  check(link->QueryInterface(__uuidof(IPersistFile), file.Out()), "reaching its file");
  check(file->Save(Utf8ToWide(LinkPath).c_str(), TRUE), "saving it");
}

std::string ShortcutTarget(const std::string& LinkPath) {
  ComApartment apartment;
  ComPtr<IShellLinkW> link;
  if (FAILED(CoCreateInstance(__uuidof(ShellLink), nullptr, CLSCTX_INPROC_SERVER, __uuidof(IShellLinkW), link.Out())))
    return std::string();
  ComPtr<IPersistFile> file;
  if (FAILED(link->QueryInterface(__uuidof(IPersistFile), file.Out()))) return std::string();
  if (FAILED(file->Load(Utf8ToWide(LinkPath).c_str(), STGM_READ))) return std::string();
  wchar_t target[MAX_PATH] = {};
  if (link->GetPath(target, MAX_PATH, nullptr, SLGP_RAWPATH) != S_OK) return std::string();
  return WideToUtf8(target);
}

bool StartRemovalAfterExit(const std::string& Exe, const std::vector<std::string>& Dirs, std::string& Why) {
  const std::wstring exe = Utf8ToWide(Exe);
  auto fail = [&](const std::string& Text) {
    Why = Text;
    MoveFileExW(exe.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    return false;
  };

  const std::wstring own = Utf8ToWide(ui::ProgramFile());
  if (own.empty()) return fail("Cannot find the program's own file: " + host::LastErrorText());
  wchar_t temp[MAX_PATH + 1] = {};
  const DWORD temp_length = GetTempPathW(MAX_PATH + 1, temp);
  if (temp_length == 0 || temp_length > MAX_PATH)
    return fail("Cannot find the temporary folder: " + host::LastErrorText());

  // A name nobody had before: a file planted under a guessed name is never
  // the one started.
  std::wstring copy;
  for (unsigned attempt = 0;; ++attempt) {
    wchar_t name[64];
    wsprintfW(name, L"Uninstall-%08lX-%08lX-%u.exe", GetCurrentProcessId(), GetTickCount(), attempt);
    copy.assign(temp, temp_length).append(name);
    if (CopyFileW(own.c_str(), copy.c_str(), TRUE)) {
      // Copied with the program's attributes; a read-only copy would stay
      // on the disk after the restart.
      SetFileAttributesW(copy.c_str(), FILE_ATTRIBUTE_NORMAL);
      break;
    }
    const DWORD error = GetLastError();
    if ((error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) || attempt >= 100)
      return fail(host::Concat({"Cannot copy the uninstaller to ", WideToUtf8(copy), ": ", SystemText(error)}));
  }

  // The copy waits on this process through a handle of its own, so that
  // this process's id cannot be taken by another one meanwhile.
  HANDLE raw = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &raw, SYNCHRONIZE, TRUE, 0)) {
    const std::string error = host::LastErrorText();
    DeleteFileW(copy.c_str());
    return fail("Cannot hand this process to the uninstaller's copy: " + error);
  }
  KernelHandle self(raw);

  std::wstring line;
  AddQuoted(line, copy);
  line += Utf8ToWide(
      host::Concat({" ", kRemoveAfterOption, " ", host::Decimal(reinterpret_cast<std::uintptr_t>(self.Get()))}));
  AddQuoted(line, exe);
  for (const std::string& dir : Dirs) AddQuoted(line, Utf8ToWide(dir));

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  // Started in the temporary folder: a current directory among Dirs could
  // not be removed.
  if (!CreateProcessW(copy.c_str(), &line[0], nullptr, nullptr, TRUE, 0, nullptr,
                      std::wstring(temp, temp_length).c_str(), &startup, &started)) {
    const std::string error = host::LastErrorText();
    DeleteFileW(copy.c_str());
    return fail(host::Concat({"Cannot start the uninstaller's copy ", WideToUtf8(copy), ": ", error}));
  }
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
  return true;
}

int RunRemovalAfterExit(const std::string& Arguments) {
  RemovalRequest request;
  if (!ParseRemovalArguments(Arguments, request)) return 1;
  // A value that is no waitable handle of this process leaves everything
  // as it is. No time limit: the uninstaller ends when its end box is
  // closed, and until then its file cannot go.
  const DWORD waited = WaitForSingleObject(request.Process, INFINITE);
  if (waited != WAIT_OBJECT_0) return 1;
  CloseHandle(request.Process);

  const std::wstring own = Utf8ToWide(ui::ProgramFile());
  bool all_gone = !own.empty() && RemoveProgramCopy(Utf8ToWide(request.Exe), own);
  for (const std::string& dir : request.Dirs) all_gone = RemoveEmptyDirectory(Utf8ToWide(dir)) && all_gone;
  // Without the right to, the copy stays in the user's temporary folder.
  if (!own.empty()) MoveFileExW(own.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
  return all_gone ? 0 : 3;
}

}  // namespace system_entries
