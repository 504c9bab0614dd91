// One install as the setup window and the silent mode both do it: create
// the target directory, make sure the archive fits before the first file is
// written, restore, and log every step.
#pragma once

#include <cstdint>
#include <functional>
#include <functional>
#include <string>

#include "app/install/Registration.h"
#include "app/SetupLog.h"
#include "archive/backup.h"
#include "platform/error.h"

// The archive does not fit on the target's volume; the text says so.
class ENotEnoughSpace : public host::Error {
 public:
  using host::Error::Error;
};

enum class TInstallResult {
  irInstalled,
  irCancelled,
  irFailed,
  irDamaged,  // the bundle's payload is not what its trailer says: nothing was made
};

struct TInstallReport {
  TInstallResult Result = TInstallResult::irFailed;
  // What the user still has to be told: the free-space refusal or "An
  // error occured while installing."; empty when nothing failed, or when
  // the archive component has reported its error itself.
  std::string Message;
};

// How far a running install has got: the file being written, as its path
// below the install directory (empty once the restore is through), and the
// bytes written so far of the archive's total.
struct TInstallProgress {
  std::string File;
  std::uint32_t Done = 0, Total = 0;
};
// Continue comes in true; set false, it stops the restore, which then ends
// as cancelled.
using TInstallProgressEvent = std::function<void(const TInstallProgress& Progress, bool& Continue)>;

// The exit code of an install's result.
int ExitCodeOf(TInstallResult Result);

// Runs installs with one archive component, whose events OnRestoreFile,
// OnFileRestored and OnFileDiscarded it takes for itself (the log names
// every file written, and every one then discarded), and OnProgress, which
// it hands on to SetOnProgress's handler; unattended, also OnNeedDisk (a
// further volume is taken when it is beside the first, else the install is
// cancelled) and OnError (nothing is shown: the log has it). Services and
// the log must outlive it.
class TInstallation {
 public:
  TInstallation(setup::TBackupFile& Install, setup::TBackupServices& Services, TSetupLog& Log, bool Unattended);
  TInstallation(const TInstallation&) = delete;
  TInstallation& operator=(const TInstallation&) = delete;

  // Creates Dir level by level (CreateDirPath), checks at the first file
  // to be written that the archive's total size fits into the free space of
  // Dir's volume (throwing ENotEnoughSpace through the restore otherwise,
  // so that nothing is written), and restores Archive into Dir, all or
  // nothing: the files keep temporary names until the whole archive is in,
  // then all take their names; an install that fails or is cancelled
  // changes no file that was there and removes the directories it made.
  // Every failure ends up in the report, none leaves as an exception.
  TInstallReport Run(const std::string& Archive, const std::string& Dir);

  void SetLog(TSetupLog& Log) { FLog = &Log; }
  // With a registration (an AppId in Setup.inf), Run refuses a directory
  // that holds another program's install before it makes anything, and
  // registers the program after a whole restore; a registration that fails
  // fails the install.
  void SetRegistration(std::optional<TRegistration> Registration) { FRegistration = std::move(Registration); }
  // Whether a bundle's payload is whole (TPackageSource::CheckPayload): asked
  // once the archive is restored and before any file takes its name; a
  // fault discards the install (irDamaged).
  void SetPayloadCheck(std::function<std::string(const std::function<void()>& Pump)> Check) {
    FPayloadCheck = std::move(Check);
  }
  // The code page the archive's names are read in (ArchiveCodePage).
  void SetArchiveCodePage(unsigned CodePage) { FCodePage = CodePage; }
  // Folders=1: every file goes to its path below the archive's base
  // directory (archive::FolderBase, from the archive's file list), made
  // below Dir. Before anything is made, Run refuses an archive without a
  // file list, one whose files do not lie below one base, and a Dir below
  // which a file's path would be longer than Windows takes.
  void SetKeepFolders(bool Keep) { FKeepFolders = Keep; }
  // Called after every block the restore writes, and once at its end;
  // without one (the default), nothing is called.
  void SetOnProgress(TInstallProgressEvent Event) { FOnProgress = std::move(Event); }

 private:
  // Hands the progress at File (a target path, or empty) to the progress
  // handler; false when it asks to stop.
  bool ProgressGoesOn(const std::string& File);
  void CheckSpace(const std::string& Dir);
  // After a whole restore: every file takes its name at once (see
  // TBackupFile::CommitRestored). False, with the error logged and
  // reported, when they could not; then no name was changed.
  bool CommitFiles();
  // After an install that failed or was cancelled: the directories it
  // made, below the install directory, the install directory and the
  // levels above it, that are empty now, deepest first.
  void RemoveMadeDirectories();
  // Sets the archive component up for the layout; with folders, the
  // refusal when the archive cannot be installed with them (empty when it can).
  std::string PrepareLayout(const std::string& Archive, const std::string& Dir);
  // Notes the levels of the install directory's path that are missing now,
  // before it is made.
  void NoteMissingLevels(const std::string& Dir);
  // Notes the directories below the install directory that the restore is
  // about to make for File.
  void NoteMissingDirs(const std::string& File);
  // The part of a restored file's path below the install directory.
  std::string Relative(const std::string& File) const;

  setup::TBackupFile& FInstall;
  setup::TBackupServices& FServices;
  TSetupLog* FLog;
  std::string FTarget;
  bool FSpaceChecked = false;
  // A file restored since the last OnRestoreFile: the next OnFileRestored
  // without one in between is the same file going on in the next volume.
  bool FFileGoesOn = false;
  bool FKeepFolders = false;
  std::uint64_t FListedFiles = 0;
  unsigned FCodePage = 0;  // none set: the archive component's own default
  std::optional<TRegistration> FRegistration;
  std::function<std::string(const std::function<void()>&)> FPayloadCheck;
  TInstallFacts FFacts;
  TInstallProgressEvent FOnProgress;
};
