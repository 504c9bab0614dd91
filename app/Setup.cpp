// The installer's entry: the command line, then either the application with
// its two windows and the message loop, or the silent install.
#include <windows.h>

#include "app/window/Browse.h"
#include "app/install/PackageSource.h"
#include "app/window/SetupFrm.h"
#include "app/SetupLog.h"
#include "app/system/SystemEntries.h"
#include "app/install/Unattended.h"
#include "app/uninstall/Uninstaller.h"
#include "app/install/uninstall_record.h"
#include "app/install/package_files.h"
#include "app/window/pictures.h"
#include "app/resource.h"
#include "app/setup_options.h"
#include "platform/concat.h"
#include "platform/wide_text.h"
#include "setup_version.h"
#include "ui/application.h"
#include "ui/dialogs.h"

namespace {

// Libraries are taken from the system directory only, never from beside the
// program (a download folder may hold anything).
void HardenProcess() {
  // No "insert a disk" boxes from the system for empty drives.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  SetDllDirectoryA("");
  using SetDefault = BOOL(WINAPI*)(DWORD);
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  auto set_default = reinterpret_cast<SetDefault>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")));
  if (set_default != nullptr) set_default(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

// The program's icon from its resource, so that copies of it can pick the
// size they need from there; the picture itself if that fails.
ui::IconHandle ProgramIcon(HINSTANCE Instance) {
  ui::IconHandle icon(static_cast<HICON>(
      LoadImageA(Instance, MAKEINTRESOURCEA(IDI_SETUP), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE)));
  if (!icon) icon = ui::MakeIcon(pictures::ProgramIcon);
  return icon;
}

const char* ExitCodeMeaning(int Code, bool Uninstall) {
  switch (Code) {
    case setup_app::kInstalled: return Uninstall ? "removed" : "installed";
    case setup_app::kNotStarted: return Uninstall ? "nothing was removed" : "Setup did not start";
    case setup_app::kCancelled: return "cancelled";
    default: return Uninstall ? "not all could be removed" : "the install failed";
  }
}

// Makes Application the program's: initialised, titled "Setup", with the
// program's icon.
void StartApplication(ui::TApplication& Application, HINSTANCE Instance) {
  Application.Initialize();
  Application.Title = "Setup";
  Application.SetIcon(ProgramIcon(Instance));
}

// A box shown in place of the setup window, by an application of its own.
void ShowAlone(HINSTANCE Instance, const std::string& Text, ui::TMsgDlgType Type) {
  ui::TApplication application;
  try {
    StartApplication(application, Instance);
    ui::MessageDlg(Text, Type, ui::TMsgDlgButtons::mbOK);
  } catch (...) {
    ui::HandleException();
  }
}

// Ends the run: the exit code goes to the log and becomes the program's.
int Finish(TSetupLog& Log, int Code, bool Uninstall = false) {
  Log.Write({"exit code: ", host::Decimal(Code), " (", ExitCodeMeaning(Code, Uninstall), ")"});
  return Code;
}

int RunWindow(HINSTANCE Instance, const setup_app::Options& Options, const TPackageSource& Source, TSetupLog& Log) {
  Log.Write("mode: window");
  ui::TApplication application;
  int code = setup_app::kNotStarted;
  try {
    StartApplication(application, Instance);
    TSetupForm& form = application.CreateForm<TSetupForm>();
    form.SetLog(Log);
    form.SetPackageSource(Source);
    form.SetTargetOverride(Options.dir);
    application.CreateForm<TBrowseForm>();
    application.Run();
    code = form.ExitCode();
  } catch (...) {
    ui::HandleException();
    Log.Write("error: Setup could not go on");
  }
  return code;
}

// The uninstaller's mode: its record beside it says what to remove. Its
// own file may be a bundle's program without the payload, or any setup
// program.
int RunUninstaller(HINSTANCE Instance, const setup_app::Options& Options, const std::string& Program, TSetupLog& Log) {
  if (Options.silent) return RunUninstall(Options, Program, Log, nullptr);
  ui::TApplication application;
  try {
    StartApplication(application, Instance);
    return RunUninstall(Options, Program, Log,
                        [](const std::string& Text, ui::TMsgDlgType Type, ui::TMsgDlgButtons Buttons) {
                          return ui::MessageDlg(Text, Type, Buttons);
                        });
  } catch (...) {
    ui::HandleException();
    Log.Write("error: the uninstall could not go on");
    return setup_app::kFailed;
  }
}

}  // namespace

int WINAPI WinMain(HINSTANCE Instance, HINSTANCE, LPSTR, int) {
  HardenProcess();
  // The command line as the system has it, in UTF-16, made UTF-8 once: /DIR=
  // and /LOG= are then UTF-8 paths like every other.
  const std::string command_line = host::WideToUtf8(GetCommandLineW());
  const std::string arguments = setup_app::ArgumentsOf(command_line);
  // The uninstaller's copy in the temporary folder: no log, no window.
  const std::string removal = host::Concat({system_entries::kRemoveAfterOption, " "});
  if (arguments.compare(0, removal.size(), removal) == 0)
    return system_entries::RunRemovalAfterExit(arguments.substr(removal.size()));
  const setup_app::Options options = setup_app::ParseOptions(arguments);
  const std::string program = ui::ProgramFile();
  const std::unique_ptr<host::FileSystem> files = host::MakeNativeFileSystem();

  TSetupLog log;
  if (options.log) {
    // Appending to one of the package's own files would damage the package.
    std::string why = setup_app::PackageFileFault(*files, *options.log, program);
    if (why.empty() && options.uninstall)
      why = RecordFileFault(*files, *options.log, BesideFile(program, ""));
    if (why.empty()) why = log.Open(*options.log);
    if (!why.empty()) {
      // Asked for a log it cannot write, Setup installs nothing.
      if (!options.silent)
        ShowAlone(Instance, host::Concat({"Cannot open the log file ", *options.log, ": ", why, "."}),
                  ui::TMsgDlgType::mtError);
      return setup_app::kNotStarted;
    }
  }
  log.Write({"Setup " SETUP_VERSION_TEXT " started: ", command_line});

  if (!options.error.empty()) {
    log.Write({"error: ", options.error});
    if (!options.silent)
      ShowAlone(Instance, host::Concat({options.error, "\r\n\r\n", setup_app::UsageText()}), ui::TMsgDlgType::mtError);
    return Finish(log, setup_app::kNotStarted);
  }
  if (options.help) {
    if (options.silent)
      log.Write(setup_app::UsageText());
    else
      ShowAlone(Instance, setup_app::UsageText(), ui::TMsgDlgType::mtInformation);
    return Finish(log, setup_app::kNotStarted);
  }

  if (options.uninstall) return Finish(log, RunUninstaller(Instance, options, program, log), true);

  // A program that carries its package is checked whole before anything
  // else: a damaged or cut download installs nothing.
  std::optional<TPackageSource> source;
  try {
    source = TPackageSource::Find(*files, program);
  } catch (const EDamagedPackage& damage) {
    log.Write({"error: ", kDamagedPackage, " (", damage.what(), ")"});
    if (!options.silent) ShowAlone(Instance, kDamagedPackage, ui::TMsgDlgType::mtError);
    return Finish(log, setup_app::kNotStarted);
  } catch (const std::exception& error) {
    const std::string text = host::Concat({"Setup cannot read its own file ", program, ": ", error.what()});
    log.Write({"error: ", text});
    if (!options.silent) ShowAlone(Instance, text, ui::TMsgDlgType::mtError);
    return Finish(log, setup_app::kNotStarted);
  }
  // Started without options where an install left it, with its record
  // and no Setup.inf beside it, the program is that install's uninstaller
  // (and asks first).
  if (!source->Bundled() && arguments.empty() && !files->FileExists(BesideFile(program, "Setup.inf")) &&
      files->FileExists(BesideFile(program, kRecordName))) {
    log.Write("no Setup.inf beside the program, but the record of an install: removing that install");
    return Finish(log, RunUninstaller(Instance, options, program, log), true);
  }
  if (const std::optional<bundle::Layout>& carried = source->Bundle())
    log.Write({"package: inside the program (Setup.inf ", host::Decimal(carried->description_size), " bytes, archive ",
               host::Decimal(carried->archive_size), " bytes, SHA-256 ", bundle::HexText(carried->sha256),
               (source->ChecksPayloadLater() ? " being checked)" : " checked)")});

  if (options.silent)
    return Finish(log, RunUnattended(options, *source, host::MakeNativeFileSystem(), log));
  return Finish(log, RunWindow(Instance, options, *source, log));
}
