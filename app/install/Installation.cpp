#include "app/install/Installation.h"

#include <windows.h>

#include <algorithm>

#include "app/install/DirPath.h"
#include "app/install/PackageSource.h"
#include "app/install/free_space.h"
#include "app/setup_options.h"
#include "app/install/uninstall_record.h"
#include "archive/file_list.h"
#include "archive/paths.h"
#include "archive/reader.h"
#include "platform/concat.h"
#include "platform/utf8.h"

namespace {

const char kInstallFailed[] = "An error occured while installing.";

std::string MegabytesText(std::uint64_t megabytes) { return host::Decimal(megabytes) + " MB"; }

}  // namespace

int ExitCodeOf(TInstallResult Result) {
  switch (Result) {
    case TInstallResult::irInstalled: return setup_app::kInstalled;
    case TInstallResult::irCancelled: return setup_app::kCancelled;
    case TInstallResult::irDamaged: return setup_app::kNotStarted;
    case TInstallResult::irFailed: break;
  }
  return setup_app::kFailed;
}

TInstallation::TInstallation(setup::TBackupFile& Install, setup::TBackupServices& Services, TSetupLog& Log,
                             bool Unattended)
    : FInstall(Install), FServices(Services), FLog(&Log) {
  FInstall.OnRestoreFile = [this](setup::TComponent*, std::string& Filename, std::int32_t, bool& DoRestore) {
    FFileGoesOn = false;
    if (DoRestore && !FSpaceChecked) CheckSpace(FTarget);
    if (DoRestore) NoteMissingDirs(Filename);
  };
  FInstall.OnFileRestored = [this](setup::TComponent*, std::string& Filename, std::unique_ptr<host::FileStream>& Stream) {
    // A file whose data goes on in the next volume comes here once per
    // volume; a later entry of the same name is a file of its own.
    std::string size = Stream ? host::Concat({" (", host::Decimal(Stream->Size()), " bytes)"}) : std::string();
    const bool continued = FFileGoesOn;
    FFileGoesOn = true;
    FLog->Write({continued ? "file continued: " : "file: ", Filename, size});
    if (!continued && FRegistration) AddOnce(FFacts.Files, Relative(Filename));
  };
  FInstall.OnFileDiscarded = [this](setup::TComponent*, const std::string& Filename) {
    FLog->Write({"file discarded: ", Filename, " (not installed; what was there before stays)"});
  };
  FInstall.OnProgress = [this](setup::TComponent*, const std::string& Filename, setup::TPercentage, bool& Continue) {
    if (!ProgressGoesOn(Filename)) Continue = false;
  };
  if (!Unattended) return;
  FInstall.OnNeedDisk = [this](setup::TComponent*, std::uint16_t DiskID, bool& Continue) {
    // No one to ask: the volume is beside the first one, or the install ends.
    const std::string& volume = FInstall.PendingVolume();
    Continue = FServices.FileSystem().FileExists(volume);
    FLog->Write({"volume ", host::Decimal(DiskID), ": ", volume,
                 (Continue ? std::string() : " is missing; the install is cancelled")});
  };
  // Run writes the error to the log, with its file and cause.
  FInstall.OnError = [](setup::TComponent*, std::int32_t, const std::string&) {};
}

bool TInstallation::ProgressGoesOn(const std::string& File) {
  if (!FOnProgress) return true;
  // The component counts in 32 bits, wrapping past 2 GB.
  const TInstallProgress progress{File.empty() ? std::string() : Relative(File),
                                  static_cast<std::uint32_t>(FInstall.DoneSize()),
                                  static_cast<std::uint32_t>(FInstall.TotalSize())};
  bool go_on = true;
  FOnProgress(progress, go_on);
  return go_on;
}

void TInstallation::CheckSpace(const std::string& Dir) {
  FSpaceChecked = true;
  // The drive is named as typed when there is no full path.
  const std::string full = FullOrAsTyped(Dir);
  std::optional<std::uint64_t> free = FServices.FileSystem().FreeSpace(Dir);
  std::int64_t needed = FInstall.TotalSize();
  // The uninstaller and its record are written there too.
  if (FRegistration && needed >= 0) {
    const std::uint64_t files = FKeepFolders ? FListedFiles
                                             : static_cast<std::uint64_t>(std::max<std::int32_t>(0, FInstall.SecondValue()));
    needed += static_cast<std::int64_t>(RegistrationBytes(*FRegistration, files));
  }
  FLog->Write({"space: ", MegabytesText(setup_app::MegabytesUp(needed > 0 ? static_cast<std::uint64_t>(needed) : 0)),
               " needed, ", (free ? MegabytesText(setup_app::MegabytesDown(*free)) : std::string("unknown")), " free"});
  if (std::optional<std::string> refusal = setup_app::SpaceRefusal(full, needed, free)) throw ENotEnoughSpace(*refusal);
}

std::string TInstallation::Relative(const std::string& File) const {
  std::string base = FTarget;
  if (!base.empty() && base.back() != '\\') base += '\\';
  std::string relative = File.compare(0, base.size(), base) == 0 ? File.substr(base.size()) : File;
  for (char& c : relative)
    if (c == '/') c = '\\';
  return relative;
}

void TInstallation::NoteMissingLevels(const std::string& Dir) {
  std::string full = host::FullPath(Dir);
  while (full.size() > 3 && (full.back() == '\\' || full.back() == '/')) full.pop_back();
  FFacts.Dir = full;
  FFacts.MadeRoot = !FServices.FileSystem().DirectoryExists(full);
  FFacts.MadeAbove = 0;
  if (!FFacts.MadeRoot) return;
  // The drive's root is never made.
  for (std::string level = full;;) {
    std::string parent = archive::ExtractFileDir(level);
    if (parent.size() <= 3 || parent == level || FServices.FileSystem().DirectoryExists(parent)) break;
    ++FFacts.MadeAbove;
    level = parent;
  }
}

void TInstallation::NoteMissingDirs(const std::string& File) {
  std::string relative = Relative(File);
  std::vector<std::string> missing;
  for (std::size_t at = relative.find_last_of('\\'); at != std::string::npos && at != 0;
       at = relative.find_last_of('\\', at - 1)) {
    std::string dir = relative.substr(0, at);
    if (FServices.FileSystem().DirectoryExists(host::Concat({FFacts.Dir, "\\", dir}))) break;
    missing.push_back(dir);
  }
  for (auto level = missing.rbegin(); level != missing.rend(); ++level) AddOnce(FFacts.MadeDirs, *level);
}

bool TInstallation::CommitFiles() {
  const std::size_t held = FInstall.HeldFiles();
  const bool named = FInstall.CommitRestored();
  for (const std::string& left : FInstall.LeftAside()) FLog->Write({"warning: ", left});
  if (named) {
    FLog->Write({"files named: ", host::Decimal(held)});
    return true;
  }
  // Reported as a restore's error is, by the archive component.
  FInstall.ReportError(FInstall.ErrorCode());
  return false;
}

void TInstallation::RemoveMadeDirectories() {
  // A failure before the install directory was looked at made nothing.
  if (FFacts.Dir.empty()) return;
  TUninstallRecord made;
  made.Dirs = FFacts.MadeDirs;
  std::vector<std::string> levels;
  for (const std::string& dir : RemovalOrder(made)) levels.push_back(archive::JoinPath(FFacts.Dir, dir));
  if (FFacts.MadeRoot) {
    std::string level = FFacts.Dir;
    for (unsigned above = 0; above <= FFacts.MadeAbove; ++above) {
      levels.push_back(level);
      level = archive::ExtractFileDir(level);
    }
  }
  host::FileSystem& files = FServices.FileSystem();
  for (const std::string& level : levels) {
    const std::string parent = archive::ExtractFileDir(level);
    try {
      std::unique_ptr<host::Directory> directory = files.OpenDirectory(parent, parent, false);
      if (directory && directory->RemoveEmptyDirectory(archive::ExtractFileName(level)))
        FLog->Write({"directory removed: ", level});
    } catch (const host::IoError&) {
      // It stays; whatever is in it, or leads to it, is not touched.
    }
  }
}

std::string TInstallation::PrepareLayout(const std::string& Archive, const std::string& Dir) {
  FInstall.SetRestoreFullPath(FKeepFolders);
  FInstall.SetRestoreBase(std::string());
  FListedFiles = 0;
  if (!FKeepFolders) return std::string();
  const std::string cannot = "Setup cannot install this program's folders: ";
  std::optional<archive::FileList> list;
  try {
    list = archive::ReadFileList(FServices.FileSystem(), Archive, FInstall.CodePage());
  } catch (const archive::ArchiveFault& fault) {
    return host::Concat({cannot, "the archive is damaged (", fault.what(), " in ", fault.Volume(), ")"});
  }
  if (!list)
    return cannot + "its archive has no file list (it was made with --no-file-list), and Folders=1 needs one";
  std::string base;
  try {
    base = archive::FolderBase(*list);
  } catch (const archive::FolderBaseError& error) {
    return cannot + error.what();
  }
  FListedFiles = list->names.size();
  // Windows takes a file's path up to 259 characters and a directory's up
  // to 247 (room for a short name) without the long-path prefix.
  std::string full = FullOrAsTyped(Dir);
  while (full.size() > 3 && (full.back() == '\\' || full.back() == '/')) full.pop_back();
  for (const std::string& name : list->names) {
    const std::string relative = archive::BelowBase(name, base).value_or(name);
    const std::string path = archive::JoinPath(full, relative);
    const std::size_t length = host::Utf16Length(path);
    const std::size_t folder = host::Utf16Length(archive::ExtractFileDir(path));
    if (length > 259 || folder > 247)
      return host::Concat({cannot, "the file ", relative, " would get a path of ", host::Decimal(length),
                           " characters in ", full, ", longer than Windows allows (259). Choose a shorter directory."});
  }
  FInstall.SetRestoreBase(base);
  FLog->Write({"folders: kept below ", base, " (", host::Decimal(FListedFiles), " files)"});
  return std::string();
}

TInstallReport TInstallation::Run(const std::string& Archive, const std::string& Dir) {
  FLog->Write({"target: ", Dir});
  FLog->Write({"archive: ", Archive});
  FTarget = Dir;
  FSpaceChecked = false;
  FFileGoesOn = false;
  FFacts = TInstallFacts();
  TInstallReport report;
  bool named = false;  // every file has its name
  try {
    if (FCodePage != 0) FInstall.SetCodePage(FCodePage);
    // What refuses the install before anything is made: an archive that
    // cannot keep its folders, or a directory that holds another program.
    std::string refusal = PrepareLayout(Archive, Dir);
    if (refusal.empty()) NoteMissingLevels(Dir);
    if (refusal.empty() && FRegistration)
      refusal = RegistrationPrecheck(FServices.FileSystem(), FRegistration->Description.AppId, FFacts, *FLog);
    if (!refusal.empty()) {
      FLog->Write({"error: ", refusal});
      report.Message = refusal;
      FLog->Write("result: failed");
      return report;
    }
    try {
      CreateDirPath(Dir);
    } catch (const EInOutError& error) {
      // The system's text for the code, which LastErrorText reads from here.
      SetLastError(error.ErrorCode());
      FLog->Write({"error: cannot create the directory ", Dir, ": ", host::LastErrorText()});
      report.Message = kInstallFailed;
      // The levels above that it did make go again.
      RemoveMadeDirectories();
      FLog->Write("result: failed");
      return report;
    }
    // Every file keeps its temporary name until the whole archive is in:
    // a failed, cancelled or damaged install changes no file that was
    // there, and takes away the directories it made.
    FInstall.SetHoldNames(true);
    bool restored = FInstall.Restore(Archive, Dir);
    if (restored && FPayloadCheck) {
      const std::string fault = FPayloadCheck([this] { FServices.ProcessMessages(); });
      if (!fault.empty()) {
        FInstall.DiscardRestored();
        FLog->Write({"error: ", kDamagedPackage, " (", fault, ")"});
        report.Message = kDamagedPackage;
        report.Result = TInstallResult::irDamaged;
        restored = false;
      } else {
        FLog->Write("package: SHA-256 checked");
      }
    }
    if (restored) restored = named = CommitFiles();
    if (restored && FRegistration) {
      try {
        RegisterInstall(FServices.FileSystem(), *FRegistration, FFacts, *FLog);
        report.Result = TInstallResult::irInstalled;
      } catch (const ERegistrationFailed& failure) {
        const std::string text = host::Concat(
            {"The program's files were installed, but it could not be entered in the list of programs: ",
             failure.what()});
        FLog->Write({"error: ", text});
        report.Message = text;
      }
    } else if (restored) {
      report.Result = TInstallResult::irInstalled;
    } else if (report.Result == TInstallResult::irDamaged) {
      // Said above.
    } else if (FInstall.ErrorCode() != 0) {
      std::string where = FInstall.ErrorFile();
      if (!FInstall.ErrorCause().empty()) where.append(where.empty() ? "" : ": ").append(FInstall.ErrorCause());
      FLog->Write({"error: ", setup::TBackupFile::ErrorMessage(FInstall.ErrorCode()),
                   (where.empty() ? std::string() : host::Concat({" (", where, ")"}))});
    } else if (!FInstall.Continuing()) {
      report.Result = TInstallResult::irCancelled;
    } else {
      // Restore finds no archive only when it went away since it was looked for.
      FLog->Write({"error: the archive ", Archive, " is gone"});
      report.Message = kInstallFailed;
    }
  } catch (const ENotEnoughSpace& refusal) {
    FLog->Write({"error: ", refusal.what()});
    report.Message = refusal.what();
  } catch (const std::exception& error) {
    FLog->Write({"error: ", error.what()});
    report.Message = kInstallFailed;
  } catch (...) {
    FLog->Write("error: an unexpected failure");
    report.Message = kInstallFailed;
  }
  // Whatever ended the install before its files had their names, the
  // directories it made go again (a registration that failed after them
  // leaves them, as they hold the files).
  if (!named) RemoveMadeDirectories();
  static const char* const kResults[] = {"installed", "cancelled", "failed", "failed"};
  FLog->Write({"result: ", kResults[static_cast<int>(report.Result)]});
  return report;
}
