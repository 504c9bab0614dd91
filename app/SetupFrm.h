// The setup window: what is about to be installed, where to, and the
// Browse, Install and Exit commands.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "archive/backup.h"
#include "caption/vexaCap.h"
#include "ui/controls.h"

// A directory that could not be made; carries the system's error code.
class EInOutError : public std::runtime_error {
 public:
  explicit EInOutError(unsigned long Code);
  unsigned long ErrorCode() const { return FErrorCode; }

 private:
  unsigned long FErrorCode;
};

// Creates the directory Path and every missing directory above it, level by
// level at each backslash. A level that cannot be made is passed over (a
// network path's server prefix never can); the last one decides: throws
// EInOutError when Path does not exist as a directory afterwards.
void CreateDirPath(const std::string& Path);

// The archive component's outside world in the installer: the real files,
// the message dialog and the message loop.
class TInstallServices final : public setup::TBackupServices {
 public:
  TInstallServices();
  host::FileSystem& FileSystem() override { return *FFiles; }
  void ProcessMessages() override;
  MsgResult MessageDlg(const std::string& Text, MsgKind Kind, MsgButtons Buttons) override;

 private:
  std::unique_ptr<host::FileSystem> FFiles;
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
  ui::TBitBtn& InstallBtn;
  ui::TBitBtn& BitBtn3;
  setup::TBackupFile& Install;

  void FormActivate(TComponent* Sender);
  void BitBtn1Click(TComponent* Sender);
  void InstallBtnClick(TComponent* Sender);
  void BitBtn3Click(TComponent* Sender);

  // True while Install restores the archive.
  bool Installing() const { return FInstalling; }

 private:
  // The path of a file beside the executable.
  std::string BesideExe(const std::string& Name) const;
  void FormCloseQuery(TComponent* Sender, bool& CanClose);

  TInstallServices FServices;
  bool FInstalling = false;
  bool FQuitAfterInstall = false;
};

// The one setup window while it exists.
extern TSetupForm* SetupForm;
