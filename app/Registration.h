// An install with an AppId, after its files: the uninstaller and its record
// in the install directory, the Start-menu shortcut, and the entry in the
// system's list of installed programs.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/PackageSource.h"
#include "app/SetupLog.h"
#include "app/setup_description.h"
#include "app/uninstall_record.h"
#include "bundle/bundle.h"
#include "platform/host_fs.h"

// The registration could not be done; the text says what failed.
class ERegistrationFailed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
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

// Why Facts.Dir cannot take the install: it holds the record of another
// program's install (another AppId). Empty when it can, with an earlier
// record of AppId kept in Facts.Earlier; a damaged record there is logged
// and then replaced.
std::string RegistrationPrecheck(host::FileSystem& Files, const std::string& AppId, TInstallFacts& Facts,
                                 TSetupLog& Log);

// At most the bytes the registration writes into the install directory:
// the uninstaller, and a record of Files files.
std::uint64_t RegistrationBytes(const TRegistration& Registration, std::uint64_t Files);

// Writes the uninstaller and the record (merged with Facts.Earlier), then
// the shortcut, then the program-list entry, and logs each. Throws
// ERegistrationFailed.
void RegisterInstall(host::FileSystem& Files, const TRegistration& Registration, const TInstallFacts& Facts,
                     TSetupLog& Log);
