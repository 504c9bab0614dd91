/*
 * Removes an installed program by following the uninstall record that lies beside the uninstaller.
 * RunUninstall reads the record, asks unless silent, then works in a fixed order: files, shortcuts
 * and program-list entries, the record, and last the uninstaller with the directories the install
 * made. A failure among files, shortcuts or entries ends the run before the record goes, and what
 * is left is written back to it. The helpers compare each recorded shortcut and entry with a
 * location worked out here, so the record's text alone never decides what is deleted.
 */
#include "app/Uninstaller.h"

#include <windows.h>

#include "app/PackageSource.h"
#include "app/SystemEntries.h"
#include "app/uninstall_record.h"
#include "archive/paths.h"
#include "platform/wide_text.h"
#include "ui/controls.h"

const char kUninstallQuestion[] = "Do you want to remove %s and all of its files?";

namespace {

// A box lists this many names at most; the log has them all.
constexpr std::size_t kShownNames = 12;

std::string ListText(const std::vector<std::string>& Names) {
  std::string text;
  // Each name brings its own line break, so the list can follow a sentence directly and an empty
  // list adds nothing. With 15 names, 12 are shown, followed by "and 3 more".
  for (std::size_t i = 0; i < Names.size() && i < kShownNames; ++i) text += "\r\n" + Names[i];
  if (Names.size() > kShownNames) text += "\r\nand " + std::to_string(Names.size() - kShownNames) + " more";
  return text;
}

std::string Question(const std::string& Name) {
  std::string text = kUninstallQuestion;
  // Only the template's own marker is replaced; a "%s" inside the program's name stays as it is.
  return text.replace(text.find("%s"), 2, Name);
}

bool EndsWithIgnoringCase(const std::string& Text, const std::string& End) {
  // The length test must come first: with a shorter Text the unsigned subtraction would wrap.
  return Text.size() >= End.size() && archive::SameNameIgnoringCase(Text.substr(Text.size() - End.size()), End);
}

// Removes a recorded shortcut; only a shell link in one of the Start menu's
// Programs folders is ever touched, whatever the record says.
bool RemoveShortcut(const std::string& Path, std::string& Why) {
  // The parent directory must equal a Programs folder itself, so a shortcut in a subfolder of it
  // is refused.
  const std::string dir = archive::ExtractFileDir(Path);
  bool in_programs = false;
  for (system_entries::Scope scope : {system_entries::Scope::CurrentUser, system_entries::Scope::LocalMachine}) {
    try {
      const std::string programs = system_entries::ProgramsFolder(scope);
      in_programs = in_programs || archive::SameNameIgnoringCase(dir, programs);
    } catch (const std::exception&) {
      // No such folder here: the shortcut is not in it.
    }
  }
  if (!in_programs || !EndsWithIgnoringCase(Path, ".lnk")) {
    Why = "it is no shortcut in the Start menu's Programs folder";
    return false;
  }
  // A shortcut that is already gone counts as removed; otherwise a user who deleted it by hand
  // could never finish the uninstall.
  if (DeleteFileW(host::Utf8ToWide(Path).c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND ||
      GetLastError() == ERROR_PATH_NOT_FOUND)
    return true;
  Why = host::LastErrorText();
  return false;
}

// Removes a recorded program-list entry; only the AppId's own key is ever
// touched, whatever the record says.
bool RemoveEntry(const std::string& Entry, const std::string& AppId, std::string& Why) {
  const std::string key = system_entries::UninstallKey(AppId);
  for (system_entries::Scope scope : {system_entries::Scope::CurrentUser, system_entries::Scope::LocalMachine}) {
    // Entry must read as the scope's name, a backslash and the key. It only selects the scope; the
    // removal itself is given the AppId.
    if (archive::SameNameIgnoringCase(Entry, std::string(system_entries::ScopeName(scope)) + "\\" + key))
      return system_entries::RemoveUninstallEntry(scope, AppId, Why);
  }
  Why = "it is not the program's own entry";
  return false;
}

}  // namespace

int RunUninstall(const setup_app::Options& Options, const std::string& ProgramFile, TSetupLog& Log,
                 const TShowBox& ShowBox) {
  Log.Write(Options.silent ? "mode: uninstall, silent" : "mode: uninstall");
  auto tell = [&](const std::string& Text, ui::TMsgDlgType Type) {
    if (!Options.silent) ShowBox(Text, Type, ui::TMsgDlgButtons::mbOK);
  };
  std::unique_ptr<host::FileSystem> files = host::MakeNativeFileSystem();
  std::string dir = BesideFile(ProgramFile, "");
  // Three characters are a drive's root, which needs its backslash: "C:\App\" becomes "C:\App",
  // but "C:\" stays.
  if (dir.size() > 3 && dir.back() == '\\') dir.pop_back();
  const std::string record_path = BesideFile(ProgramFile, kRecordName);
  Log.Write("record: " + record_path);

  std::optional<TUninstallRecord> found;
  try {
    found = ReadRecordIn(*files, dir);
    // Thrown so that a missing record takes the same way out as an unreadable one, before anything
    // is touched.
    if (!found) throw EDamagedRecord("it is missing");
  } catch (const std::exception& error) {
    const std::string text = "The uninstall record " + record_path + " cannot be used (" + error.what() +
                             "). Nothing was removed.";
    Log.Write("error: " + text);
    tell(text, ui::TMsgDlgType::mtError);
    return setup_app::kNotStarted;
  }
  const TUninstallRecord& record = *found;
  Log.Write("program: " + record.Name + " (AppId " + record.AppId + ", " + std::to_string(record.Files.size()) +
            " files)");

  if (!Options.silent) {
    int answer = ShowBox(Question(record.Name), ui::TMsgDlgType::mtInformation, ui::TMsgDlgButtons::mbYesNo);
    Log.Write(answer == ui::mrYes ? "answer: Yes" : "answer: No");
    // Anything but Yes cancels, and nothing has been removed up to here.
    if (answer != ui::mrYes) return setup_app::kCancelled;
  }

  TRemovalReport report = RemoveRecordedFiles(*files, dir, record);
  for (const std::string& path : report.Removed) Log.Write("removed: " + path);
  // Kept files are not failures: they do not hold back the later steps and are named in the
  // closing message.
  for (const std::string& path : report.Kept) Log.Write("kept: " + path);
  for (const std::string& failure : report.Failed) Log.Write("error: cannot remove " + failure);

  // The shortcuts and the entry go only once every file has: a program
  // that is still partly there stays in the list, with its uninstaller.
  if (report.Failed.empty()) {
    // Refilled below with the failures only, so a rewritten record lists just the shortcuts that
    // still have to go. When a file failed, this block is skipped and the list stays as
    // RemoveRecordedFiles returned it.
    report.Left.Shortcuts.clear();
    for (const std::string& shortcut : record.Shortcuts) {
      std::string why;
      if (RemoveShortcut(shortcut, why)) {
        Log.Write("shortcut removed: " + shortcut);
      } else {
        report.Failed.push_back(shortcut + ": " + why);
        report.Left.Shortcuts.push_back(shortcut);
        Log.Write("error: cannot remove the shortcut " + shortcut + ": " + why);
      }
    }
    report.Left.Entries.clear();
    for (const std::string& entry : record.Entries) {
      std::string why;
      if (RemoveEntry(entry, record.AppId, why)) {
        Log.Write("program list entry removed: " + entry);
      } else {
        report.Failed.push_back(entry + ": " + why);
        report.Left.Entries.push_back(entry);
        Log.Write("error: cannot remove the program list entry " + entry + ": " + why);
      }
    }
  }

  if (!report.Failed.empty()) {
    // What is left stays recorded, so that another run can finish.
    try {
      // If the rewrite fails too, that is only logged; the user still hears which items remain,
      // and the exit code is the same.
      WriteRecordIn(*files, dir, report.Left);
    } catch (const std::exception& error) {
      Log.Write("error: cannot rewrite the uninstall record: " + std::string(error.what()));
    }
    tell(record.Name + " could not be removed completely. These could not be removed:" + ListText(report.Failed),
         ui::TMsgDlgType::mtError);
    return setup_app::kFailed;
  }

  // Last the record, then, once this program has ended, the uninstaller
  // and the directories the install made, when they are empty.
  try {
    if (std::unique_ptr<host::ExistingFile> file = OpenInstalled(*files, dir, kRecordName)) file->Remove();
    Log.Write("record removed");
  } catch (const std::exception& error) {
    Log.Write("warning: cannot remove the uninstall record: " + std::string(error.what()));
  }
  std::vector<std::string> dirs;
  // Directories are listed deepest first. For C:\A\B\C with MadeAbove 2 the list is C:\A\B\C,
  // C:\A\B, C:\A; a drive's root ends the climb. Without MadeRoot the directory was there before
  // the install, so none is listed.
  if (record.MadeRoot) {
    dirs.push_back(dir);
    std::string level = dir;
    for (unsigned i = 0; i < record.MadeAbove; ++i) {
      level = archive::ExtractFileDir(level);
      if (level.size() <= 3) break;
      dirs.push_back(level);
    }
  }
  std::string why;
  // Failing here is only a warning, as the program itself is already gone.
  if (system_entries::StartRemovalAfterExit(ProgramFile, dirs, why))
    Log.Write("the uninstaller is removed once it has ended: " + ProgramFile);
  else
    Log.Write("warning: the uninstaller stays until the next restart: " + why);

  std::string text = record.Name + " was removed.";
  if (!report.Kept.empty()) text += "\r\n\r\nThese files were kept:" + ListText(report.Kept);
  Log.Write("result: removed");
  tell(text, ui::TMsgDlgType::mtInformation);
  // A completed uninstall shares the success code of an install.
  return setup_app::kInstalled;
}
