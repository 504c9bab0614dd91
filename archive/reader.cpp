/*
 * Walks a volume chain from front to back, checking its structure and, if asked, inflating its
 * data, and collects what it finds in a ScanResult. ScanArchive makes one Scanner per call; its
 * Walk reads the header and then the records, Chunk reads an entry's blocks, and a switch record
 * closes the current volume, opens the next and goes on with the same entry. Reads of the
 * structure go through Read, which checks them against the volume's size and advances FOffset, the
 * offset that faults report. The first fault ends the walk by exception, so no partial result is
 * returned.
 */
#include "archive/reader.h"

#include <zlib.h>

#include <cstring>
#include <memory>

#include "archive/format.h"
#include "archive/paths.h"
#include "archive/solid.h"
#include "archive/volumes.h"
#include "platform/codepage.h"
#include "platform/concat.h"
#include "platform/error.h"

namespace archive {

// The text passed on says only what is wrong; where it is must be asked from Volume() and
// Offset().
ArchiveFault::ArchiveFault(const std::string& what, std::string volume, std::int64_t offset)
    : host::Error(what), FVolume(std::move(volume)), FOffset(offset) {}

NotAnArchive::NotAnArchive(std::string volume) : ArchiveFault("not a Setup archive", std::move(volume), 0) {}

bool ScannedEntry::IsFileList() const { return name == kFileList; }

std::size_t ScanResult::FileCount() const {
  std::size_t files = 0;
  for (const ScannedEntry& entry : entries)
    if (!entry.IsFileList()) ++files;
  return files;
}

std::int64_t ScanResult::FileBytes() const {
  std::int64_t bytes = 0;
  for (const ScannedEntry& entry : entries)
    if (!entry.IsFileList()) bytes += entry.size;
  return bytes;
}

namespace {

// Good for a single Run, since Walk moves FResult out. It keeps references to the file system and
// the options, so both must outlive it.
class Scanner {
 public:
  Scanner(host::FileSystem& fs, const ScanOptions& options) : FFs(fs), FOptions(options), FChain(fs) {}

  ScanResult Run(const std::string& first) {
    FName = first;
    // Outside the try: a first volume that cannot be opened keeps its own fault and is not called
    // "not an archive". Past this line FFile is open and volumes has a front().
    Open(first);
    try {
      return Walk();
    } catch (const ArchiveFault&) {
      // A solid volume says what it is by its magic; its stream holds no
      // chunk signature to look for.
      if (!FPastHeader && !FFirstSolid && !HoldsChunkSignature()) throw NotAnArchive(FResult.volumes.front());
      throw;
    }
  }

 private:
  ScanResult Walk() {
    std::int32_t title_length = Int("title length");
    if (title_length < 0) Fault("negative title length");
    // Checked before Text allocates, so a damaged length cannot ask for more memory than the
    // volume has bytes.
    if (title_length > FSize - FOffset) Fault("title longer than the volume");
    FResult.title = Text(static_cast<std::size_t>(title_length), "title");
    FResult.total_size = Int("total size");
    FResult.second_value = Int("second value");
    FPastHeader = true;

    for (;;) {
      std::int64_t at = FOffset;
      std::int32_t length = Int("name length");
      if (length == 0) break;
      // Nothing but the four length bytes was consumed, so the next four are tried as a length.
      if (length < 0) continue;
      if (length > FSize - FOffset) Fault("name longer than the volume", at);
      std::string name = Text(static_cast<std::size_t>(length), "name");
      // Tested on the raw bytes before they are decoded, and before the first_entry_only stop, so
      // that a first entry that goes on in the next volume is read to its end.
      if (std::optional<VolumeSwitch> next = ParseVolumeSwitch(name)) {
        if (FResult.entries.empty()) Fault("volume switch before any entry", at);
        SwitchVolume(*next, at);
        continue;
      }
      if (FOptions.first_entry_only && !FResult.entries.empty()) return std::move(FResult);
      std::optional<std::string> decoded = host::CodePageDecode(FOptions.code_page, name);
      if (!decoded)
        Fault(host::Concat(
                  {"the name ", Printable(name), " is not text in code page ", host::Decimal(FOptions.code_page)}),
              at);
      ScannedEntry entry;
      entry.name = *decoded;
      entry.stamp = Int("stamp");
      // Open has already added the current volume to the list, so its count is this volume's
      // number, from 1.
      entry.first_volume = entry.last_volume = Number();
      FResult.entries.push_back(entry);
      Chunk();
    }

    const std::int64_t written = FResult.FileBytes();
    // Without inflating, entry sizes hold the packed length of compressed blocks, and with
    // first_entry_only entries are left out, so the sum can be compared in neither case. The fault
    // points at the total size field, after the title length and the title: a 5-byte title gives
    // offset 9.
    if (FOptions.inflate && !FOptions.first_entry_only && written != FResult.total_size)
      throw ArchiveFault(host::Concat({"header total size ", host::Decimal(FResult.total_size), " differs from the ",
                                       host::Decimal(written), " bytes the entries hold"}),
                         FResult.volumes.front(), 4 + static_cast<std::int64_t>(FResult.title.size()));
    return std::move(FResult);
  }

  // Whether the volume at path begins with a solid archive's magic.
  bool StartsSolid(const std::string& path) {
    try {
      std::unique_ptr<host::FileStream> raw = FFs.Open(path, host::OpenMode::Read);
      unsigned char magic[4];
      return raw->Read(magic, sizeof magic) == sizeof magic && IsSolidMagic(magic);
    } catch (const std::exception&) {
      // A failure here is not reported, because OpenVolume opens the same path next and reports
      // its own.
      return false;
    }
  }

  // Whether the first volume, still open, holds the four bytes of a chunk
  // signature anywhere. A volume that cannot be read again counts as
  // holding one: the fault found first is then the one to report.
  bool HoldsChunkSignature() {
    try {
      FFile->Seek(0);
      std::size_t kept = 0;  // bytes carried over from the last read
      for (;;) {
        std::size_t got = FFile->Read(FIn + kept, kBlockSize - kept);
        if (got == 0) return false;
        std::size_t size = kept + got;
        for (std::size_t at = 0; at + 4 <= size; ++at)
          if (std::memcmp(FIn + at, kChunkSignature, 4) == 0) return true;
        // The last three bytes are carried over, so a signature cut by two reads is found: "EC" at
        // the end of one read and "2\0" at the start of the next meet in FIn. Three bytes cannot
        // hold a whole signature, so none is tested twice.
        kept = size < 3 ? size : 3;
        std::memmove(FIn, FIn + size - kept, kept);
      }
    } catch (const std::exception&) {
      return true;
    }
  }

  int Number() const { return static_cast<int>(FResult.volumes.size()); }

  void Open(const std::string& path) {
    FFile.reset();
    try {
      FChain.Enter(path);
      // The magic is looked at in the raw file, before OpenVolume, which hands out a solid
      // volume's decoded bytes instead. FSize and FOffset then count decoded bytes too.
      if (FResult.volumes.empty()) FFirstSolid = StartsSolid(path);
      FFile = OpenVolume(FFs, path);
      FSize = FFile->Size();
    } catch (const host::Error& error) {
      // Thrown directly, not by Fault: this volume is not in the list yet, and Fault would name
      // the one before it, or find none.
      throw ArchiveFault(error.what(), FFs.NativePath(path), 0);
    }
    FResult.volumes.push_back(FFs.NativePath(path));
    FOffset = 0;
  }

  [[noreturn]] void Fault(const std::string& what) { Fault(what, FOffset); }
  [[noreturn]] void Fault(const std::string& what, std::int64_t at) {
    throw ArchiveFault(what, FResult.volumes.back(), at);
  }

  void Read(void* out, std::size_t size, const char* what) {
    // Subtracting from FSize avoids the overflow that adding size to FOffset could bring.
    if (static_cast<std::int64_t>(size) > FSize - FOffset) Fault(host::Concat({"volume ends inside the ", what}));
    try {
      FFile->ReadExactly(out, size);
    } catch (const host::IoError& error) {
      Fault(error.what());
    }
    // Moved only after a full read, so a failed one is reported at the offset where it began.
    FOffset += static_cast<std::int64_t>(size);
  }

  std::int32_t Int(const char* what) {
    unsigned char bytes[4];
    Read(bytes, 4, what);
    return GetInt32(bytes);
  }

  std::string Text(std::size_t size, const char* what) {
    std::string text(size, '\0');
    Read(text.data(), size, what);
    return text;
  }

  void SwitchVolume(const VolumeSwitch& next, std::int64_t at) {
    // Must come before Open, while volumes.back() is still the volume that holds the switch
    // record.
    if (!next.IsNumbered()) Fault("volume switch without a three-digit volume number", at);
    FName = NextVolumePath(FName, next.digits);
    Open(FName);
    FResult.entries.back().last_volume = Number();
    // The new volume has no header of its own: it starts with a chunk that continues the last
    // entry.
    Chunk();
  }

  void Chunk() {
    std::int64_t at = FOffset;
    unsigned char signature[4];
    Read(signature, 4, "chunk signature");
    if (!IsChunkSignature(signature)) Fault("bad chunk signature", at);
    ScannedEntry& entry = FResult.entries.back();
    for (;;) {
      at = FOffset;
      std::int32_t size = Int("block size");
      if (size == 0) return;
      // Widened before the sign is changed, since -2147483648 has no positive int32. A size of -5
      // means 5 stored bytes, 5 means 5 compressed ones.
      std::int64_t n = size < 0 ? -static_cast<std::int64_t>(size) : size;
      // FIn holds kBlockSize bytes, so this test must precede the read into it.
      if (n > static_cast<std::int64_t>(kBlockSize))
        Fault(host::Concat({"block of ", host::Decimal(n), " bytes, more than 16384"}), at);
      Read(FIn, static_cast<std::size_t>(n), "block");
      if (size < 0) {
        Deliver(entry, FIn, static_cast<std::size_t>(n));
      } else if (FOptions.inflate) {
        Deliver(entry, FOut, Inflate(static_cast<std::size_t>(n), at));
      } else {
        // The data callback is not called for a compressed block that stays packed.
        entry.size += n;
      }
    }
  }

  void Deliver(ScannedEntry& entry, const unsigned char* data, std::size_t size) {
    entry.size += static_cast<std::int64_t>(size);
    // The entry's size already includes this block when the callback sees it. The data lies in FIn
    // or FOut, which the next block overwrites, so a callback that needs it longer must copy it.
    if (FOptions.data) FOptions.data(entry, data, size);
  }

  std::size_t Inflate(std::size_t size, std::int64_t at) {
    InflatedBlock block = InflateBlock(FIn, size, FOut);
    if (!block.complete) {
      if (block.code == Z_DATA_ERROR) Fault("compressed block is damaged (bad data or checksum)", at);
      if (block.code == Z_NEED_DICT) Fault("compressed block asks for a preset dictionary", at);
      // Only a stream that did not complete gets here, so one that ends at exactly 16384 bytes is
      // accepted. The order matters: a full output buffer is told apart before the general
      // "incomplete" at the end, which also takes Z_BUF_ERROR.
      if (block.produced == kBlockSize) Fault("compressed block inflates to more than 16384 bytes", at);
      if (block.code < 0 && block.code != Z_BUF_ERROR)
        Fault(host::Concat({"cannot inflate a compressed block (zlib ", host::Decimal(block.code), ")"}), at);
      Fault("compressed block is incomplete", at);
    }
    if (block.trailing) Fault("compressed block has bytes after its stream", at);
    return block.produced;
  }

  host::FileSystem& FFs;
  const ScanOptions& FOptions;
  VolumeChain FChain;
  std::unique_ptr<host::FileStream> FFile;
  std::string FName;
  std::int64_t FSize = 0, FOffset = 0;
  bool FPastHeader = false;  // the first volume's header read, and made sense
  bool FFirstSolid = false;  // the first volume is a solid one
  ScanResult FResult;
  unsigned char FIn[kBlockSize];
  unsigned char FOut[kBlockSize];
};

}  // namespace

ScanResult ScanArchive(host::FileSystem& fs, const std::string& first_volume, const ScanOptions& options) {
  // On the heap, as the two block buffers make a Scanner larger than 32 KiB.
  auto scanner = std::make_unique<Scanner>(fs, options);
  return scanner->Run(first_volume);
}

}  // namespace archive
