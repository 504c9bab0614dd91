// The uninstall record: what an install with an AppId made, kept beside the
// uninstaller in the install directory, and what the uninstaller removes by
// it. Portable: the record's text, merging, and the removal itself run over
// host::FileSystem and are tested natively.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bundle/sha256.h"
#include "platform/error.h"
#include "platform/host_fs.h"

// The names the install gives the uninstaller and its record in the install
// directory.
extern const char kUninstallerName[];
extern const char kRecordName[];

// A record that cannot be read: cut, changed, or not a record at all. The
// text says what is wrong.
class EDamagedRecord : public host::Error {
 public:
  using host::Error::Error;
};

struct TRecordedFile {
  std::string Path;  // relative to the install directory, backslashes
  std::uint64_t Size = 0;
  bundle::Digest Sha256{};
};

struct TUninstallRecord {
  std::string AppId;
  std::string Name;  // what the question and the end box call the program
  // The program-list entries made, "HKCU\<key>" or "HKLM\<key>".
  std::vector<std::string> Entries;
  // The shortcuts made, full paths.
  std::vector<std::string> Shortcuts;
  // The directories the installs made below the install directory,
  // relative; the install directory itself when MadeRoot.
  std::vector<std::string> Dirs;
  bool MadeRoot = false;
  // How many levels above the install directory the installs made.
  unsigned MadeAbove = 0;
  std::vector<TRecordedFile> Files;
};

// The record as text: a first line naming the format, one "key=value" line
// per item, and a last line holding the SHA-256 of everything before it.
// Throws host::InvalidArgument for a value that a line cannot hold (a line
// break or a zero byte) or a path that is not a safe relative name.
std::string FormatRecord(const TUninstallRecord& Record);

// Reads FormatRecord's text. Throws EDamagedRecord for anything else: a
// wrong first line, a checksum that does not match, an unknown key, a path
// that is not a safe relative name, a size or hash that is no number.
TUninstallRecord ParseRecord(const std::string& Text);

// Appends Item to Into unless Into holds it already, names compared as
// Windows compares them (ASCII letters in any case, "/" as "\").
void AddOnce(std::vector<std::string>& Into, const std::string& Item);

// The regular file Path (relative to Dir) opened for reading without
// following a link below Dir; none when it or its directory is not there.
// Throws host::LinkError for a link on the way or at Path, host::IoError
// when it cannot be opened.
std::unique_ptr<host::ExistingFile> OpenInstalled(host::FileSystem& Files, const std::string& Dir,
                                                  const std::string& Path);

// The record in the directory Dir, read without following a link; none
// when there is none. Throws EDamagedRecord for one that cannot be read
// (also one larger than any record), host::IoError when it cannot be opened.
std::optional<TUninstallRecord> ReadRecordIn(host::FileSystem& Files, const std::string& Dir);

// Writes Record into Dir under a temporary name and then renames it, so
// that a record is whole or not there. Throws host::IoError.
void WriteRecordIn(host::FileSystem& Files, const std::string& Dir, const TUninstallRecord& Record);

// Why the uninstaller must not write to Path (its log): a clause when Path
// reaches, by whatever name or link, the record or the uninstaller in Dir;
// empty otherwise.
std::string RecordFileFault(host::FileSystem& Files, const std::string& Path, const std::string& Dir);

// The record of an install over an earlier one with the same AppId: the
// later name, every entry, shortcut, directory and file of both (a file in
// both as the later install wrote it), the directories made by either.
TUninstallRecord MergeRecords(const TUninstallRecord& Earlier, const TUninstallRecord& Later);

// The files Earlier records that Later does not (names compared as Windows
// compares them): what an upgrade leaves of the version before it.
std::vector<TRecordedFile> FilesLeftBehind(const TUninstallRecord& Earlier, const TUninstallRecord& Later);

struct TFileFacts {
  std::uint64_t Size = 0;
  bundle::Digest Sha256{};
};

// What becomes of one recorded file.
enum class TFileFate {
  ffRemove,   // as the install wrote it: removed
  ffChanged,  // its size or its bytes differ: kept
  ffMissing,  // already gone: nothing to do
  ffLink,     // a link stands in its place: kept, never followed
};

// The decision for one recorded file, from what was found at its place
// (Found false: nothing there; Link: a link is there).
TFileFate FileFate(const TRecordedFile& Recorded, bool Found, bool Link, const TFileFacts& Facts);

// The recorded directories below the install directory, deepest first:
// the order in which they are removed when empty.
std::vector<std::string> RemovalOrder(const TUninstallRecord& Record);

// A full Windows path as the system reads it, for comparing: "/" as "\",
// empty and "." components dropped, each ".." taking the component before
// it away (never the root, "C:", "\\server\share", or "\" for a path
// rooted without a drive, as POSIX paths are), ASCII letters in lower
// case, no closing backslash but the root's. Empty for a path that is not
// full (relative, "C:x", a bare "C:"). Components are compared as
// written: a system that strips their closing dots or blanks must have
// made the path full first.
std::string CanonicalPath(const std::string& Path);

// True when Path is Folder or lies below it, both canonical; false when
// either is not a full path.
bool PathWithin(const std::string& Path, const std::string& Folder);

// True when Path lies below Folder, not Folder itself (PathWithin's rules).
bool PathBelow(const std::string& Path, const std::string& Folder);

// Why the uninstaller must not remove the shortcut at FullPath (the path
// the system resolved): a clause unless it is a ".lnk" file right in one of
// ProgramsFolders; empty when it may.
std::string ShortcutPlaceFault(const std::string& FullPath, const std::vector<std::string>& ProgramsFolders);

// Why a shortcut leading to Target is not the install's in Dir: a clause
// unless Target lies below Dir (an empty Target: one that cannot be read).
std::string ShortcutTargetFault(const std::string& Target, const std::string& Dir);

// Why the program-list entry with these values (none: the value is not
// there) belongs to no install in Dir: a clause unless its InstallLocation
// is Dir and its UninstallString starts Dir's uninstaller; empty when it
// is the install's own.
std::string EntryElsewhere(const std::optional<std::string>& InstallLocation,
                           const std::optional<std::string>& UninstallString, const std::string& Dir);

// What an uninstall did, for the log and the end box.
struct TRemovalReport {
  std::vector<std::string> Removed;  // files removed
  std::vector<std::string> Kept;     // "bin\notes.ini (changed since the install)", ...
  std::vector<std::string> Failed;   // "bin\notes.exe: <why>": could not be removed
  // What is left of the record: the files that could not be removed, and
  // the directories that were not removed.
  TUninstallRecord Left;
};

// Removes the record's files from Dir (the install directory, opened as
// named) that are still as the install wrote them, without following a link
// below Dir, then the record's directories below Dir that are empty,
// deepest first. A recorded path that does not resolve to a place below Dir
// is kept, whatever is there. Never removes the install directory itself, the uninstaller or the
// record (they go last, once the program has ended). Every file that stays
// is named in the report. A file that cannot be read or removed is tried
// again until Patience has passed: another program may hold it for a
// moment.
TRemovalReport RemoveRecordedFiles(host::FileSystem& Files, const std::string& Dir, const TUninstallRecord& Record,
                                   std::chrono::milliseconds Patience = std::chrono::seconds(5));

// What an upgrade did with the version before it.
struct TUpgradeCleanup {
  // Removed and Failed as RemoveRecordedFiles has them; Kept names only
  // the earlier version's files that stay (changed, a link in their place,
  // outside the directory), never this version's or the user's.
  TRemovalReport Report;
  // The record after it: Fresh, with whatever stays of Earlier's files
  // (those that could not be removed) and directories, and its entries and
  // shortcuts.
  TUninstallRecord Record;
};

// After an install over Earlier in Dir that wrote Fresh: the files of
// Earlier that Fresh does not hold are removed when they are as Earlier
// recorded them, as an uninstall removes them, and then the directories
// of Earlier that are empty.
TUpgradeCleanup RemoveLeftBehind(host::FileSystem& Files, const std::string& Dir, const TUninstallRecord& Earlier,
                                 const TUninstallRecord& Fresh,
                                 std::chrono::milliseconds Patience = std::chrono::seconds(5));

// The facts of the file Path (relative to Dir) for the record, read without
// following a link below Dir. Throws host::IoError (or LinkError) when it
// cannot be read.
TFileFacts ReadFileFacts(host::FileSystem& Files, const std::string& Dir, const std::string& Path);
