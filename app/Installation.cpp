#include "app/Installation.h"

#include <windows.h>

#include "app/DirPath.h"
#include "app/free_space.h"
#include "app/setup_options.h"

namespace {

const char kInstallFailed[] = "An error occured while installing.";

std::string MegabytesText(std::uint64_t megabytes) { return std::to_string(megabytes) + " MB"; }

}  // namespace

// There is no default label, so a compiler can warn about a new enumerator; irFailed and values
// outside the enum end at the last return.
int ExitCodeOf(TInstallResult Result) {
  switch (Result) {
    case TInstallResult::irInstalled: return setup_app::kInstalled;
    case TInstallResult::irCancelled: return setup_app::kCancelled;
    case TInstallResult::irFailed: break;
  }
  return setup_app::kFailed;
}

TInstallation::TInstallation(setup::TBackupFile& Install, setup::TBackupServices& Services, TSetupLog& Log,
                             bool Unattended)
    : FInstall(Install), FServices(Services), FLog(&Log) {
  FInstall.OnRestoreFile = [this](setup::TComponent*, std::string&, std::int32_t, bool& DoRestore) {
    if (DoRestore && !FSpaceChecked) CheckSpace(FTarget);
  };
  FInstall.OnFileRestored = [this](setup::TComponent*, std::string& Filename, std::unique_ptr<host::FileStream>& Stream) {
    // A file whose data goes on in the next volume comes here once per volume.
    std::string size = Stream ? " (" + std::to_string(Stream->Size()) + " bytes)" : std::string();
    FLog->Write((Filename == FLastFile ? "file continued: " : "file: ") + Filename + size);
    FLastFile = Filename;
  };
  if (!Unattended) return;
  FInstall.OnNeedDisk = [this](setup::TComponent*, std::uint16_t DiskID, bool& Continue) {
    // No one to ask: the volume is beside the first one, or the install ends.
    const std::string& volume = FInstall.PendingVolume();
    Continue = FServices.FileSystem().FileExists(volume);
    FLog->Write("volume " + std::to_string(DiskID) + ": " + volume +
               (Continue ? std::string() : " is missing; the install is cancelled"));
  };
  // Run writes the error to the log, with its file and cause.
  FInstall.OnError = [](setup::TComponent*, std::int32_t, const std::string&) {};
}

void TInstallation::CheckSpace(const std::string& Dir) {
  FSpaceChecked = true;
  std::string full = Dir;
  try {
    full = host::FullPath(Dir);
  } catch (const host::IoError&) {
    // The drive is then named as typed.
  }
  std::optional<std::uint64_t> free = FServices.FileSystem().FreeSpace(Dir);
  std::int32_t needed = FInstall.TotalSize();
  FLog->Write("space: " + MegabytesText(setup_app::MegabytesUp(needed > 0 ? static_cast<std::uint64_t>(needed) : 0)) +
             " needed, " + (free ? MegabytesText(setup_app::MegabytesDown(*free)) : std::string("unknown")) +
             " free");
  if (std::optional<std::string> refusal = setup_app::SpaceRefusal(full, needed, free)) throw ENotEnoughSpace(*refusal);
}

TInstallReport TInstallation::Run(const std::string& Archive, const std::string& Dir) {
  FLog->Write("target: " + Dir);
  FLog->Write("archive: " + Archive);
  FTarget = Dir;
  FSpaceChecked = false;
  FLastFile.clear();
  TInstallReport report;
  try {
    if (FCodePage != 0) FInstall.SetCodePage(FCodePage);
    try {
      CreateDirPath(Dir);
    } catch (const EInOutError& error) {
      // The system's text for the code, which LastErrorText reads from here.
      SetLastError(error.ErrorCode());
      FLog->Write("error: cannot create the directory " + Dir + ": " + host::LastErrorText());
      report.Message = kInstallFailed;
      FLog->Write("result: failed");
      return report;
    }
    bool restored = FInstall.Restore(Archive, Dir);
    if (restored) {
      report.Result = TInstallResult::irInstalled;
    } else if (FInstall.ErrorCode() != 0) {
      std::string where = FInstall.ErrorFile();
      if (!FInstall.ErrorCause().empty()) where += (where.empty() ? "" : ": ") + FInstall.ErrorCause();
      FLog->Write("error: " + setup::TBackupFile::ErrorMessage(FInstall.ErrorCode()) +
                 (where.empty() ? std::string() : " (" + where + ")"));
    } else if (!FInstall.Continuing()) {
      report.Result = TInstallResult::irCancelled;
    } else {
      // Restore finds no archive only when it went away since it was looked for.
      FLog->Write("error: the archive " + Archive + " is gone");
      report.Message = kInstallFailed;
    }
  } catch (const ENotEnoughSpace& refusal) {
    FLog->Write(std::string("error: ") + refusal.what());
    report.Message = refusal.what();
  } catch (const std::exception& error) {
    FLog->Write(std::string("error: ") + error.what());
    report.Message = kInstallFailed;
  } catch (...) {
    FLog->Write("error: an unexpected failure");
    report.Message = kInstallFailed;
  }
  static const char* const kResults[] = {"installed", "cancelled", "failed"};
  FLog->Write(std::string("result: ") + kResults[static_cast<int>(report.Result)]);
  return report;
}
