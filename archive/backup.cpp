#include "archive/backup.h"

#include <zlib.h>

#include <chrono>
#include <utility>

#include "archive/dos_time.h"
#include "archive/file_list.h"
#include "archive/format.h"
#include "archive/paths.h"
#include "archive/solid.h"
#include "platform/codepage.h"
#include "platform/concat.h"
#include "platform/error.h"
#include "platform/threads.h"

namespace setup {

namespace {

std::int32_t ReadInt32(host::FileStream& From) {
  unsigned char bytes[4];
  From.ReadExactly(bytes, 4);
  return archive::GetInt32(bytes);
}

// Reads a text of Length bytes; a length beyond the end of the file is a
// read error before anything is allocated for it.
std::string ReadText(host::FileStream& From, std::int32_t Length) {
  if (Length <= 0) return std::string();
  if (Length > From.Size() - From.Position())
    throw host::IoError(host::Concat({"Read error in ", From.Path(), ": unexpected end of file"}));
  std::string text(static_cast<std::size_t>(Length), '\0');
  From.ReadExactly(text.data(), text.size());
  return text;
}

// Decimal integer with an optional sign, as the disk number is converted.
int StrToInt(const std::string& Text) {
  std::size_t at = 0;
  bool negative = false;
  if (at < Text.size() && (Text[at] == '-' || Text[at] == '+')) negative = Text[at++] == '-';
  if (at == Text.size()) throw EConvertError(host::Concat({"'", Text, "' is not a valid integer value"}));
  long long value = 0;
  for (; at < Text.size(); ++at) {
    if (Text[at] < '0' || Text[at] > '9' || value > 0x7FFFFFFF)
      throw EConvertError(host::Concat({"'", Text, "' is not a valid integer value"}));
    value = value * 10 + (Text[at] - '0');
  }
  return static_cast<int>(negative ? -value : value);
}

// Writes every byte; false when the device took fewer (a full disk).
bool WriteAll(host::FileStream& To, const unsigned char* Data, std::size_t Size) {
  while (Size > 0) {
    std::size_t put = To.Write(Data, Size);
    if (put == 0) return false;
    Data += put;
    Size -= put;
  }
  return true;
}

// Marks a restore as running, with its volume chain, until it is left.
class RunningGuard {
 public:
  RunningGuard(bool& Flag, std::unique_ptr<archive::VolumeChain>& Chain, host::FileSystem& Files)
      : FFlag(Flag), FChain(Chain) {
    FFlag = true;
    FChain = std::make_unique<archive::VolumeChain>(Files);
  }
  ~RunningGuard() {
    FChain.reset();
    FFlag = false;
  }
  RunningGuard(const RunningGuard&) = delete;
  RunningGuard& operator=(const RunningGuard&) = delete;

 private:
  bool& FFlag;
  std::unique_ptr<archive::VolumeChain>& FChain;
};

// Whether the next record of the volume is a volume switch; reads it.
bool NextRecordIsSwitch(host::FileStream& Volume) {
  try {
    std::int32_t length = ReadInt32(Volume);
    return length > 0 && archive::IsVolumeSwitchName(ReadText(Volume, length));
  } catch (const host::IoError&) {
    return false;
  }
}

// Where reading a volume stopped, for messages.
std::string Where(host::FileStream& Volume) {
  try {
    return host::Concat({Volume.Path(), " at offset ", host::Decimal(Volume.Position())});
  } catch (const host::IoError&) {
    return Volume.Path();
  }
}

std::string WhatFailed(std::exception_ptr Failure) {
  try {
    std::rethrow_exception(Failure);
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "an unknown failure";
  }
}

}  // namespace

std::string TBackupFile::ErrorMessage(std::int32_t Code) {
  switch (Code) {
    case errReadFile: return "Cannot read file";
    case errOverwrite: return "Overwriting file failed";
    case errReadArchive: return "Cannot read archive";
    case errWriteArchive: return "Cannot write to archive";
    case errArchiveType: return "Invalid archive type";
    case errCompression: return "Compression error";
    case errTempFile: return "Cannot create temporary file to save the file IDs";
    case errUnsafeName:
      return "The archive holds a file name that would be restored outside the target directory; "
             "the restore was stopped";
    case errOwnVolume:
      return "The archive holds a file that would overwrite one of its own volumes; the restore was stopped";
    case errCreateDir: return "Cannot create the directory of a file; that file was not restored";
    default: return std::string();
  }
}

void TBackupFile::SetBackupMode(TBackupMode Value) {
  FBackupMode = Value;
  if (Value == bmIncremental) FSetArchiveFlag = true;
}

TBackupServices& TBackupFile::Services() const {
  if (FServices == nullptr) throw host::Error("TBackupFile has no services to restore with");
  return *FServices;
}

void TBackupFile::ReportError(std::int32_t Code) {
  std::string message = ErrorMessage(Code);
  if (OnError)
    OnError(this, Code, message);
  else
    Services().MessageDlg(message, TBackupServices::MsgKind::Error, TBackupServices::MsgButtons::Ok);
}

bool TBackupFile::Restore(std::string ArchiveName, std::string TargetDir) {
  if (FRunning) throw EBackupError("A restore is already running");
  RunningGuard running(FRunning, FChain, Files());

  if (!TargetDir.empty() && TargetDir.back() != '\\') TargetDir += '\\';
  FErrorCode = 0;
  FContinue = true;
  FErrorFile.clear();
  FErrorCause.clear();
  FErrorLocation.clear();
  if (!Files().FileExists(ArchiveName)) return false;

  std::unique_ptr<host::FileStream> volume;
  try {
    FChain->Enter(ArchiveName);
    volume = archive::OpenVolume(Files(), ArchiveName);
    std::int32_t title_length = ReadInt32(*volume);
    if (title_length < 0) throw EBackupError("Cannot read archive");
    ReadText(*volume, title_length);
    FTotalSize = ReadInt32(*volume);
    FSecondValue = ReadInt32(*volume);  // not used by the restore
  } catch (const archive::SolidFault& fault) {
    // Why a solid archive cannot be read at all: its header, its version.
    throw EBackupError(host::Concat({"Cannot read archive: ", fault.what()}));
  } catch (const std::exception&) {
    throw EBackupError("Cannot read archive");
  }
  FDoneSize = 0;
  FWholeRestore = true;
  DiscardTarget();
  DiscardRestored();

  std::int32_t length;
  try {
    do {
      length = ReadInt32(*volume);
      if (length > 0) {
        std::string name = ReadText(*volume, length);
        if (std::optional<archive::VolumeSwitch> next = archive::ParseVolumeSwitch(name)) {
          volume.reset();
          volume = SwitchVolume(ArchiveName, *next);
        } else {
          HandleEntry(*volume, host::CodePageDecode(FCodePage, name), name, TargetDir, ArchiveName);
        }
      } else if (length == 0) {
        FinishRestore();
      }
    } while (length != 0 && FContinue && volume);
  } catch (...) {
    // The file in hand is not known to be whole: whatever had its name stays.
    DiscardTarget();
    DiscardRestored();
    if (volume && FErrorLocation.empty()) FErrorLocation = Where(*volume);
    throw;
  }
  if (FTarget) {
    // Cancelled right after a chunk: if the entry goes on in a further
    // volume, its file holds only a part and must not take the name.
    if (volume && NextRecordIsSwitch(*volume))
      DiscardTarget();
    else
      CommitTarget();
  }
  volume.reset();

  bool result = FErrorCode == 0 && FContinue;
  if (!result) DiscardRestored();
  if (OnProgress) OnProgress(this, std::string(), 100, FContinue);
  if (FErrorCode != 0) ReportError(FErrorCode);
  return result;
}

void TBackupFile::FinishRestore() {
  // Every entry was restored: what was written must be the header's total,
  // or a record was lost on the way (a switch record read as the end).
  if (FWholeRestore && FContinue && FErrorCode == 0 &&
      static_cast<std::uint32_t>(FDoneSize) != static_cast<std::uint32_t>(FTotalSize)) {
    if (FTarget) FCurrentFile = FTargetPath;
    DiscardTarget();
    RecordError(errCompression,
                host::Concat({"the archive's files hold ", host::Decimal(static_cast<std::uint32_t>(FDoneSize)),
                              " bytes where its header says ", host::Decimal(static_cast<std::uint32_t>(FTotalSize)),
                              ": the archive is damaged"}));
    return;
  }
  CommitTarget();
}

bool TBackupFile::CommitTarget() {
  if (!FTarget) return true;
  if (FHoldNames) {
    // A later file of the same name (as Windows compares names) replaces an
    // earlier one that is still held: that one would only be replaced at
    // once, and is never shown as discarded.
    auto [slot, added] = FHeldByName.emplace(archive::FoldedName(FTargetPath), FHeld.size());
    if (!added) {
      FHeld[slot->second] = THeldFile();
      slot->second = FHeld.size();
    }
    FHeld.push_back(THeldFile{std::move(FTarget), std::move(FTargetDirectory), FTargetPath,
                              std::exchange(FTargetShown, false)});
    return true;
  }
  std::unique_ptr<host::NewFile> file = std::move(FTarget);
  std::unique_ptr<host::Directory> directory = std::move(FTargetDirectory);
  const bool shown = std::exchange(FTargetShown, false);
  try {
    file->Commit();
    return true;
  } catch (const std::exception& error) {
    RecordError(errReadFile, error.what());
    FErrorFile = FTargetPath;
  }
  file.reset();
  if (shown && OnFileDiscarded) OnFileDiscarded(this, FTargetPath);
  return false;
}

namespace {

// How often a name held by another program is tried before the install
// gives up: 50 tries, 100 ms apart.
constexpr int kCommitAttempts = 50;

}  // namespace

bool TBackupFile::CommitRestored() {
  FLeftAside.clear();
  FHeldByName.clear();
  for (std::size_t given = 0; given < FHeld.size(); ++given) {
    if (!FHeld[given].File) continue;
    try {
      // A file another program holds for a moment (a virus scanner, the
      // shell reading an icon) is tried again, for a few seconds.
      for (int attempt = 1;; ++attempt) {
        try {
          FHeld[given].File->CommitRevocably();
          break;
        } catch (const host::FileInUse&) {
          if (attempt >= kCommitAttempts) throw;
        }
        Services().ProcessMessages();
        host::SleepFor(std::chrono::milliseconds(100));
      }
    } catch (const std::exception& error) {
      FCurrentFile = FHeld[given].Path;
      RecordError(errReadFile, error.what());
      // The names given so far are taken back, the last given first, so
      // that a second file of one name gives it back to the first.
      for (std::size_t back = given; back-- > 0;) {
        if (!FHeld[back].File) continue;
        try {
          FHeld[back].File->Withdraw();
        } catch (const std::exception& failure) {
          FLeftAside.push_back(failure.what());
        }
      }
      DiscardRestored();
      return false;
    }
  }
  for (THeldFile& held : FHeld)
    if (held.File)
      if (std::string why = held.File->Settle(); !why.empty()) FLeftAside.push_back(why);
  FHeld.clear();
  return true;
}

void TBackupFile::DiscardRestored() {
  std::vector<THeldFile> held = std::move(FHeld);
  FHeld.clear();
  FHeldByName.clear();
  for (THeldFile& file : held) {
    file.File.reset();
    file.Directory.reset();
    if (file.Shown && OnFileDiscarded) OnFileDiscarded(this, file.Path);
  }
}

void TBackupFile::DiscardTarget() {
  const bool shown = FTarget && FTargetShown;
  FTargetShown = false;
  FTarget.reset();
  FTargetDirectory.reset();
  if (shown && OnFileDiscarded) OnFileDiscarded(this, FTargetPath);
}

void TBackupFile::RecordError(std::int32_t Code, const std::string& Cause) {
  FErrorCode = Code;
  FErrorFile = FCurrentFile;
  FErrorCause = Cause;
  // A directory that cannot be made costs only the files that belong in it.
  if (Code != errCreateDir) FContinue = false;
}

bool TBackupFile::IsOwnVolume(const std::string& ArchiveName) {
  // Neither a volume already read nor one still to come may be replaced.
  std::optional<host::FileIdentity> id = Files().Identity(FCurrentFile);
  if (!id) return false;
  bool own = FChain->Holds(*id);
  for (const std::string& volume : archive::VolumePathsLike(ArchiveName, FCurrentFile)) {
    if (own) break;
    std::optional<host::FileIdentity> other = Files().Identity(volume);
    own = other && *other == *id;
  }
  if (own) FErrorCause = FCurrentFile + " is a volume of the archive";
  return own;
}

void TBackupFile::SetCodePage(unsigned Value) {
  if (!host::IsArchiveCodePage(Value))
    throw EBackupError(
        host::Concat({"Code page ", host::Decimal(Value), " is not one of ", host::ArchiveCodePageList()}));
  FCodePage = Value;
}

void TBackupFile::HandleEntry(host::FileStream& Volume, const std::optional<std::string>& Decoded,
                              const std::string& Stored, const std::string& TargetDir, const std::string& ArchiveName) {
  std::int32_t stamp = ReadInt32(Volume);
  // Only once this record reads as an entry, chunk signature and all, is
  // the file before it known to be whole (a damaged volume-switch record
  // can pass for the start of an entry); it then takes its name before
  // this entry is decided on. A fault in the signature is this entry's,
  // raised where its chunk is read.
  std::exception_ptr signature_fault;
  try {
    ReadSignature(Volume);
  } catch (...) {
    signature_fault = std::current_exception();
  }
  if (signature_fault)
    DiscardTarget();
  else if (!CommitTarget())
    return;
  auto decode = [&](host::FileStream* Target, bool DoRestore) {
    if (signature_fault) std::rethrow_exception(signature_fault);
    return DecodeBlocks(Volume, Target, DoRestore);
  };
  FLastStamp = stamp;
  // A name the code page does not define could be taken for any other.
  if (!Decoded) {
    FCurrentFile = archive::Printable(Stored);
    decode(nullptr, false);
    RecordError(errUnsafeName, host::Concat({"the stored name ", archive::Printable(Stored),
                                             " is not text in code page ", host::Decimal(FCodePage)}));
    return;
  }
  const std::string& Name = *Decoded;
  bool file_list = Name == archive::kFileList;

  const std::string base = FRestoreFullPath ? FRestoreBase : std::string();
  FCurrentFile = RestoreTarget(Name, TargetDir, FRestoreFullPath, base);
  // Nothing may land outside the target directory, whatever the name holds.
  if (!TargetDir.empty() && !file_list && !archive::IsSafeRelativeName(StoredPart(Name, FRestoreFullPath, base))) {
    decode(nullptr, false);
    const bool outside = !base.empty() && !archive::BelowBase(Name, base);
    RecordError(errUnsafeName,
                host::Concat({"the stored name ", archive::Printable(Name),
                              outside ? " does not lie below the archive's base directory " : "",
                              outside ? archive::Printable(base) : std::string()}));
    return;
  }

  bool decision = true;
  if (FRestoreMode != rmAll) {
    bool exists = Files().FileExists(FCurrentFile);
    std::int32_t age = exists && (FRestoreMode == rmNewer || FRestoreMode == rmExistingNewer)
                           ? archive::FileAge(Files(), FCurrentFile)
                           : -1;
    decision = RestoreDecision(FRestoreMode, exists, age, stamp);
  }

  if (file_list)
    decision = false;
  else if (OnRestoreFile)
    OnRestoreFile(this, FCurrentFile, stamp, decision);

  std::unique_ptr<host::Directory> directory;
  if (decision) {
    std::string path = archive::ExtractFileDir(FCurrentFile);
    if (path.empty()) throw host::IoError("Unable to create directory");
    try {
      directory = Files().OpenDirectory(TargetDir, path, true);
    } catch (const host::LinkError& link) {
      // Links planted below the target would lead the restore outside it.
      RecordError(errUnsafeName, link.Link() + " is a link");
      return;
    }
    if (!directory) {
      decision = false;
      RecordError(errCreateDir, "cannot create " + Files().NativePath(path));
    } else if (IsOwnVolume(ArchiveName)) {
      RecordError(errOwnVolume, FErrorCause);
      return;
    }
  }
  if (!decision && !file_list) FWholeRestore = false;

  if (!decision) {
    decode(nullptr, false);
    return;
  }
  bool complete = false;
  try {
    FTargetShown = false;
    FTarget = directory->CreateNew(archive::ExtractFileName(FCurrentFile));
    FTargetDirectory = std::move(directory);
    FTargetPath = FCurrentFile;
    complete = decode(FTarget.get(), true);
  } catch (const host::LinkError& link) {
    RecordError(errUnsafeName, link.Link() + " is a link");
  } catch (...) {
    // Whatever failed, the entry fails: error 1, and the restore stops.
    std::string where = FTarget ? Where(Volume) : std::string();
    RecordError(errReadFile, WhatFailed(std::current_exception()));
    FErrorLocation = where;
  }
  if (FTarget) FinishTarget(stamp, complete);
}

void TBackupFile::FinishTarget(std::int32_t Stamp, bool Complete) {
  if (OnFileRestored) {
    // The handler sees the open file; if it keeps or replaces it, the file
    // it leaves is dated and closed, and nothing takes the target's name.
    host::NewFile* own = FTarget.get();
    std::unique_ptr<host::FileStream> stream(FTarget.release());
    try {
      OnFileRestored(this, FCurrentFile, stream);
    } catch (...) {
      if (stream.get() == own) FTarget.reset(static_cast<host::NewFile*>(stream.release()));
      DiscardTarget();
      throw;
    }
    if (stream.get() != own) {
      if (stream && Complete) archive::SetFileDate(*stream, Stamp);
      stream.reset();
      DiscardTarget();
      return;
    }
    FTarget.reset(static_cast<host::NewFile*>(stream.release()));
  }
  FTargetShown = true;
  // The stamp is set after the last write; the name is given once the
  // record after the data shows that the file is whole.
  if (Complete)
    archive::SetFileDate(*FTarget, Stamp);
  else
    // A cut file must not pass for a restored one, and whatever had its
    // name stays as it was.
    DiscardTarget();
}

std::unique_ptr<host::FileStream> TBackupFile::SwitchVolume(std::string& ArchiveName,
                                                            const archive::VolumeSwitch& Switch) {
  // Until the next volume is open, the entry before the switch may go on
  // in a volume never read: its file does not take its name if that fails.
  std::unique_ptr<host::FileStream> volume;
  try {
    FPendingVolume = archive::NextVolumePath(ArchiveName, Switch.digits);
    do {
      if (OnNeedDisk) {
        OnNeedDisk(this, static_cast<std::uint16_t>(StrToInt(Switch.disk)), FContinue);
      } else {
        TBackupServices::MsgResult answer =
            Services().MessageDlg(host::Concat({"Please insert disk ", Switch.disk, " and click OK to continue."}),
                                  TBackupServices::MsgKind::Information, TBackupServices::MsgButtons::OkCancel);
        FContinue = answer == TBackupServices::MsgResult::Ok;
      }
      ArchiveName = archive::NextVolumePath(ArchiveName, Switch.digits);
    } while (!Files().FileExists(ArchiveName) && FContinue);
    if (FContinue) {
      FChain->Enter(ArchiveName);
      volume = archive::OpenVolume(Files(), ArchiveName);
    }
  } catch (...) {
    DiscardTarget();
    throw;
  }
  if (!volume) {
    DiscardTarget();
    return nullptr;
  }

  // The entry's file stays open across the switch; its continuation is
  // appended where the first part ended. Without one (the entry was not
  // restored, or a handler took its file) the chunk is passed over.
  bool complete = false;
  try {
    complete = DecodeChunk(*volume, FTarget.get(), FTarget != nullptr);
  } catch (...) {
    FErrorLocation = Where(*volume);
    if (FTarget) FinishTarget(FLastStamp, false);
    throw;
  }
  if (FTarget) FinishTarget(FLastStamp, complete);
  return volume;
}

TPercentage TBackupFile::Percentage() const {
  // An archive of empty files, or a nonsensical total, counts as done.
  if (FTotalSize <= 0) return 100;
  std::int64_t percent = static_cast<std::int64_t>(FDoneSize) * 100 / FTotalSize;
  return static_cast<TPercentage>(percent < 0 ? 0 : percent > 100 ? 100 : percent);
}

bool TBackupFile::DecodeChunk(host::FileStream& Source, host::FileStream* Target, bool DoRestore) {
  ReadSignature(Source);
  return DecodeBlocks(Source, Target, DoRestore);
}

void TBackupFile::ReadSignature(host::FileStream& Source) {
  unsigned char signature[4];
  Source.ReadExactly(signature, 4);
  if (!archive::IsChunkSignature(signature)) throw EBackupError("Invalid archive type");
}

bool TBackupFile::DecodeBlocks(host::FileStream& Source, host::FileStream* Target, bool DoRestore) {
  unsigned char input[archive::kBlockSize];
  unsigned char output[archive::kBlockSize];
  const std::int32_t recorded = FErrorCode;
  while (FContinue) {
    std::int32_t size = ReadInt32(Source);
    std::size_t added = 0;
    if (size != 0) {
      bool compressed = size > 0;
      std::uint32_t n = compressed ? static_cast<std::uint32_t>(size) : 0u - static_cast<std::uint32_t>(size);
      if (n > archive::kBlockSize)
        throw EBackupError(host::Concat({"Invalid archive: a block of ", host::Decimal(n), " bytes in ", Source.Path(),
                                         " at offset ", host::Decimal(Source.Position() - 4)}));
      if (DoRestore) {
        Source.ReadExactly(input, n);
        const unsigned char* data = input;
        if (compressed) {
          archive::InflatedBlock block = archive::InflateBlock(input, n, output);
          // Only a stream that ended, checksum and all, is the block's data.
          if (!block.complete)
            RecordError(errCompression, host::Concat({"the compressed block in ", Source.Path(), " at offset ",
                                                      host::Decimal(Source.Position() - 4 - n), " is damaged (zlib ",
                                                      host::Decimal(block.code), ")"}));
          added = block.produced;
          data = output;
        } else {
          added = n;
        }
        if (!WriteAll(*Target, data, added))
          // A full disk fails the entry.
          RecordError(errReadFile, "the disk is full");
      } else {
        Source.Seek(Source.Position() + n);
      }
    }
    Services().ProcessMessages();
    if (Target != nullptr) {
      FDoneSize = static_cast<std::int32_t>(static_cast<std::uint32_t>(FDoneSize) + static_cast<std::uint32_t>(added));
      if (OnProgress) OnProgress(this, FCurrentFile, Percentage(), FContinue);
    }
    if (size == 0) return FErrorCode == recorded;
  }
  return false;
}

}  // namespace setup
