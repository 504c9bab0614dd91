#include "archive/backup.h"

#include <zlib.h>

#include <cstdlib>

#include "archive/dos_time.h"
#include "archive/format.h"
#include "archive/paths.h"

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
    throw host::IoError("Read error in " + From.Path() + ": unexpected end of file");
  std::string text(static_cast<std::size_t>(Length), '\0');
  From.ReadExactly(text.data(), text.size());
  return text;
}

// Decimal integer with an optional sign, as the disk number is converted.
int StrToInt(const std::string& Text) {
  std::size_t at = 0;
  bool negative = false;
  if (at < Text.size() && (Text[at] == '-' || Text[at] == '+')) negative = Text[at++] == '-';
  if (at == Text.size()) throw EConvertError("'" + Text + "' is not a valid integer value");
  long long value = 0;
  for (; at < Text.size(); ++at) {
    if (Text[at] < '0' || Text[at] > '9' || value > 0x7FFFFFFF)
      throw EConvertError("'" + Text + "' is not a valid integer value");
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

voidpf ZlibAlloc(voidpf, uInt Items, uInt Size) { return std::malloc(static_cast<std::size_t>(Items) * Size); }
void ZlibFree(voidpf, voidpf Address) { std::free(Address); }

// Clears the running flag however Restore is left.
class RunningGuard {
 public:
  explicit RunningGuard(bool& Flag) : FFlag(Flag) { FFlag = true; }
  ~RunningGuard() { FFlag = false; }
  RunningGuard(const RunningGuard&) = delete;
  RunningGuard& operator=(const RunningGuard&) = delete;

 private:
  bool& FFlag;
};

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
    default: return std::string();
  }
}

void TBackupFile::SetBackupMode(TBackupMode Value) {
  FBackupMode = Value;
  if (Value == bmIncremental) FSetArchiveFlag = true;
}

TBackupServices& TBackupFile::Services() const {
  if (FServices == nullptr) throw std::logic_error("TBackupFile has no services to restore with");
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
  RunningGuard running(FRunning);

  if (!TargetDir.empty() && TargetDir.back() != '\\') TargetDir += '\\';
  FErrorCode = 0;
  FContinue = true;
  if (!Files().FileExists(ArchiveName)) return false;

  std::unique_ptr<host::FileStream> volume;
  try {
    volume = Files().Open(ArchiveName, host::OpenMode::Read);
    std::int32_t title_length = ReadInt32(*volume);
    if (title_length < 0) throw EBackupError("Cannot read archive");
    ReadText(*volume, title_length);
    FTotalSize = ReadInt32(*volume);
    ReadInt32(*volume);  // second value, not used
  } catch (const std::exception&) {
    throw EBackupError("Cannot read archive");
  }
  FDoneSize = 0;
  FLastDecision = false;

  std::int32_t length;
  do {
    length = ReadInt32(*volume);
    if (length > 0) {
      std::string name = ReadText(*volume, length);
      if (archive::IsVolumeSwitchName(name)) {
        volume.reset();
        volume = SwitchVolume(ArchiveName, name);
      } else {
        HandleEntry(*volume, name, TargetDir);
      }
    }
  } while (length != 0 && FContinue && volume);
  volume.reset();

  bool result = FErrorCode == 0 && FContinue;
  if (OnProgress) OnProgress(this, std::string(), 100, FContinue);
  if (FErrorCode != 0) ReportError(FErrorCode);
  return result;
}

void TBackupFile::HandleEntry(host::FileStream& Volume, const std::string& Name, const std::string& TargetDir) {
  std::int32_t stamp = ReadInt32(Volume);
  FLastStamp = stamp;
  FLastDecision = false;
  bool file_list = Name == archive::kFileList;

  std::string stored_part;
  if (TargetDir.empty()) {
    FCurrentFile = Name;
  } else {
    stored_part = FRestoreFullPath ? (Name.size() > 3 ? Name.substr(3) : std::string()) : archive::ExtractFileName(Name);
    FCurrentFile = TargetDir + stored_part;
    // Nothing may land outside the target directory, whatever the name holds.
    if (!file_list && !archive::IsSafeRelativeName(stored_part)) {
      DecodeChunk(Volume, nullptr, false);
      FErrorCode = errUnsafeName;
      FContinue = false;
      return;
    }
  }

  bool decision = true;
  if (FRestoreMode != rmAll) {
    bool exists = Files().FileExists(FCurrentFile);
    auto newer = [&] { return archive::FileAge(Files(), FCurrentFile) < stamp; };
    switch (FRestoreMode) {
      case rmAll: break;
      case rmNoOverwrite: decision = !exists; break;
      case rmNewer: decision = !exists || newer(); break;
      case rmExisting: decision = exists; break;
      case rmExistingNewer: decision = exists && newer(); break;
    }
  }

  if (file_list)
    decision = false;
  else if (OnRestoreFile)
    OnRestoreFile(this, FCurrentFile, stamp, decision);

  if (decision) {
    std::string directory = archive::ExtractFileDir(FCurrentFile);
    Files().ForceDirectories(directory);
    decision = Files().DirectoryExists(directory);
  }
  FLastDecision = decision;

  if (!decision) {
    DecodeChunk(Volume, nullptr, false);
    return;
  }
  std::unique_ptr<host::FileStream> target;
  try {
    target = Files().Open(FCurrentFile, host::OpenMode::Create);
    DecodeChunk(Volume, target.get(), true);
  } catch (const std::exception&) {
    FErrorCode = errReadFile;
    FContinue = false;
  }
  if (target) FinishTarget(target, stamp);
}

void TBackupFile::FinishTarget(std::unique_ptr<host::FileStream>& Target, std::int32_t Stamp) {
  if (OnFileRestored) OnFileRestored(this, FCurrentFile, Target);
  if (Target) archive::SetFileDate(*Target, Stamp);
  Target.reset();
}

std::unique_ptr<host::FileStream> TBackupFile::SwitchVolume(std::string& ArchiveName, const std::string& Name) {
  std::string digits = Name.substr(archive::kNextDiskLength, 3);
  std::string disk = digits.substr(std::min(digits.find_first_not_of('0'), digits.size()));
  do {
    if (OnNeedDisk) {
      OnNeedDisk(this, static_cast<std::uint16_t>(StrToInt(disk)), FContinue);
    } else {
      TBackupServices::MsgResult answer =
          Services().MessageDlg("Please insert disk " + disk + " and click OK to continue.",
                                TBackupServices::MsgKind::Information, TBackupServices::MsgButtons::OkCancel);
      FContinue = answer == TBackupServices::MsgResult::Ok;
    }
    ArchiveName = archive::ChangeFileExt(ArchiveName, "." + digits);
  } while (!Files().FileExists(ArchiveName) && FContinue);
  if (!FContinue) return nullptr;

  std::unique_ptr<host::FileStream> volume = Files().Open(ArchiveName, host::OpenMode::Read);
  std::unique_ptr<host::FileStream> target;
  try {
    if (FLastDecision) {
      target = Files().Open(FCurrentFile, host::OpenMode::Write);
      target->Seek(target->Size());
    }
    DecodeChunk(*volume, target.get(), FLastDecision);
  } catch (...) {
    if (target) FinishTarget(target, FLastStamp);
    throw;
  }
  if (target) FinishTarget(target, FLastStamp);
  return volume;
}

TPercentage TBackupFile::Percentage() const {
  // An archive of empty files, or a nonsensical total, counts as done.
  if (FTotalSize <= 0) return 100;
  std::int64_t percent = static_cast<std::int64_t>(FDoneSize) * 100 / FTotalSize;
  return static_cast<TPercentage>(percent < 0 ? 0 : percent > 100 ? 100 : percent);
}

void TBackupFile::DecodeChunk(host::FileStream& Source, host::FileStream* Target, bool DoRestore) {
  unsigned char signature[4];
  Source.ReadExactly(signature, 4);
  if (!archive::IsChunkSignature(signature)) throw EBackupError("Invalid archive type");

  unsigned char input[archive::kBlockSize];
  unsigned char output[archive::kBlockSize];
  while (FContinue) {
    std::int32_t size = ReadInt32(Source);
    std::size_t added = 0;
    if (size != 0) {
      bool compressed = size > 0;
      std::uint32_t n = compressed ? static_cast<std::uint32_t>(size) : 0u - static_cast<std::uint32_t>(size);
      if (n > archive::kBlockSize)
        throw EBackupError("Invalid archive: a block of " + std::to_string(n) + " bytes in " + Source.Path());
      if (DoRestore) {
        Source.ReadExactly(input, n);
        const unsigned char* data = input;
        if (compressed) {
          z_stream stream{};
          stream.zalloc = ZlibAlloc;
          stream.zfree = ZlibFree;
          if (inflateInit(&stream) < 0) {
            FErrorCode = errCompression;
            FContinue = false;
          } else {
            stream.next_in = input;
            stream.avail_in = n;
            stream.next_out = output;
            stream.avail_out = sizeof output;
            if (inflate(&stream, Z_NO_FLUSH) < 0) {
              FErrorCode = errCompression;
              FContinue = false;
            }
            added = stream.total_out;
            inflateEnd(&stream);
          }
          data = output;
        } else {
          added = n;
        }
        if (!WriteAll(*Target, data, added)) {
          // A full disk fails the entry; the file keeps what was written.
          FErrorCode = errReadFile;
          FContinue = false;
        }
      } else {
        Source.Seek(Source.Position() + n);
      }
    }
    Services().ProcessMessages();
    if (Target != nullptr) {
      FDoneSize = static_cast<std::int32_t>(static_cast<std::uint32_t>(FDoneSize) + static_cast<std::uint32_t>(added));
      if (OnProgress) OnProgress(this, FCurrentFile, Percentage(), FContinue);
    }
    if (size == 0) break;
  }
}

}  // namespace setup
