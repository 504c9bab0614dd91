#include "app/install/PackageSource.h"

#include <atomic>

#include <windows.h>

#include "bundle/payload_fs.h"
#include "platform/codepage.h"
#include "platform/concat.h"
#include "platform/wide_text.h"

const char kDamagedPackage[] = "The setup file is damaged or incomplete. Please download it again.";

namespace {

// The system's reader converts the file's text (ANSI code page) to UTF-16
// itself.
std::string ReadProfileString(const std::wstring& Path, const wchar_t* Key, const std::string& Default) {
  wchar_t value[1024];
  DWORD n = GetPrivateProfileStringW(L"Setup", Key, host::Utf8ToWide(Default).c_str(), value,
                                     sizeof value / sizeof value[0], Path.c_str());
  return host::WideToUtf8(std::wstring(value, n));
}

// A marked description's values, or EBadDescription when its text is not
// what its mark says.
TSetupDescription ParseMarkedDescription(const std::string& Bytes) {
  std::optional<std::string> text = MarkedDescriptionText(Bytes);
  if (!text) throw EBadDescription(MarkedTextFault(Bytes));
  return ParseSetupDescription(*text);
}

// The file's bytes; none when it cannot be read.
std::optional<std::string> FileBytes(const std::string& Path) {
  try {
    std::unique_ptr<host::FileStream> file = host::MakeNativeFileSystem()->Open(Path, host::OpenMode::Read);
    std::string bytes(static_cast<std::size_t>(file->Size()), '\0');
    file->ReadExactly(bytes.data(), bytes.size());
    return bytes;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

std::string BesideFile(const std::string& Path, const std::string& Name) {
  const std::size_t at = Path.find_last_of("\\:");
  return host::Concat({std::string_view(Path).substr(0, at == std::string::npos ? 0 : at + 1), Name});
}

TSetupDescription ReadSetupDescription(const std::string& Path) {
  // A marked file is read here, the same on every Windows; the profile
  // reader reads the others as it always has.
  if (std::optional<std::string> bytes = FileBytes(Path);
      bytes && DescriptionEncoding(*bytes) != TDescriptionEncoding::deLegacy)
    return ParseMarkedDescription(*bytes);
  const std::wstring path = host::Utf8ToWide(Path);
  TSetupDescription description;
  for (const TDescriptionKey& key : kDescriptionKeys)
    description.*key.Value =
        ReadProfileString(path, host::Utf8ToWide(key.Name).c_str(), DefaultValue(description, key));
  return description;
}

TSetupDescription ParseBundledDescription(const std::string& Text) {
  if (DescriptionEncoding(Text) != TDescriptionEncoding::deLegacy) return ParseMarkedDescription(Text);
  // Converted whole before it is parsed, as the system's reader does with a
  // file: a trail byte of a double-byte character is never taken for a
  // bracket or a line's end.
  return ParseSetupDescription(host::CodePageToUtf8(CP_ACP, Text));
}

unsigned ArchiveCodePage(const TSetupDescription& Description) {
  // A system whose ANSI code page is none an archive's names can be in
  // (UTF-8 set as the ANSI code page) reads them as pak writes them by
  // default.
  unsigned system = GetACP();
  if (!host::IsArchiveCodePage(system)) system = 1252;
  return DescriptionCodePage(Description, system);
}

TPackageSource::TPackageSource(std::string ExeName) : FExeName(std::move(ExeName)) {}

// A bundle's payload hashed on a thread of its own, from a stream of its
// own on the program's open file. Destroyed, it stops the thread at its
// next read and waits for it.
class TPayloadCheck {
 public:
  TPayloadCheck(std::unique_ptr<host::FileStream> Stream, const bundle::Layout& Layout);
  ~TPayloadCheck() {
    FStop = true;
    Wait(nullptr);
  }
  TPayloadCheck(const TPayloadCheck&) = delete;
  TPayloadCheck& operator=(const TPayloadCheck&) = delete;

  std::string Result(const std::function<void()>& Pump) {
    Wait(Pump);
    return FFault;
  }
  // The thread's work: FFault set to the verdict. Nothing leaves it as an
  // exception; a damaged payload raises none at all.
  void Run();

 private:
  void Wait(const std::function<void()>& Pump) {
    if (FThread == nullptr) return;
    while (WaitForSingleObject(FThread, Pump ? 50 : INFINITE) == WAIT_TIMEOUT) Pump();
    CloseHandle(FThread);
    FThread = nullptr;
  }

  std::unique_ptr<host::FileStream> FStream;
  bundle::Layout FLayout;
  std::atomic<bool> FStop{false};
  std::string FFault;
  HANDLE FThread = nullptr;
};

namespace {

DWORD WINAPI RunPayloadCheck(void* Check) {
  static_cast<TPayloadCheck*>(Check)->Run();
  return 0;
}

}  // namespace

TPayloadCheck::TPayloadCheck(std::unique_ptr<host::FileStream> Stream, const bundle::Layout& Layout)
    : FStream(std::move(Stream)), FLayout(Layout) {
  FThread = CreateThread(nullptr, 0, &RunPayloadCheck, this, 0, nullptr);
  // Without a thread, the check is done at once.
  if (FThread == nullptr) Run();
}

void TPayloadCheck::Run() {
  try {
    FFault = bundle::PayloadFault(*FStream, FLayout, &FStop);
  } catch (const std::exception& error) {
    FFault = error.what();
  } catch (...) {
    FFault = "its payload cannot be read";
  }
}

TPackageSource TPackageSource::Find(host::FileSystem& Files, const std::string& ExeName) {
  TPackageSource source(ExeName);
  std::shared_ptr<host::FileStream> program = Files.Open(ExeName, host::OpenMode::ReadHeld);
  source.FProgram = program;
  try {
    source.FBundle = bundle::Locate(*program);
    if (!source.FBundle) return source;
    if (std::unique_ptr<host::FileStream> second = program->Reopen())
      source.FCheck = std::make_shared<TPayloadCheck>(std::move(second), *source.FBundle);
    else
      bundle::Verify(*program, *source.FBundle);
    source.FDescription = bundle::ReadDescription(*program, *source.FBundle);
  } catch (const bundle::DamagedBundle& damage) {
    throw EDamagedPackage(damage.what());
  }
  return source;
}

std::string TPackageSource::CheckPayload(const std::function<void()>& Pump) const {
  return FCheck ? FCheck->Result(Pump) : std::string();
}

std::string TPackageSource::DescriptionName() const {
  return Bundled() ? "inside " + FExeName : BesideFile(FExeName, "Setup.inf");
}

bool TPackageSource::HasDescription(host::FileSystem& Files) const {
  return Bundled() || Files.FileExists(BesideFile(FExeName, "Setup.inf"));
}

TSetupDescription TPackageSource::ReadDescription() const {
  return Bundled() ? ParseBundledDescription(FDescription) : ReadSetupDescription(BesideFile(FExeName, "Setup.inf"));
}

std::string TPackageSource::ArchivePath() const { return Bundled() ? FExeName : BesideFile(FExeName, "Setup.pak"); }

bool TPackageSource::HasArchive(host::FileSystem& Files) const { return Files.FileExists(ArchivePath()); }

std::unique_ptr<host::FileSystem> TPackageSource::ArchiveFiles(std::unique_ptr<host::FileSystem> Files) const {
  if (!Bundled()) return Files;
  return std::make_unique<bundle::PayloadFileSystem>(std::move(Files), FExeName, *FBundle, FProgram);
}
