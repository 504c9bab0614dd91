#include "app/uninstall/Uninstaller.h"

#include <windows.h>

#include <map>
#include <optional>

#include "app/install/PackageSource.h"
#include "app/system/SystemEntries.h"
#include "app/install/uninstall_record.h"
#include "archive/paths.h"
#include "platform/concat.h"
#include "platform/wide_text.h"
#include "ui/controls.h"

const char kUninstallQuestion[] = "Do you want to remove %s and all of its files?";

namespace {

// A box lists this many names at most; the log has them all.
constexpr std::size_t kShownNames = 12;

std::string ListText(const std::vector<std::string>& Names) {
  std::string text;
  for (std::size_t i = 0; i < Names.size() && i < kShownNames; ++i) text.append("\r\n").append(Names[i]);
  if (Names.size() > kShownNames)
    text += host::Concat({"\r\nand ", host::Decimal(Names.size() - kShownNames), " more"});
  return text;
}

std::string Question(const std::string& Name) {
  std::string text = kUninstallQuestion;
  return text.replace(text.find("%s"), 2, Name);
}

// What became of a recorded shortcut or entry.
enum class TOutcome { Removed, Kept, Failed };

// Removes a recorded shortcut; only a shell link right in one of the Start
// menu's Programs folders, as the system resolves its path, that leads into
// the install directory Dir is ever touched, whatever the record says. One
// that leads elsewhere is another install's (or nobody's) and is kept.
TOutcome RemoveShortcut(const std::string& Path, const std::string& Dir, std::string& Why) {
  std::string full;
  try {
    full = host::FullPath(Path);
  } catch (const std::exception& error) {
    Why = error.what();
    return TOutcome::Failed;
  }
  std::vector<std::string> programs;
  for (system_entries::Scope scope : {system_entries::Scope::CurrentUser, system_entries::Scope::LocalMachine}) {
    try {
      programs.push_back(system_entries::ProgramsFolder(scope));
    } catch (const std::exception&) {
      // No such folder here: the shortcut is not in it.
    }
  }
  Why = ShortcutPlaceFault(full, programs);
  if (!Why.empty()) return TOutcome::Failed;
  const std::wstring wide = host::Utf8ToWide(full);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES &&
      (GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND))
    return TOutcome::Removed;
  Why = ShortcutTargetFault(system_entries::ShortcutTarget(full), Dir);
  if (!Why.empty()) return TOutcome::Kept;
  if (DeleteFileW(wide.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND)
    return TOutcome::Removed;
  Why = host::LastErrorText();
  return TOutcome::Failed;
}

// Removes a recorded program-list entry; only the AppId's own key, and only
// while it leads to the install in Dir, is ever touched, whatever the record
// says. An entry that leads elsewhere (the program installed again in
// another directory, another program's) is kept.
TOutcome RemoveEntry(const std::string& Entry, const std::string& AppId, const std::string& Dir, std::string& Why) {
  for (system_entries::Scope scope : {system_entries::Scope::CurrentUser, system_entries::Scope::LocalMachine}) {
    if (!archive::SameNameIgnoringCase(Entry, system_entries::EntryName(scope, AppId))) continue;
    std::optional<std::map<std::string, std::string>> texts;
    try {
      texts = system_entries::ReadUninstallTexts(scope, AppId);
    } catch (const std::exception& error) {
      Why = error.what();
      return TOutcome::Failed;
    }
    if (!texts) return TOutcome::Removed;
    auto text = [&texts](const char* Name) -> std::optional<std::string> {
      auto found = texts->find(Name);
      return found == texts->end() ? std::nullopt : std::optional<std::string>(found->second);
    };
    Why = EntryElsewhere(text("InstallLocation"), text("UninstallString"), Dir);
    if (!Why.empty()) return TOutcome::Kept;
    return system_entries::RemoveUninstallEntry(scope, AppId, Why) ? TOutcome::Removed : TOutcome::Failed;
  }
  Why = "it is not the program's own entry";
  return TOutcome::Failed;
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
  if (dir.size() > 3 && dir.back() == '\\') dir.pop_back();
  const std::string record_path = BesideFile(ProgramFile, kRecordName);
  Log.Write({"record: ", record_path});

  std::optional<TUninstallRecord> found;
  try {
    found = ReadRecordIn(*files, dir);
    if (!found) throw EDamagedRecord("it is missing");
  } catch (const std::exception& error) {
    const std::string text = host::Concat(
        {"The uninstall record ", record_path, " cannot be used (", error.what(), "). Nothing was removed."});
    Log.Write({"error: ", text});
    tell(text, ui::TMsgDlgType::mtError);
    return setup_app::kNotStarted;
  }
  const TUninstallRecord& record = *found;
  Log.Write({"program: ", record.Name, " (AppId ", record.AppId, ", ", host::Decimal(record.Files.size()), " files)"});

  if (!Options.silent) {
    int answer = ShowBox(Question(record.Name), ui::TMsgDlgType::mtInformation, ui::TMsgDlgButtons::mbYesNo);
    Log.Write(answer == ui::mrYes ? "answer: Yes" : "answer: No");
    if (answer != ui::mrYes) return setup_app::kCancelled;
  }

  TRemovalReport report = RemoveRecordedFiles(*files, dir, record);
  for (const std::string& path : report.Removed) Log.Write({"removed: ", path});
  for (const std::string& path : report.Kept) Log.Write({"kept: ", path});
  for (const std::string& failure : report.Failed) Log.Write({"error: cannot remove ", failure});

  // The shortcuts and the entry go only once every file has: a program
  // that is still partly there stays in the list, with its uninstaller.
  if (report.Failed.empty()) {
    // Logs what became of one shortcut or entry (Kind names it); one that
    // failed stays recorded in Left.
    auto settle = [&](TOutcome Outcome, std::string_view Kind, const std::string& Item, const std::string& Why,
                      std::vector<std::string>& Left) {
      switch (Outcome) {
        case TOutcome::Removed:
          Log.Write({Kind, " removed: ", Item});
          break;
        case TOutcome::Kept:
          report.Kept.push_back(host::Concat({"the ", Kind, " ", Item, " (", Why, ")"}));
          Log.Write({"kept: ", report.Kept.back()});
          break;
        case TOutcome::Failed:
          report.Failed.push_back(host::Concat({Item, ": ", Why}));
          Left.push_back(Item);
          Log.Write({"error: cannot remove the ", Kind, " ", Item, ": ", Why});
          break;
      }
    };
    report.Left.Shortcuts.clear();
    for (const std::string& shortcut : record.Shortcuts) {
      std::string why;
      const TOutcome outcome = RemoveShortcut(shortcut, dir, why);
      settle(outcome, "shortcut", shortcut, why, report.Left.Shortcuts);
    }
    report.Left.Entries.clear();
    for (const std::string& entry : record.Entries) {
      std::string why;
      const TOutcome outcome = RemoveEntry(entry, record.AppId, dir, why);
      settle(outcome, "program list entry", entry, why, report.Left.Entries);
    }
  }

  if (!report.Failed.empty()) {
    // What is left stays recorded, so that another run can finish.
    try {
      WriteRecordIn(*files, dir, report.Left);
    } catch (const std::exception& error) {
      Log.Write({"error: cannot rewrite the uninstall record: ", error.what()});
    }
    tell(host::Concat(
             {record.Name, " could not be removed completely. These could not be removed:", ListText(report.Failed)}),
         ui::TMsgDlgType::mtError);
    return setup_app::kFailed;
  }

  // Last the record, then, once this program has ended, the uninstaller
  // and the directories the install made, when they are empty.
  try {
    if (std::unique_ptr<host::ExistingFile> file = OpenInstalled(*files, dir, kRecordName)) file->Remove();
    Log.Write("record removed");
  } catch (const std::exception& error) {
    Log.Write({"warning: cannot remove the uninstall record: ", error.what()});
  }
  std::vector<std::string> dirs;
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
  if (system_entries::StartRemovalAfterExit(ProgramFile, dirs, why))
    Log.Write({"the uninstaller is removed once it has ended: ", ProgramFile});
  else
    Log.Write({"warning: the uninstaller stays until the next restart: ", why});

  std::string text = record.Name + " was removed.";
  if (!report.Kept.empty()) text.append("\r\n\r\nThese files were kept:").append(ListText(report.Kept));
  Log.Write("result: removed");
  tell(text, ui::TMsgDlgType::mtInformation);
  return setup_app::kInstalled;
}
