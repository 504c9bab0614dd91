// TBackupFile: the archive component. Restores an archive (a chain of
// volumes) into a directory, volume by volume and block by block, reporting
// progress, disk requests and errors through events that fall back to
// message boxes.
//
// It never touches a window or the operating system directly: files, the
// message box and "process pending messages" reach it through
// TBackupServices, which the installer, the pak tool and the tests each
// provide.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/restore_rules.h"
#include "archive/volumes.h"
#include "core/component.h"
#include "platform/error.h"
#include "platform/host_fs.h"

namespace setup {

enum TBackupMode { bmAll, bmIncremental };
enum TCompressionLevel { clFastest, clNone, clDefault, clMax };

// A whole-number percentage, 0 to 100.
using TPercentage = int;

using TProgressEvent =
    std::function<void(TComponent* Sender, const std::string& Filename, TPercentage Percent, bool& Continue)>;
using TNeedDiskEvent = std::function<void(TComponent* Sender, std::uint16_t DiskID, bool& Continue)>;
using TRestoreFileEvent =
    std::function<void(TComponent* Sender, std::string& Filename, std::int32_t FA, bool& DoRestore)>;
// Stream is the open target file; a handler may replace or release it.
using TFileRestoredEvent =
    std::function<void(TComponent* Sender, std::string& Filename, std::unique_ptr<host::FileStream>& Stream)>;
using TBackupErrorEvent = std::function<void(TComponent* Sender, std::int32_t Error, const std::string& ErrString)>;
using TFileDiscardedEvent = std::function<void(TComponent* Sender, const std::string& Filename)>;

// A failure of the archive itself ("Cannot read archive", "Invalid archive
// type", a block larger than the format allows).
class EBackupError : public host::Error {
 public:
  using host::Error::Error;
};

// A disk number that is not a decimal integer.
class EConvertError : public host::Error {
 public:
  using host::Error::Error;
};

// What the component needs of the program it runs in.
class TBackupServices {
 public:
  enum class MsgKind { Information, Error };
  enum class MsgButtons { Ok, OkCancel };
  enum class MsgResult { Ok, Cancel };

  virtual ~TBackupServices() = default;
  virtual host::FileSystem& FileSystem() = 0;
  // Handles every queued window message, then returns.
  virtual void ProcessMessages() = 0;
  // Modal; titled "Information" or "Error" by kind.
  virtual MsgResult MessageDlg(const std::string& Text, MsgKind Kind, MsgButtons Buttons) = 0;
};

class TBackupFile : public TComponent {
 public:
  // Error codes; ErrorMessage() gives each one's text.
  enum : std::int32_t {
    errReadFile = 1,
    errOverwrite = 2,
    errReadArchive = 3,
    errWriteArchive = 4,
    errArchiveType = 5,
    errCompression = 6,
    errTempFile = 7,
    errUnsafeName = 8,
    errOwnVolume = 9,
    errCreateDir = 10,
  };

  using TComponent::TComponent;

  // The text of an error code; empty for a code without one (0 included).
  static std::string ErrorMessage(std::int32_t Code);

  // Must be set before Restore; not owned.
  void SetServices(TBackupServices* Services) { FServices = Services; }

  // Published settings.
  std::string Version() const { return "5.00"; }
  void SetVersion(const std::string&) {}  // always "5.00"
  const std::string& BackupTitle() const { return FBackupTitle; }
  void SetBackupTitle(const std::string& Value) { FBackupTitle = Value; }
  TBackupMode BackupMode() const { return FBackupMode; }
  void SetBackupMode(TBackupMode Value);
  TCompressionLevel CompressionLevel() const { return FCompressionLevel; }
  void SetCompressionLevel(TCompressionLevel Value) { FCompressionLevel = Value; }
  TRestoreMode RestoreMode() const { return FRestoreMode; }
  void SetRestoreMode(TRestoreMode Value) { FRestoreMode = Value; }
  std::int32_t MaxSize() const { return FMaxSize; }
  void SetMaxSize(std::int32_t Value) { FMaxSize = Value; }
  bool SetArchiveFlag() const { return FSetArchiveFlag; }
  void SetSetArchiveFlag(bool Value) { FSetArchiveFlag = Value; }
  bool RestoreFullPath() const { return FRestoreFullPath; }
  void SetRestoreFullPath(bool Value) { FRestoreFullPath = Value; }
  // With RestoreFullPath, the directory (ending in a backslash, "C:\MyApp\")
  // stripped from every stored name instead of its drive: a name below it
  // goes to the same path below the target directory, and any other name
  // is refused as unsafe. Empty (the default): only the drive is stripped.
  const std::string& RestoreBase() const { return FRestoreBase; }
  void SetRestoreBase(const std::string& Value) { FRestoreBase = Value; }
  bool SaveFileID() const { return FSaveFileID; }
  void SetSaveFileID(bool Value) { FSaveFileID = Value; }
  // The code page of the archive's stored names (host::IsArchiveCodePage);
  // every name is decoded to UTF-8 where it is read, and everything after
  // (target paths, checks, events, errors) works on that.
  unsigned CodePage() const { return FCodePage; }
  void SetCodePage(unsigned Value);

  // Off (the default): each restored file takes its name as soon as the
  // record after its data shows it whole. On: every restored file keeps its
  // temporary name when Restore ends; after a Restore that returned true,
  // CommitRestored gives them their names all at once, and after any other
  // end of Restore, or DiscardRestored, they are gone and nothing had its
  // name changed. Directories the restore made stay either way.
  bool HoldNames() const { return FHoldNames; }
  void SetHoldNames(bool Value) { FHoldNames = Value; }
  // With HoldNames, after a Restore that returned true: gives every file it
  // wrote its name, in the archive's order (of two files of one name, as
  // Windows compares names, the later); a file that had the name is kept aside until all are named, and
  // then removed. True when every name was given. When one cannot be, the
  // names given so far are taken back (the files that had them have them
  // again), every file is discarded, and the error is recorded (error 1,
  // ErrorFile, ErrorCause), not reported: the caller says it.
  bool CommitRestored();
  // Discards the files a restore with HoldNames wrote and did not name.
  void DiscardRestored();
  // The files HoldNames keeps now.
  std::size_t HeldFiles() const { return FHeldByName.size(); }
  // What the last CommitRestored could not tidy: an earlier file that stays
  // under the temporary name it was kept aside under (in use), or one that
  // could not take its name back. Each names its files.
  const std::vector<std::string>& LeftAside() const { return FLeftAside; }

  TProgressEvent OnProgress;
  TNeedDiskEvent OnNeedDisk;
  TRestoreFileEvent OnRestoreFile;
  TFileRestoredEvent OnFileRestored;
  TBackupErrorEvent OnError;
  // A file that OnFileRestored was given (and left with the component) is
  // dropped instead of taking its name: an error or a cancel after its
  // data, a damaged record after it, its name that could not be given.
  // Whatever had the name stays as it was. Called while the restore runs,
  // also on its way out with an exception: a handler must not throw.
  TFileDiscardedEvent OnFileDiscarded;

  // Restores the archive whose first volume is ArchiveName into TargetDir
  // (empty: every entry to its stored full path). False at once when there
  // is no file at ArchiveName; otherwise true when nothing was recorded and
  // nothing cancelled. A recorded error has been reported once when it
  // returns. Archive faults outside a restored entry leave as exceptions,
  // with the open volume closed. Refuses to run inside itself.
  bool Restore(std::string ArchiveName, std::string TargetDir);

  // Reports an error code through OnError, or an error box.
  void ReportError(std::int32_t Code);

  // Run-time state of the last restore.
  const std::string& CurrentFile() const { return FCurrentFile; }
  // The target path of the entry for which the error code was recorded,
  // and what went wrong there (a system's or a reader's message; may be
  // empty).
  const std::string& ErrorFile() const { return FErrorFile; }
  const std::string& ErrorCause() const { return FErrorCause; }
  // Where reading stopped when the last restore failed on an archive fault
  // (an exception out of Restore, or error 1 while reading an entry): the
  // volume's path and the offset reached; empty otherwise.
  const std::string& ErrorLocation() const { return FErrorLocation; }
  // The path of the volume the last disk request asks for.
  const std::string& PendingVolume() const { return FPendingVolume; }
  bool Continuing() const { return FContinue; }
  std::int32_t ErrorCode() const { return FErrorCode; }
  std::int32_t TotalSize() const { return FTotalSize; }
  std::int32_t DoneSize() const { return FDoneSize; }
  // The header's second value as the last restore read it; the restore
  // itself makes no use of it (pak writes the number of files there).
  std::int32_t SecondValue() const { return FSecondValue; }

 protected:
  // Reads one data chunk from Source; writes its data to Target when
  // DoRestore, else passes over it. Records error 6 (a block whose stream
  // does not end within 16384 bytes, checksum included) and error 1 (a
  // short write) itself; a bad signature or an oversize block throws
  // EBackupError; read errors propagate. True when it read the chunk's end
  // field without recording an error: the chunk's data is all there.
  bool DecodeChunk(host::FileStream& Source, host::FileStream* Target, bool DoRestore);
  // DecodeChunk in two steps: the signature (EBackupError when it is not
  // the chunk's), then the blocks and the end field.
  static void ReadSignature(host::FileStream& Source);
  bool DecodeBlocks(host::FileStream& Source, host::FileStream* Target, bool DoRestore);

  std::string FCurrentFile;
  bool FContinue = false;
  std::int32_t FErrorCode = 0;
  std::int32_t FTotalSize = 0;
  std::int32_t FDoneSize = 0;
  std::int32_t FSecondValue = 0;

 private:
  // Name is the entry's name decoded to UTF-8; none when its stored bytes,
  // Stored, do not decode in the code page (an unsafe name).
  void HandleEntry(host::FileStream& Volume, const std::optional<std::string>& Name, const std::string& Stored,
                   const std::string& TargetDir, const std::string& ArchiveName);
  std::unique_ptr<host::FileStream> SwitchVolume(std::string& ArchiveName, const archive::VolumeSwitch& Switch);
  // After an entry's data (or its part in one volume): OnFileRestored, then
  // the date when Complete; an incomplete file is discarded.
  void FinishTarget(std::int32_t Stamp, bool Complete);
  // Gives the file in hand its name; records error 1 when that fails.
  bool CommitTarget();
  // Drops the file in hand: its temporary file goes, its target stays as it
  // was; OnFileDiscarded when OnFileRestored had it.
  void DiscardTarget();
  // At the end marker: the file in hand takes its name, unless a restore of
  // every entry wrote other than the header's total.
  void FinishRestore();
  // Records Code for FCurrentFile and, unless Code lets the restore go on, stops it.
  void RecordError(std::int32_t Code, const std::string& Cause = std::string());
  // True (with the cause noted) when the file at FCurrentFile is a volume
  // of the archive, read or still to come.
  bool IsOwnVolume(const std::string& ArchiveName);
  TPercentage Percentage() const;
  TBackupServices& Services() const;
  host::FileSystem& Files() const { return Services().FileSystem(); }

  TBackupServices* FServices = nullptr;
  std::string FBackupTitle;
  TBackupMode FBackupMode = bmAll;
  TCompressionLevel FCompressionLevel = clFastest;
  TRestoreMode FRestoreMode = rmAll;
  std::int32_t FMaxSize = 0;
  bool FSetArchiveFlag = false;
  bool FRestoreFullPath = false;
  std::string FRestoreBase;
  bool FSaveFileID = false;
  unsigned FCodePage = 1252;

  // The last entry's stamp, for its continuation in the next volume.
  std::int32_t FLastStamp = 0;
  bool FRunning = false;
  std::string FErrorFile;
  std::string FErrorCause;
  std::string FErrorLocation;
  std::string FPendingVolume;
  // The restored file in hand: written and dated, not yet under its name
  // until the record after its data shows it whole (or, for a split entry,
  // until its last part is in). Its directory is held with it.
  std::unique_ptr<host::NewFile> FTarget;
  std::unique_ptr<host::Directory> FTargetDirectory;
  std::string FTargetPath;
  // The file in hand went through OnFileRestored.
  bool FTargetShown = false;
  // With HoldNames: the restored files, whole, dated and not yet named,
  // each with its directory held.
  struct THeldFile {
    std::unique_ptr<host::NewFile> File;
    std::unique_ptr<host::Directory> Directory;
    std::string Path;
    bool Shown = false;
  };
  bool FHoldNames = false;
  std::vector<THeldFile> FHeld;  // a replaced one without its file
  // Each held target path (archive::FoldedName) by its place in FHeld.
  std::map<std::string, std::size_t> FHeldByName;
  std::vector<std::string> FLeftAside;
  // No entry so far was passed over: the restore writes the header's total.
  bool FWholeRestore = false;
  // The volumes of the running restore; none between restores.
  std::unique_ptr<archive::VolumeChain> FChain;
};

}  // namespace setup
