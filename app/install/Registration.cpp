/*
 * Decides before the restore whether an install may go ahead, and afterwards makes it known to the
 * system. LookForInstalled, InstalledPlaceFault and RegistrationPrecheck answer beforehand, an
 * empty text meaning no objection; RegisterInstall works from the files then on disk. The
 * uninstall record ties them together: RegistrationPrecheck puts an earlier one into
 * TInstallFacts, and RegisterInstall merges it, writes the result and prunes it after an upgrade.
 * The list entry that RegisterInstall writes is what LookForInstalled reads at the next install.
 */
#include "app/install/Registration.h"

#include <windows.h>

#include <algorithm>

#include "app/install/DirPath.h"
#include "app/system/SystemEntries.h"
#include "app/install/uninstall_record.h"
#include "app/install/upgrade_rules.h"
#include "archive/paths.h"
#include "platform/concat.h"
#include "platform/wide_text.h"

namespace {

// The install directory itself, held without following a link to it from
// below: the uninstaller and the record are made there.
std::unique_ptr<host::Directory> InstallDirectory(host::FileSystem& Files, const std::string& Dir) {
  std::unique_ptr<host::Directory> directory = Files.OpenDirectory(Dir, Dir, false);
  if (!directory) throw ERegistrationFailed(host::Concat({"the directory ", Dir, " is gone"}));
  return directory;
}

void WriteNewFile(host::Directory& Directory, const std::string& Name, const void* Bytes, std::size_t Size) {
  std::unique_ptr<host::NewFile> file = Directory.CreateNew(Name);
  file->WriteAll(Bytes, Size);
  file->Commit();
}

// The running program without any payload: what the uninstaller runs.
// Read from the program's file as it was checked at the start, never again
// by its name.
std::vector<unsigned char> UninstallerImage(const TRegistration& Registration) {
  std::shared_ptr<host::FileStream> held = Registration.Program;
  // A source that never looked at the program file (a plain package named
  // by its path) reads it now.
  if (!held && !Registration.Bundle)
    held = host::MakeNativeFileSystem()->Open(Registration.ProgramFile, host::OpenMode::ReadHeld);
  // A bundle without its held file ends here: the reopening above is for plain programs, as a
  // bundle's layout belongs to the very file that was checked.
  if (!held) throw ERegistrationFailed("the setup program's own file is not open");
  host::FileStream& program = *held;
  if (Registration.Bundle) return bundle::StubImage(program, *Registration.Bundle);
  std::vector<unsigned char> image(static_cast<std::size_t>(program.Size()));
  // The handle is shared and may have been read from before, so its position is set back to the
  // start.
  program.Seek(0);
  program.ReadExactly(image.data(), image.size());
  return image;
}

std::string Today() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  char text[16];
  // Year, month and day with leading zeros, the form the program list's InstallDate takes: the
  // fifth of March ends in 0305. Eight digits and the closing null fit the 16 bytes.
  wsprintfA(text, "%04u%02u%02u", now.wYear, now.wMonth, now.wDay);
  return text;
}

// Where the program registers: the user's or the machine's list, as Scope
// says, or by the token without one.
system_entries::Scope EntryScope(const TSetupDescription& Description) {
  switch (InstallScope(Description)) {
    case TInstallScope::isUser: return system_entries::Scope::CurrentUser;
    case TInstallScope::isMachine: return system_entries::Scope::LocalMachine;
    case TInstallScope::isByToken: break;
  }
  // Looking up and registering both come through here, so an install without Scope finds its entry
  // again when it runs with the same rights; elevated one time and not the other, it looks in the
  // other list.
  return system_entries::ProcessElevated() ? system_entries::Scope::LocalMachine : system_entries::Scope::CurrentUser;
}

}  // namespace

// Follows the chain from the list entry to its InstallLocation to the record there, and reports an
// install when that record carries the same AppId. A missing or unreadable link counts as not
// installed and does not stop Setup.
TInstalledFacts LookForInstalled(host::FileSystem& Files, const TSetupDescription& Description, TSetupLog& Log) {
  TInstalledFacts facts;
  facts.Fault = ScopeRightsFault(InstallScope(Description), system_entries::ProcessElevated());
  if (!facts.Fault.empty() || Description.AppId.empty()) return facts;
  const system_entries::Scope scope = EntryScope(Description);
  const std::string entry = system_entries::EntryName(scope, Description.AppId);
  std::optional<std::map<std::string, std::string>> texts;
  try {
    texts = system_entries::ReadUninstallTexts(scope, Description.AppId);
  } catch (const std::exception& error) {
    Log.Write({"warning: ", error.what(), "; taken as not installed"});
  }
  if (!texts) return facts;
  const auto location = texts->find("InstallLocation");
  const std::string dir = location == texts->end() ? std::string() : location->second;
  std::optional<TUninstallRecord> record;
  try {
    if (!dir.empty()) record = ReadRecordIn(Files, dir);
  } catch (const std::exception& error) {
    // record stays empty here, so the check below also logs the entry as one to be replaced.
    Log.Write({"warning: the record in ", dir, " cannot be read (", error.what(), ")"});
  }
  if (!record || !SameAppId(record->AppId, Description.AppId)) {
    Log.Write({"the program list's entry ", entry, " leads to no install of it",
               (dir.empty() ? std::string() : host::Concat({" (", dir, ")"})), "; this install replaces it"});
    return facts;
  }
  const auto version = texts->find("DisplayVersion");
  facts.Installed = TInstalledProgram{dir, version == texts->end() ? std::string() : version->second};
  Log.Write({"installed: ", Description.AppId, (facts.Installed->Version.empty() ? "" : " "), facts.Installed->Version,
             " in ", dir, " (", entry, "); this install goes over it"});
  // Installed is already set when this finds a fault, so a caller has to look at Fault before it
  // uses Installed.
  facts.Fault = DowngradeFault(Description.Name, facts.Installed->Version, Description.Version);
  return facts;
}

std::string InstalledPlaceFault(const TInstalledFacts& Facts, const TSetupDescription& Description,
                                const std::string& Dir) {
  if (!Facts.Installed) return std::string();
  // Compared as typed when the system cannot make it full: then no match.
  return OtherPlaceFault(Description.Name, Facts.Installed->Dir, FullOrAsTyped(Dir));
}

std::optional<TRegistration> RegistrationOf(const TPackageSource& Source, const TSetupDescription& Description) {
  if (Description.AppId.empty()) return std::nullopt;
  return TRegistration{Description, Source.ExeName(), Source.Bundle(), Source.Program()};
}

std::uint64_t RegistrationBytes(const TRegistration& Registration, std::uint64_t Files) {
  std::uint64_t uninstaller = Registration.Bundle ? Registration.Bundle->payload_offset : 0;
  if (!Registration.Bundle && Registration.Program) {
    try {
      uninstaller = static_cast<std::uint64_t>(Registration.Program->Size());
    } catch (const host::IoError&) {
      // Read again when it is copied, where a failure fails the registration.
    }
  }
  // A record line per file: "file=", a size, a SHA-256 in hex, a path of at
  // most 259 bytes (more only for long names beyond ASCII), a line break.
  const std::uint64_t line = 5 + 20 + 1 + 64 + 1 + 259 + 1;
  // One line is 351 bytes, so 100 files come to 35100, and 4096 more leave room for the record's
  // other lines. The size's 20 places hold the longest unsigned 64-bit number.
  return uninstaller + 4096 + Files * line;
}

// Has three outcomes: a text that stops the install; empty with Facts.Earlier set, which makes
// RegisterInstall treat it as an upgrade; or empty with Facts.Earlier untouched, for no record or
// a damaged one.
std::string RegistrationPrecheck(host::FileSystem& Files, const std::string& AppId, TInstallFacts& Facts,
                                 TSetupLog& Log) {
  const std::string& Dir = Facts.Dir;
  try {
    std::optional<TUninstallRecord> earlier = ReadRecordIn(Files, Dir);
    if (earlier && !SameAppId(earlier->AppId, AppId))
      return host::Concat({Dir, " holds another installed program, ", earlier->Name, " (AppId ", earlier->AppId,
                           "). Remove it first, or install into another directory."});
    if (earlier) Log.Write({"earlier install of ", AppId, " found in ", Dir});
    Facts.Earlier = std::move(earlier);
  } catch (const EDamagedRecord& damage) {
    Log.Write({"warning: the uninstall record in ", Dir, " is damaged (", damage.what(), "); a new one replaces it"});
  } catch (const host::IoError& error) {
    // Unlike a damaged record, one that cannot be read may be whole and belong to another program,
    // so nothing is put over it.
    return host::Concat({"Cannot read the uninstall record in ", Dir, ": ", error.what()});
  }
  return std::string();
}

void RegisterInstall(host::FileSystem& Files, const TRegistration& Registration, const TInstallFacts& Facts,
                     TSetupLog& Log) {
  const TSetupDescription& description = Registration.Description;
  const std::string& dir = Facts.Dir;
  try {
    TUninstallRecord record;
    record.AppId = description.AppId;
    record.Name = description.Name;
    record.Dirs = Facts.MadeDirs;
    record.MadeRoot = Facts.MadeRoot;
    record.MadeAbove = Facts.MadeAbove;
    for (const std::string& path : Facts.Files) {
      // The uninstaller and its record are made here; a package file of
      // either name would be lost under them.
      if (archive::SameNameIgnoringCase(path, kUninstallerName) || archive::SameNameIgnoringCase(path, kRecordName))
        throw ERegistrationFailed(
            host::Concat({"the package holds ", path, ", the name of the uninstaller's own file"}));
      // Size and hash are taken from the file as it now lies on disk, so that a later upgrade can
      // tell a changed file from an untouched one.
      TFileFacts facts = ReadFileFacts(Files, dir, path);
      record.Files.push_back(TRecordedFile{path, facts.Size, facts.Sha256});
    }
    // Copied before the merge, because the cleanup at the end needs this install's files apart
    // from the earlier ones. With a.dll and b.dll recorded earlier and b.dll and c.dll now, the
    // merged record names all three, fresh names two, and a.dll is what is left behind.
    const TUninstallRecord fresh = record;
    if (Facts.Earlier) record = MergeRecords(*Facts.Earlier, record);

    const system_entries::Scope scope = EntryScope(description);
    const std::string entry = system_entries::EntryName(scope, record.AppId);
    // Entry and shortcut go into the record before they exist, so that a failure between writing
    // the record and making them leaves neither unrecorded.
    AddOnce(record.Entries, entry);

    std::string shortcut, program;
    if (!description.Shortcut.empty()) {
      program = archive::JoinPath(dir, description.Shortcut);
      bool installed = false;
      for (const TRecordedFile& file : record.Files)
        installed = installed || archive::SameNameIgnoringCase(file.Path, description.Shortcut);
      if (installed) {
        shortcut = archive::JoinPath(system_entries::ProgramsFolder(scope), ShortcutFileName(description.Name));
        AddOnce(record.Shortcuts, shortcut);
      } else {
        Log.Write({"warning: Shortcut=", description.Shortcut, " names no file of the package; no shortcut is made"});
        // An empty program makes DisplayIcon below fall back to the uninstaller.
        program.clear();
      }
    }

    // The uninstaller and a whole record come first: whatever is made after
    // them, the uninstaller can take away again.
    std::unique_ptr<host::Directory> directory = InstallDirectory(Files, dir);
    // The image is read whole before the new file is created, so a failure to read it leaves no
    // empty uninstaller.
    const std::vector<unsigned char> uninstaller = UninstallerImage(Registration);
    WriteNewFile(*directory, kUninstallerName, uninstaller.data(), uninstaller.size());
    const std::string uninstaller_path = archive::JoinPath(dir, kUninstallerName);
    Log.Write({"uninstaller: ", uninstaller_path});
    WriteRecordIn(Files, dir, record);
    Log.Write({"record: ", archive::JoinPath(dir, kRecordName), " (", host::Decimal(record.Files.size()), " files)"});

    if (!shortcut.empty()) {
      system_entries::WriteShortcut(shortcut, program, archive::ExtractFileDir(program), description.Name);
      Log.Write({"shortcut: ", shortcut, " -> ", program});
    }

    std::uint64_t bytes = uninstaller.size();
    for (const TRecordedFile& file : record.Files) bytes += file.Size;
    const std::string command = host::Concat({"\"", uninstaller_path, "\" /UNINSTALL"});
    std::vector<system_entries::Value> values;
    // Keys without a value are left out rather than written empty.
    auto text = [&values](const char* Name, const std::string& Text) {
      if (!Text.empty()) values.push_back({Name, Text});
    };
    auto number = [&values](const char* Name, std::uint32_t Number) { values.push_back({Name, Number}); };
    text("DisplayName", description.Name);
    text("DisplayVersion", description.Version);
    text("Publisher", description.Publisher);
    // LookForInstalled starts from this value at the next install; without it, the program is
    // taken as not installed.
    text("InstallLocation", dir);
    text("DisplayIcon", program.empty() ? uninstaller_path : program);
    text("UninstallString", command);
    text("QuietUninstallString", command + " /S");
    // The list counts in kilobytes, rounded up here: 1024 bytes give 1 and 1025 give 2.
    number("EstimatedSize", static_cast<std::uint32_t>((bytes + 1023) / 1024));
    text("InstallDate", Today());
    number("NoModify", 1);
    number("NoRepair", 1);
    system_entries::WriteUninstallEntry(scope, record.AppId, values);
    Log.Write({"program list: ", entry});

    // Until here the record held both versions' files, so that whatever
    // stopped the install midway left nothing the uninstaller does not know.
    if (Facts.Earlier) {
      // A file that is kept or cannot be removed is logged and does not fail the install, whose
      // files and entry are in place by now.
      const TUpgradeCleanup cleanup = RemoveLeftBehind(Files, dir, *Facts.Earlier, fresh);
      for (const std::string& path : cleanup.Report.Removed) Log.Write({"upgrade removed: ", path});
      for (const std::string& kept : cleanup.Report.Kept) Log.Write({"upgrade kept: ", kept});
      for (const std::string& failed : cleanup.Report.Failed) Log.Write({"upgrade could not remove: ", failed});
      TUninstallRecord left = cleanup.Record;
      // fresh was copied before this run's shortcut and entry were added, so they are put into the
      // pruned record again; without them the uninstaller would not know of them.
      for (const std::string& shortcut_made : record.Shortcuts) AddOnce(left.Shortcuts, shortcut_made);
      for (const std::string& entry_made : record.Entries) AddOnce(left.Entries, entry_made);
      WriteRecordIn(Files, dir, left);
      Log.Write({"record: ", archive::JoinPath(dir, kRecordName), " (", host::Decimal(left.Files.size()),
                 " files, after the upgrade)"});
    }
  } catch (const ERegistrationFailed&) {
    throw;
  } catch (const std::exception& error) {
    throw ERegistrationFailed(error.what());
  }
}
