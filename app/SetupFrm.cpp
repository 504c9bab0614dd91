#include "app/SetupFrm.h"

#include <windows.h>

#include "app/Browse.h"
#include "app/pictures.h"
#include "ui/application.h"
#include "ui/dialogs.h"

TSetupForm* SetupForm = nullptr;

namespace {

bool FileExists(const std::string& Path) {
  DWORD attributes = GetFileAttributesA(Path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool DirectoryExists(const std::string& Path) {
  DWORD attributes = GetFileAttributesA(Path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Reads the setup description: one value of an initialisation file.
class TSetupIni {
 public:
  explicit TSetupIni(std::string Path) : FPath(std::move(Path)) {}
  std::string ReadString(const char* Section, const char* Key, const std::string& Default) const {
    char value[1024];
    DWORD n = GetPrivateProfileStringA(Section, Key, Default.c_str(), value, sizeof value, FPath.c_str());
    return std::string(value, n);
  }

 private:
  std::string FPath;
};

// Left and Top count from Parent's corner, not the form's: the edit at 8, 24 lies inside
// GroupBox1, which itself stands at 4, 80.
void Place(ui::TControl& Control, ui::TWinControl& Parent, int Left, int Top, int Width, int Height) {
  Control.SetParent(&Parent);
  Control.SetBounds(Left, Top, Width, Height);
}

}  // namespace

EInOutError::EInOutError(unsigned long Code)
    : std::runtime_error("I/O error " + std::to_string(Code)), FErrorCode(Code) {}

void CreateDirPath(const std::string& Path) {
  std::string prefix;
  for (char c : Path) {
    prefix += c;
    if (c == '\\' && !DirectoryExists(prefix)) CreateDirectoryA(prefix.c_str(), nullptr);
  }
  if (!DirectoryExists(prefix) && !CreateDirectoryA(prefix.c_str(), nullptr)) throw EInOutError(GetLastError());
}

TInstallServices::TInstallServices() : FFiles(host::MakeNativeFileSystem()) {}

// Lets the window repaint and answer while a restore runs. This is also how a button's handler can
// be entered before InstallBtnClick has returned.
void TInstallServices::ProcessMessages() { ui::Application->ProcessMessages(); }

setup::TBackupServices::MsgResult TInstallServices::MessageDlg(const std::string& Text, MsgKind Kind,
                                                               MsgButtons Buttons) {
  int answer = ui::MessageDlg(Text, Kind == MsgKind::Error ? ui::TMsgDlgType::mtError : ui::TMsgDlgType::mtInformation,
                              Buttons == MsgButtons::Ok ? ui::TMsgDlgButtons::mbOK : ui::TMsgDlgButtons::mbOKCancel);
  return answer == ui::mrOk ? MsgResult::Ok : MsgResult::Cancel;
}

namespace {

ui::TFormSettings SetupFormSettings() {
  ui::TFormSettings settings;
  settings.BorderStyle = ui::bsSizeable;
  settings.BorderIcons = ui::biSystemMenu;
  settings.Position = ui::poScreenCenter;
  settings.Width = 313;
  settings.Height = 198;
  settings.Caption = "Setup";
  return settings;
}

}  // namespace

TSetupForm::TSetupForm(TComponent* AOwner)
    : TForm(AOwner, SetupFormSettings()),
      SetupVexa(Own<TVexaCaption>()),
      GroupBox1(Own<ui::TGroupBox>()),
      Dir(Own<ui::TEdit>()),
      BitBtn1(Own<ui::TBitBtn>()),
      GroupBox2(Own<ui::TGroupBox>()),
      LabelName(Own<ui::TLabel>()),
      InstallBtn(Own<ui::TBitBtn>()),
      BitBtn3(Own<ui::TBitBtn>()),
      Install(Own<setup::TBackupFile>()) {
  SetupForm = this;
  Name = "SetupForm";
  SetupVexa.Name = "SetupVexa";

  Place(GroupBox2, *this, 4, 0, 297, 73);
  GroupBox2.SetCaption("Setup informations:");
  GroupBox2.TabOrder = 1;
  Place(LabelName, GroupBox2, 8, 16, 3, 13);
  Place(GroupBox1, *this, 4, 80, 297, 57);
  GroupBox1.SetCaption("Directory to install to:");
  GroupBox1.TabOrder = 0;
  Place(Dir, GroupBox1, 8, 24, 193, 21);
  Dir.TabOrder = 0;
  Place(BitBtn1, GroupBox1, 206, 24, 83, 21);
  BitBtn1.SetCaption("&Browse");
  BitBtn1.Glyph = &pictures::FolderTree;
  BitBtn1.DisabledGlyph = &pictures::FolderTreeDisabled;
  BitBtn1.TabOrder = 1;
  Place(InstallBtn, *this, 144, 144, 75, 25);
  InstallBtn.SetCaption("&Install");
  InstallBtn.Glyph = &pictures::Computer;
  InstallBtn.TabOrder = 2;
  Place(BitBtn3, *this, 224, 144, 75, 25);
  BitBtn3.SetCaption("&Exit");
  BitBtn3.SetKind(ui::bkClose);
  BitBtn3.Glyph = &pictures::OpenDoor;
  BitBtn3.TabOrder = 3;

  Install.Name = "Install";
  Install.SetRestoreMode(setup::rmAll);
  Install.SetRestoreFullPath(false);
  Install.SetServices(&FServices);

  OnActivate = [this](TComponent* Sender) { FormActivate(Sender); };
  OnCloseQuery = [this](TComponent* Sender, bool& CanClose) { FormCloseQuery(Sender, CanClose); };
  BitBtn1.OnClick = [this](TComponent* Sender) { BitBtn1Click(Sender); };
  InstallBtn.OnClick = [this](TComponent* Sender) { InstallBtnClick(Sender); };
  BitBtn3.OnClick = [this](TComponent* Sender) { BitBtn3Click(Sender); };
}

TSetupForm::~TSetupForm() {
  // Cleared only while it still points here, so that destroying this form does not wipe out the
  // pointer to a newer one.
  if (SetupForm == this) SetupForm = nullptr;
}

std::string TSetupForm::BesideExe(const std::string& Name) const {
  std::string exe = ui::Application->ExeName();
  std::size_t at = exe.find_last_of("\\:");
  return (at == std::string::npos ? std::string() : exe.substr(0, at + 1)) + Name;
}

void TSetupForm::FormActivate(TComponent*) {
  std::string path = BesideExe("Setup.inf");
  if (!FileExists(path)) {
    ui::MessageDlg("No setup.inf file found. Setup will quit now.", ui::TMsgDlgType::mtError,
                   ui::TMsgDlgButtons::mbOK);
    ui::Application->Terminate();
    return;
  }
  TSetupIni SetupIni(path);
  std::string name = SetupIni.ReadString("Setup", "Name", "");
  SetCaption(name + " setup");
  LabelName.SetWidth(281);
  std::string copyright = SetupIni.ReadString("Setup", "Copyright", name);
  LabelName.SetCaption("This program is about to install " + name + " on your computer." +
                       "This software is copyrighted by " + copyright +
                       ". Please click on Install to continue, or click on Exit to quit.");
  Dir.SetText(SetupIni.ReadString("Setup", "Dir", ""));
}

void TSetupForm::BitBtn1Click(TComponent*) {
  // While a restore runs, the window answers Exit only.
  if (FInstalling || BrowseForm == nullptr) return;
  if (BrowseForm->ShowModal() == ui::mrOk) Dir.SetText(BrowseForm->DirBox.GetItemPath(BrowseForm->DirBox.ItemIndex()));
}

void TSetupForm::InstallBtnClick(TComponent*) {
  // The archive component must not run twice at once: a second Install
  // while one runs is refused.
  if (FInstalling) return;
  std::string dir = Dir.Text();
  if (dir.empty()) {
    ui::MessageDlg("Please select a directory to install to.", ui::TMsgDlgType::mtInformation,
                   ui::TMsgDlgButtons::mbOK);
    return;
  }
  std::string archive = BesideExe("Setup.pak");
  if (!FileExists(archive)) {
    ui::MessageDlg("Could not find archive file Setup.pak", ui::TMsgDlgType::mtError, ui::TMsgDlgButtons::mbOK);
    return;
  }
  // Creating the directory, the restore and the completion question run
  // under one guard: whatever fails in them ends the command with one message.
  bool failed = false;
  FInstalling = true;
  try {
    CreateDirPath(dir);
    bool restored = Install.Restore(archive, dir);
    FInstalling = false;
    if (restored && !FQuitAfterInstall &&
        ui::MessageDlg("Program has been installed. Do you want to quit Setup now ?", ui::TMsgDlgType::mtInformation,
                       ui::TMsgDlgButtons::mbYesNo) == ui::mrYes)
      ui::Application->Terminate();
  } catch (...) {
    failed = true;
  }
  FInstalling = false;
  if (FQuitAfterInstall) {
    // Exit was chosen while the restore ran: quit now, asking nothing.
    ui::Application->Terminate();
    return;
  }
  if (failed)
    ui::MessageDlg("An error occured while installing.", ui::TMsgDlgType::mtError, ui::TMsgDlgButtons::mbOK);
}

// Takes the same way as closing the window, so FormCloseQuery decides here too.
void TSetupForm::BitBtn3Click(TComponent*) { Close(); }

// A close during a restore does not stop it. The wish is noted and the close refused, and
// InstallBtnClick ends the program once Run has returned, so the form is not closed under a
// running restore.
void TSetupForm::FormCloseQuery(TComponent*, bool& CanClose) {
  if (!FInstalling) return;
  FQuitAfterInstall = true;
  CanClose = false;
}
