/*
 * Runs an install from start to exit code without a window. RunUnattended reads the description,
 * settles the directory and looks for the archive; a fault found on the way is logged and ends the
 * run before TInstallation is made. TUnattendedServices stands in for the window during the
 * restore: it hands over the file system and answers message boxes through the log.
 */
#include "app/install/Unattended.h"

#include "app/install/DirPath.h"
#include "app/install/Installation.h"
#include "archive/backup.h"

namespace {

// The archive component's outside world without a window: files only. No
// box is ever shown; one that the component would show is logged and
// answered as if cancelled.
class TUnattendedServices final : public setup::TBackupServices {
 public:
  TUnattendedServices(std::unique_ptr<host::FileSystem> Files, TSetupLog& Log)
      : FFiles(std::move(Files)), FLog(Log) {}
  host::FileSystem& FileSystem() override { return *FFiles; }
  void ProcessMessages() override {}
  MsgResult MessageDlg(const std::string& Text, MsgKind, MsgButtons Buttons) override {
    FLog.Write({"message not shown: ", Text});
    // A box with nothing but Ok gets Ok; one that offers a choice gets Cancel, so nothing is
    // agreed to on the user's behalf.
    return Buttons == MsgButtons::Ok ? MsgResult::Ok : MsgResult::Cancel;
  }

 private:
  std::unique_ptr<host::FileSystem> FFiles;
  TSetupLog& FLog;
};

}  // namespace

int RunUnattended(const setup_app::Options& Options, const TPackageSource& Source,
                  std::unique_ptr<host::FileSystem> Files, TSetupLog& Log) {
  Log.Write("mode: silent");
  // Files is given away here; from now on the work goes through files, which for a bundle shows
  // ArchivePath as its archive alone.
  TUnattendedServices services(Source.ArchiveFiles(std::move(Files)), Log);
  host::FileSystem& files = services.FileSystem();

  if (!Source.HasDescription(files)) {
    Log.Write({"error: no Setup.inf beside the program: ", Source.DescriptionName()});
    return setup_app::kNotStarted;
  }
  Log.Write({"Setup.inf: ", Source.DescriptionName()});
  TSetupDescription SetupIni;
  try {
    SetupIni = Source.ReadDescription();
  } catch (const EBadDescription& bad) {
    Log.Write({"error: ", bad.what()});
    return setup_app::kNotStarted;
  }
  Log.Write({"Name: ", SetupIni.Name});
  Log.Write({"Copyright: ", SetupIni.Copyright});
  Log.Write({"Dir: ", SetupIni.Dir});
  for (const std::string& fault : DescriptionFaults(SetupIni)) {
    Log.Write({"error: ", fault});
    // The loop ends at its first fault, so one is logged even when there are several.
    return setup_app::kNotStarted;
  }
  if (!SetupIni.AppId.empty()) Log.Write({"AppId: ", SetupIni.AppId});
  const TInstalledFacts installed = LookForInstalled(files, SetupIni, Log);
  if (!installed.Fault.empty()) {
    Log.Write({"error: ", installed.Fault});
    return setup_app::kNotStarted;
  }
  // Over an installed version, it goes where that one is.
  std::string dir = Options.dir ? *Options.dir : installed.Installed ? installed.Installed->Dir : SetupIni.Dir;
  if (Options.dir) Log.Write({"directory from the command line: ", dir});
  if (dir.empty()) {
    Log.Write("error: no directory to install to: Setup.inf has no Dir, and /DIR= was not given");
    return setup_app::kNotStarted;
  }
  // An installed program's directory comes from its entry as a finished path and is not expanded;
  // one from /DIR= or Setup.inf may hold a variable. Expansion comes before the comparison below,
  // which needs the real place.
  if ((Options.dir || !installed.Installed) && setup_app::HoldsVariable(dir)) {
    const setup_app::ExpandedDir expanded = ExpandDirHere(dir, Options.dir ? "/DIR=" : "Setup.inf's Dir");
    if (!expanded.fault.empty()) {
      Log.Write({"error: ", expanded.fault});
      return setup_app::kNotStarted;
    }
    dir = expanded.dir;
    Log.Write({"directory: ", dir});
  }
  if (std::string fault = InstalledPlaceFault(installed, SetupIni, dir); !fault.empty()) {
    Log.Write({"error: ", fault});
    return setup_app::kNotStarted;
  }
  std::string archive = Source.ArchivePath();
  if (!Source.HasArchive(files)) {
    Log.Write({"error: no archive beside the program: ", archive});
    return setup_app::kFailed;
  }

  setup::TBackupFile install(nullptr);
  install.Name = "Install";
  install.SetRestoreMode(setup::rmAll);
  install.SetRestoreFullPath(false);
  // services is declared before install and so is destroyed after it; the pointer stays good
  // throughout.
  install.SetServices(&services);
  TInstallation installation(install, services, Log, true);
  installation.SetArchiveCodePage(ArchiveCodePage(SetupIni));
  installation.SetKeepFolders(KeepsFolders(SetupIni));
  installation.SetRegistration(RegistrationOf(Source, SetupIni));
  // Source is captured by reference, which holds because installation does not outlive this
  // function.
  if (Source.ChecksPayloadLater())
    installation.SetPayloadCheck([&Source](const std::function<void()>& Pump) { return Source.CheckPayload(Pump); });
  return ExitCodeOf(installation.Run(archive, dir).Result);
}
