// The setup window: what is about to be installed, where to, and the
// Browse, Install and Exit commands; with Progress=1, how far an install
// has got.
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "app/install/Installation.h"
#include "app/install/PackageSource.h"
#include "app/SetupLog.h"
#include "archive/backup.h"
#include "caption/vexaCap.h"
#include "ui/controls.h"
#include "ui/dialogs.h"

// The archive component's outside world in the installer: the real files,
// the message dialog and the message loop. Every box it shows goes to the
// log with its answer.
class TInstallServices final : public setup::TBackupServices {
 public:
  explicit TInstallServices(TSetupLog& Log);
  host::FileSystem& FileSystem() override { return *FFiles; }
  void SetFileSystem(std::unique_ptr<host::FileSystem> Files) { FFiles = std::move(Files); }
  std::unique_ptr<host::FileSystem> TakeFileSystem() { return std::move(FFiles); }
  void SetLog(TSetupLog& Log) { FLog = &Log; }
  void ProcessMessages() override;
  MsgResult MessageDlg(const std::string& Text, MsgKind Kind, MsgButtons Buttons) override;

 private:
  std::unique_ptr<host::FileSystem> FFiles;
  TSetupLog* FLog;
};

class TSetupForm : public ui::TForm {
 public:
  explicit TSetupForm(TComponent* AOwner);
  ~TSetupForm() override;

  TVexaCaption& SetupVexa;
  ui::TGroupBox& GroupBox1;
  ui::TEdit& Dir;
  ui::TBitBtn& BitBtn1;
  ui::TGroupBox& GroupBox2;
  ui::TLabel& LabelName;
  // With Progress=1, in LabelName's place while an install runs: the file
  // being written and the bytes done.
  ui::TLabel& LabelFile;
  ui::TProgressBar& ProgressBar;
  ui::TBitBtn& InstallBtn;
  ui::TBitBtn& BitBtn3;
  setup::TBackupFile& Install;

  void FormActivate(TComponent* Sender);
  void BitBtn1Click(TComponent* Sender);
  void InstallBtnClick(TComponent* Sender);
  void BitBtn3Click(TComponent* Sender);

  // True while Install restores the archive.
  bool Installing() const { return FInstalling; }

  // The directory of /DIR=, which the edit shows in place of the Dir of
  // Setup.inf; set before the window is first activated.
  void SetTargetOverride(std::optional<std::string> Value) { FTargetOverride = std::move(Value); }
  // Where the window writes what it does; not owned, kept until replaced.
  // Without one, nothing is written.
  void SetLog(TSetupLog& Log);
  // The file system of the installs (tests put one of their own in place).
  void SetFileSystem(std::unique_ptr<host::FileSystem> Files) { FServices.SetFileSystem(std::move(Files)); }
  // Where Setup.inf and the archive come from (by default, beside the
  // program); set before the window is first activated, after
  // SetFileSystem.
  void SetPackageSource(const TPackageSource& Source);

  // What setup.exe ends with: the result of the last Install that went as
  // far as looking for the archive; kNotStarted without Setup.inf;
  // kCancelled when no install was tried.
  int ExitCode() const { return FExitCode; }

 private:
  // The package's source: the one set, or beside the program.
  TPackageSource Source() const;
  void FormCloseQuery(TComponent* Sender, bool& CanClose);
  // With Progress=1: what the window shows and takes while an install
  // runs (the file, the bar, Install and Browse disabled), and its normal
  // look again. EndProgress does nothing when nothing is shown.
  void BeginProgress();
  void EndProgress();
  void InstallProgress(const TInstallProgress& Progress, bool& Continue);
  // Shows a message box and logs its text and the answer.
  int ShowMessage(const std::string& Text, ui::TMsgDlgType Type, ui::TMsgDlgButtons Buttons);
  // Setup cannot go on: Fault goes to the log as the error, and to the
  // error box (or Shown, when given) with "Setup will quit now."; the
  // program then quits with exit code 1.
  void RefuseToStart(const std::string& Fault, const std::string& Shown = std::string());

  TSetupLog FNoLog;
  TSetupLog* FLog = &FNoLog;
  TInstallServices FServices{FNoLog};
  TInstallation FInstallation;
  std::optional<std::string> FTargetOverride;
  std::optional<TPackageSource> FSource;
  // Setup.inf as read at the first activation, and what is installed of
  // its program.
  TSetupDescription FDescription;
  TInstalledFacts FInstalled;
  bool FInstalling = false;
  bool FQuitAfterInstall = false;
  bool FProgressShown = false;
  std::string FShownFile;
  // The control that had the focus when it was disabled for the install.
  ui::TWinControl* FFocusBack = nullptr;
  // With Progress=1: Exit during an install was answered Yes.
  bool FStopInstall = false;
  bool FAskingToStop = false;
  int FExitCode;
};

// The one setup window while it exists.
extern TSetupForm* SetupForm;
