// An install with an AppId, after its files: the uninstaller and its record
// in the install directory, the Start-menu shortcut, and the entry in the
// system's list of installed programs.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/install/PackageSource.h"
#include "app/SetupLog.h"
#include "app/install/setup_description.h"
#include "app/install/uninstall_record.h"
#include "bundle/bundle.h"
#include "platform/error.h"
#include "platform/host_fs.h"

// The registration could not be done; the text says what failed.
class ERegistrationFailed : public host::Error {
 public:
  using host::Error::Error;
};

// What the install made, as TInstallation saw it.
struct TInstallFacts {
  std::string Dir;                    // the install directory, full, without a closing backslash
  std::vector<std::string> Files;     // restored, relative to Dir
  std::vector<std::string> MadeDirs;  // made below Dir, relative
  bool MadeRoot = false;              // Dir itself was made
  unsigned MadeAbove = 0;             // levels above Dir that were made
  // The record of an earlier install of the same AppId found in Dir
  // before the restore; its files and directories stay recorded.
  std::optional<TUninstallRecord> Earlier;
};

// Where the program registers from: its description, and its own file,
// which becomes the uninstaller (without the bundle's payload, when it
// carries one).
struct TRegistration {
  TSetupDescription Description;
  std::string ProgramFile;
  std::optional<bundle::Layout> Bundle;
  // The program's file as it was opened and checked at the start; the
  // uninstaller's image is read from it.
  std::shared_ptr<host::FileStream> Program;
};

// The registration of an install from Source with Description; none when
// Description has no AppId.
std::optional<TRegistration> RegistrationOf(const TPackageSource& Source, const TSetupDescription& Description);

// The program's install that an install of it goes over: where it is and
// which version (DisplayVersion, as its entry says).
struct TInstalledProgram {
  std::string Dir;
  std::string Version;
};

// What Setup finds before it proposes a directory, with a registration:
// why it cannot install at all (a machine-wide install without an
// administrator's rights, an earlier version over a later one), and the
// install of the same AppId registered in the install's scope (HKCU for
// Scope=user, HKLM for Scope=machine, by the token without Scope) whose
// directory still holds its record. An entry whose directory is gone or
// holds no record of the program is logged and later replaced. Without a
// registration, only the rights are looked at.
struct TInstalledFacts {
  std::string Fault;
  std::optional<TInstalledProgram> Installed;
};
TInstalledFacts LookForInstalled(host::FileSystem& Files, const TSetupDescription& Description, TSetupLog& Log);

// Why Dir cannot take this install of Description's program, which is
// installed elsewhere (OtherPlaceFault, with Dir made a full path first);
// empty when nothing of it is installed or Dir is where it is.
std::string InstalledPlaceFault(const TInstalledFacts& Facts, const TSetupDescription& Description,
                                const std::string& Dir);

// Why Facts.Dir cannot take the install: it holds the record of another
// program's install (another AppId, letter case not counting). Empty when it can, with an earlier
// record of AppId kept in Facts.Earlier; a damaged record there is logged
// and then replaced.
std::string RegistrationPrecheck(host::FileSystem& Files, const std::string& AppId, TInstallFacts& Facts,
                                 TSetupLog& Log);

// At most the bytes the registration writes into the install directory:
// the uninstaller, and a record of Files files.
std::uint64_t RegistrationBytes(const TRegistration& Registration, std::uint64_t Files);

// Writes the uninstaller and the record (merged with Facts.Earlier), then
// the shortcut, then the program-list entry, and logs each. Over an earlier
// install (an upgrade), then removes the files of the earlier record that
// this install did not write, when they are as the earlier install wrote
// them (a changed one is kept and logged), and the directories that are
// empty after that, and writes the record again without what went. Throws
// ERegistrationFailed.
void RegisterInstall(host::FileSystem& Files, const TRegistration& Registration, const TInstallFacts& Facts,
                     TSetupLog& Log);
