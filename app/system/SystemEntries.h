// What an install with an AppId leaves in the system besides its files: the
// entry in the system's list of installed programs, the Start-menu shortcut,
// and the uninstaller's removal of its own file once it has ended. Win32
// only; every text is UTF-8 and goes to the system through the wide calls.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/error.h"

namespace system_entries {

// Where an entry goes: the machine's list when Setup runs elevated, the
// user's own otherwise.
enum class Scope { CurrentUser, LocalMachine };

// "HKLM" or "HKCU", as the record and the log name them.
const char* ScopeName(Scope Where);

// Whether this process runs with an elevated (administrator's) token.
// False when that cannot be told.
bool ProcessElevated();

// The key of AppId's entry below the scope's root:
// Software\Microsoft\Windows\CurrentVersion\Uninstall\<AppId>.
std::string UninstallKey(const std::string& AppId);

// AppId's entry as the record and the log name it: "HKCU\<key>" or
// "HKLM\<key>".
std::string EntryName(Scope Where, const std::string& AppId);

// One value of an entry: a text (REG_SZ) or a number (REG_DWORD).
struct Value {
  std::string Name;
  std::variant<std::string, std::uint32_t> Data;
};

// Makes AppId's entry hold exactly Values: the key is made when missing,
// and any value it held that Values does not name is removed. Throws
// host::Error, naming the key and the system's text, on failure.
void WriteUninstallEntry(Scope Where, const std::string& AppId, const std::vector<Value>& Values);

// The text values (REG_SZ) of AppId's entry by name, as stored; none when
// there is no entry. Throws host::Error, naming the key and the
// system's text, when it cannot be read.
std::optional<std::map<std::string, std::string>> ReadUninstallTexts(Scope Where, const std::string& AppId);

// Removes AppId's entry. True when it is gone (also when it was never
// there); false, with Why set to the system's text, when it stays.
bool RemoveUninstallEntry(Scope Where, const std::string& AppId, std::string& Why);

// The Start menu's Programs folder: the user's own, or the one of all
// users. Throws host::Error when the system names none.
std::string ProgramsFolder(Scope Where);

// Writes the shell link LinkPath (a full path ending in ".lnk") pointing at
// Target, started in WorkingDirectory, with Description as its comment;
// a link already at LinkPath is replaced. Throws host::Error with
// the failing step and the system's text.
void WriteShortcut(const std::string& LinkPath, const std::string& Target, const std::string& WorkingDirectory,
                   const std::string& Description);

// The target of the shell link at LinkPath; empty when it cannot be read.
std::string ShortcutTarget(const std::string& LinkPath);

// The option that makes Setup the uninstaller's copy below; what follows
// it goes to RunRemovalAfterExit.
constexpr char kRemoveAfterOption[] = "/REMOVE-AFTER";

// The uninstaller cannot remove its own file while it runs. This copies
// the running program to the temporary folder and starts the copy with
// the option /REMOVE-AFTER, handing it (as an inherited handle) this
// process, the program file Exe and the directories Dirs to remove when
// empty, deepest first. The copy waits until this process has ended (with
// no time limit), then
// removes Exe (only when its bytes are still the copy's own) and each of
// Dirs that is empty, and finally marks itself for removal at the next
// restart (MoveFileEx with MOVEFILE_DELAY_UNTIL_REBOOT). False, with Why
// set, when the copy could not be made or started; Exe is then marked for
// removal at the next restart instead.
bool StartRemovalAfterExit(const std::string& Exe, const std::vector<std::string>& Dirs, std::string& Why);

// The copy's side: Arguments is the text after /REMOVE-AFTER as
// StartRemovalAfterExit wrote it. Waits, however long it takes, for the
// uninstaller to end (its end box may stay open for hours), then removes
// what it names. Returns the exit code:
// 0 when everything named is gone, 3 otherwise, 1 for arguments it cannot
// read.
int RunRemovalAfterExit(const std::string& Arguments);

}  // namespace system_entries
