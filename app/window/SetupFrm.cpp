#include "app/window/SetupFrm.h"

#include <windows.h>

#include "app/window/Browse.h"
#include "app/window/pictures.h"
#include "app/install/DirPath.h"
#include "app/window/progress_layout.h"
#include "app/setup_options.h"
#include "platform/concat.h"
#include "platform/wide_text.h"
#include "ui/application.h"
#include "ui/dialogs.h"

TSetupForm* SetupForm = nullptr;

namespace {

void Place(ui::TControl& Control, ui::TWinControl& Parent, int Left, int Top, int Width, int Height) {
  Control.SetParent(&Parent);
  Control.SetBounds(Left, Top, Width, Height);
}

}  // namespace

namespace {

const char* AnswerName(int Answer) {
  switch (Answer) {
    case ui::mrOk: return "OK";
    case ui::mrCancel: return "Cancel";
    case ui::mrYes: return "Yes";
    case ui::mrNo: return "No";
    default: return "none";
  }
}

}  // namespace

TInstallServices::TInstallServices(TSetupLog& Log) : FFiles(host::MakeNativeFileSystem()), FLog(&Log) {}

void TInstallServices::ProcessMessages() { ui::Application->ProcessMessages(); }

setup::TBackupServices::MsgResult TInstallServices::MessageDlg(const std::string& Text, MsgKind Kind,
                                                               MsgButtons Buttons) {
  FLog->Write({"message: ", Text});
  int answer = ui::MessageDlg(Text, Kind == MsgKind::Error ? ui::TMsgDlgType::mtError : ui::TMsgDlgType::mtInformation,
                              Buttons == MsgButtons::Ok ? ui::TMsgDlgButtons::mbOK : ui::TMsgDlgButtons::mbOKCancel);
  FLog->Write({"answer: ", AnswerName(answer)});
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
      LabelFile(Own<ui::TLabel>()),
      ProgressBar(Own<ui::TProgressBar>()),
      InstallBtn(Own<ui::TBitBtn>()),
      BitBtn3(Own<ui::TBitBtn>()),
      Install(Own<setup::TBackupFile>()),
      FInstallation(Install, FServices, FNoLog, false),
      FExitCode(setup_app::kCancelled) {
  SetupForm = this;
  Name = "SetupForm";
  SetupVexa.Name = "SetupVexa";

  Place(GroupBox2, *this, 4, 0, 297, 73);
  GroupBox2.SetCaption("Setup informations:");
  GroupBox2.TabOrder = 1;
  Place(LabelName, GroupBox2, 8, 16, 3, 13);
  // Made after LabelName, so that LabelName stays the window's first label.
  LabelFile.PathEllipsis = true;
  LabelFile.SetVisible(false);
  Place(LabelFile, GroupBox2, kProgressFilePlace.Left, kProgressFilePlace.Top, kProgressFilePlace.Width,
        kProgressFilePlace.Height);
  ProgressBar.SetVisible(false);
  Place(ProgressBar, GroupBox2, kProgressBarPlace.Left, kProgressBarPlace.Top, kProgressBarPlace.Width,
        kProgressBarPlace.Height);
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
  FInstallation.SetOnProgress(
      [this](const TInstallProgress& Progress, bool& Continue) { InstallProgress(Progress, Continue); });
}

TSetupForm::~TSetupForm() {
  if (SetupForm == this) SetupForm = nullptr;
}

TPackageSource TSetupForm::Source() const { return FSource ? *FSource : TPackageSource(ui::Application->ExeName()); }

void TSetupForm::SetPackageSource(const TPackageSource& Source) {
  FSource = Source;
  FServices.SetFileSystem(Source.ArchiveFiles(FServices.TakeFileSystem()));
}

void TSetupForm::SetLog(TSetupLog& Log) {
  FLog = &Log;
  FServices.SetLog(Log);
  FInstallation.SetLog(Log);
}

int TSetupForm::ShowMessage(const std::string& Text, ui::TMsgDlgType Type, ui::TMsgDlgButtons Buttons) {
  FLog->Write({"message: ", Text});
  int answer = ui::MessageDlg(Text, Type, Buttons);
  FLog->Write({"answer: ", AnswerName(answer)});
  return answer;
}

void TSetupForm::RefuseToStart(const std::string& Fault, const std::string& Shown) {
  FExitCode = setup_app::kNotStarted;
  FLog->Write({"error: ", Fault});
  ShowMessage(Shown.empty() ? Fault + ". Setup will quit now." : Shown, ui::TMsgDlgType::mtError,
              ui::TMsgDlgButtons::mbOK);
  ui::Application->Terminate();
}

void TSetupForm::FormActivate(TComponent*) {
  const TPackageSource source = Source();
  if (!source.HasDescription(FServices.FileSystem())) {
    RefuseToStart("no Setup.inf beside the program: " + source.DescriptionName(),
                  "No setup.inf file found. Setup will quit now.");
    return;
  }
  FLog->Write({"Setup.inf: ", source.DescriptionName()});
  TSetupDescription SetupIni;
  try {
    SetupIni = source.ReadDescription();
  } catch (const EBadDescription& bad) {
    // Refused as a bad value is: nothing is shown from it, nothing is done.
    RefuseToStart(bad.what());
    return;
  }
  FLog->Write({"Name: ", SetupIni.Name});
  FLog->Write({"Copyright: ", SetupIni.Copyright});
  FLog->Write({"Dir: ", SetupIni.Dir});
  for (const std::string& fault : DescriptionFaults(SetupIni)) {
    RefuseToStart(fault);
    return;
  }
  if (!SetupIni.AppId.empty()) FLog->Write({"AppId: ", SetupIni.AppId});
  FInstalled = LookForInstalled(FServices.FileSystem(), SetupIni, *FLog);
  if (!FInstalled.Fault.empty()) {
    RefuseToStart(FInstalled.Fault);
    return;
  }
  FDescription = SetupIni;
  FInstallation.SetArchiveCodePage(ArchiveCodePage(SetupIni));
  FInstallation.SetKeepFolders(KeepsFolders(SetupIni));
  FInstallation.SetRegistration(RegistrationOf(source, SetupIni));
  if (source.ChecksPayloadLater())
    FInstallation.SetPayloadCheck([source](const std::function<void()>& Pump) { return source.CheckPayload(Pump); });
  SetCaption(SetupIni.Name + " setup");
  LabelName.SetWidth(281);
  LabelName.SetCaption(host::Concat({"This program is about to install ", SetupIni.Name,
                                     " on your computer." "This software is copyrighted by ", SetupIni.Copyright,
                                     ". Please click on Install to continue, or click on Exit to quit."}));
  if (FTargetOverride) FLog->Write({"directory from the command line: ", *FTargetOverride});
  // Over an installed version, the window proposes where that one is.
  std::string dir = FTargetOverride ? *FTargetOverride : FInstalled.Installed ? FInstalled.Installed->Dir : SetupIni.Dir;
  if ((FTargetOverride || !FInstalled.Installed) && setup_app::HoldsVariable(dir)) {
    // The user sees, and may change, the directory the variables give here.
    const setup_app::ExpandedDir expanded = ExpandDirHere(dir, FTargetOverride ? "/DIR=" : "Setup.inf's Dir");
    if (!expanded.fault.empty()) {
      RefuseToStart(expanded.fault);
      return;
    }
    dir = expanded.dir;
    FLog->Write({"directory: ", dir});
  }
  Dir.SetText(dir);
}

void TSetupForm::BitBtn1Click(TComponent*) {
  // While a restore runs, the window answers Exit only.
  if (FInstalling || BrowseForm == nullptr) return;
  // The browser's paths are in the system's ANSI code page (it lists
  // directories with the ANSI calls); the edit takes UTF-8.
  if (BrowseForm->ShowModal() == ui::mrOk)
    Dir.SetText(host::CodePageToUtf8(CP_ACP, BrowseForm->DirBox.GetItemPath(BrowseForm->DirBox.ItemIndex())));
}

void TSetupForm::InstallBtnClick(TComponent*) {
  // The archive component must not run twice at once: a second Install
  // while one runs is refused.
  if (FInstalling) return;
  std::string dir = Dir.Text();
  if (dir.empty()) {
    ShowMessage("Please select a directory to install to.", ui::TMsgDlgType::mtInformation, ui::TMsgDlgButtons::mbOK);
    return;
  }
  if (setup_app::HoldsVariable(dir)) {
    // Typed with a variable: filled in as Setup.inf's would be.
    const setup_app::ExpandedDir expanded = ExpandDirHere(dir, "The directory");
    if (!expanded.fault.empty()) {
      FLog->Write({"error: ", expanded.fault});
      ShowMessage(expanded.fault + ".", ui::TMsgDlgType::mtError, ui::TMsgDlgButtons::mbOK);
      return;
    }
    dir = expanded.dir;
  }
  if (std::string fault = InstalledPlaceFault(FInstalled, FDescription, dir); !fault.empty()) {
    FLog->Write({"error: ", fault});
    ShowMessage(fault + ".", ui::TMsgDlgType::mtError, ui::TMsgDlgButtons::mbOK);
    return;
  }
  const TPackageSource source = Source();
  std::string archive = source.ArchivePath();
  if (!source.HasArchive(FServices.FileSystem())) {
    FExitCode = setup_app::kFailed;
    FLog->Write({"error: no archive beside the program: ", archive});
    ShowMessage("Could not find archive file Setup.pak", ui::TMsgDlgType::mtError, ui::TMsgDlgButtons::mbOK);
    return;
  }
  // Creating the directory, the restore and the completion question run
  // under one guard: whatever fails in them ends the command with one message.
  TInstallReport report;
  bool failed = false;
  FInstalling = true;
  FStopInstall = false;
  try {
    if (ShowsProgress(FDescription)) BeginProgress();
    FExitCode = setup_app::kFailed;
    report = FInstallation.Run(archive, dir);
    FExitCode = ExitCodeOf(report.Result);
    FInstalling = false;
    EndProgress();
    if (report.Result == TInstallResult::irInstalled && !FQuitAfterInstall && !FStopInstall &&
        ShowMessage("Program has been installed. Do you want to quit Setup now ?", ui::TMsgDlgType::mtInformation,
                    ui::TMsgDlgButtons::mbYesNo) == ui::mrYes)
      ui::Application->Terminate();
  } catch (...) {
    failed = true;
  }
  FInstalling = false;
  EndProgress();
  if (FQuitAfterInstall || FStopInstall) {
    // Exit was chosen while the restore ran (and, with Progress=1, the stop
    // confirmed): quit now, asking nothing more.
    ui::Application->Terminate();
    return;
  }
  if (failed) report.Message = "An error occured while installing.";
  if (!report.Message.empty()) ShowMessage(report.Message, ui::TMsgDlgType::mtError, ui::TMsgDlgButtons::mbOK);
  // A damaged package cannot be installed at all.
  if (report.Result == TInstallResult::irDamaged) ui::Application->Terminate();
}

void TSetupForm::BeginProgress() {
  FLog->Write("progress: shown");
  FProgressShown = true;
  FShownFile.clear();
  // A disabled control cannot keep the focus: Exit takes it meanwhile.
  FFocusBack = InstallBtn.Focused() ? &InstallBtn : BitBtn1.Focused() ? &BitBtn1 : nullptr;
  if (FFocusBack != nullptr) BitBtn3.SetFocus();
  InstallBtn.SetEnabled(false);
  BitBtn1.SetEnabled(false);
  LabelFile.SetCaption(std::string());
  ProgressBar.SetProgress(0, 1);
  LabelName.SetVisible(false);
  LabelFile.SetVisible(true);
  ProgressBar.SetVisible(true);
}

void TSetupForm::EndProgress() {
  if (!FProgressShown) return;
  FProgressShown = false;
  ProgressBar.SetVisible(false);
  LabelFile.SetVisible(false);
  LabelName.SetVisible(true);
  InstallBtn.SetEnabled(true);
  BitBtn1.SetEnabled(true);
  if (FFocusBack != nullptr && BitBtn3.Focused()) FFocusBack->SetFocus();
  FFocusBack = nullptr;
}

void TSetupForm::InstallProgress(const TInstallProgress& Progress, bool& Continue) {
  if (FStopInstall) {
    Continue = false;
    return;
  }
  if (!FProgressShown) return;
  // Both change the screen only when what they show changes.
  if (!Progress.File.empty() && Progress.File != FShownFile) {
    FShownFile = Progress.File;
    LabelFile.SetCaption("Installing " + FShownFile);
  }
  ProgressBar.SetProgress(Progress.Done, Progress.Total);
}

void TSetupForm::BitBtn3Click(TComponent*) { Close(); }

void TSetupForm::FormCloseQuery(TComponent*, bool& CanClose) {
  if (!FInstalling) return;
  CanClose = false;
  if (!ShowsProgress(FDescription)) {
    FQuitAfterInstall = true;
    return;
  }
  // A close that reaches the window while its question is open (sent from
  // outside: the box disables the window) asks nothing more.
  if (FStopInstall || FAskingToStop) return;
  // The restore waits for the answer: it goes on only after No.
  FAskingToStop = true;
  ui::UndoOnFailure asked([this] { FAskingToStop = false; });
  const std::string& name = FDescription.Name;
  const std::string question = name.empty() ? std::string("Do you want to stop the install?")
                                            : host::Concat({"Do you want to stop installing ", name, "?"});
  const int answer = ShowMessage(question, ui::TMsgDlgType::mtInformation, ui::TMsgDlgButtons::mbYesNo);
  FAskingToStop = false;
  if (answer == ui::mrYes) FStopInstall = true;
}
