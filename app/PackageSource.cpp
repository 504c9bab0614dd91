#include "app/PackageSource.h"

#include <windows.h>

#include "bundle/payload_fs.h"

const char kDamagedPackage[] = "The setup file is damaged or incomplete. Please download it again.";

namespace {

std::string ReadProfileString(const std::string& Path, const char* Key, const std::string& Default) {
  char value[1024];
  DWORD n = GetPrivateProfileStringA("Setup", Key, Default.c_str(), value, sizeof value, Path.c_str());
  return std::string(value, n);
}

}  // namespace

std::string BesideFile(const std::string& Path, const std::string& Name) {
  std::size_t at = Path.find_last_of("\\:");
  return (at == std::string::npos ? std::string() : Path.substr(0, at + 1)) + Name;
}

TSetupDescription ReadSetupDescription(const std::string& Path) {
  TSetupDescription description;
  description.Name = ReadProfileString(Path, "Name", "");
  description.Copyright = ReadProfileString(Path, "Copyright", description.Name);
  description.Dir = ReadProfileString(Path, "Dir", "");
  return description;
}

TPackageSource::TPackageSource(std::string ExeName) : FExeName(std::move(ExeName)) {}

TPackageSource TPackageSource::Find(host::FileSystem& Files, const std::string& ExeName) {
  TPackageSource source(ExeName);
  std::unique_ptr<host::FileStream> program = Files.Open(ExeName, host::OpenMode::Read);
  try {
    source.FBundle = bundle::Locate(*program);
    if (source.FBundle) {
      bundle::Verify(*program, *source.FBundle);
      source.FDescription = bundle::ReadDescription(*program, *source.FBundle);
    }
  } catch (const bundle::DamagedBundle& damage) {
    throw EDamagedPackage(damage.what());
  }
  return source;
}

std::string TPackageSource::DescriptionName() const {
  return Bundled() ? "inside " + FExeName : BesideFile(FExeName, "Setup.inf");
}

bool TPackageSource::HasDescription(host::FileSystem& Files) const {
  return Bundled() || Files.FileExists(BesideFile(FExeName, "Setup.inf"));
}

TSetupDescription TPackageSource::ReadDescription() const {
  return Bundled() ? ParseSetupDescription(FDescription) : ReadSetupDescription(BesideFile(FExeName, "Setup.inf"));
}

std::string TPackageSource::ArchivePath() const { return Bundled() ? FExeName : BesideFile(FExeName, "Setup.pak"); }

bool TPackageSource::HasArchive(host::FileSystem& Files) const { return Files.FileExists(ArchivePath()); }

std::unique_ptr<host::FileSystem> TPackageSource::ArchiveFiles(std::unique_ptr<host::FileSystem> Files) const {
  if (!Bundled()) return Files;
  return std::make_unique<bundle::PayloadFileSystem>(std::move(Files), FExeName, *FBundle);
}
