// Solid volumes: one volume's whole record sequence (header, entries with
// their chunks, end marker) compressed as one zstd frame, so that all its
// files share one window.
//
// A solid volume is:
//
//   magic    4 bytes  'P' 'A' 'K' 0xD3: read as a title length, a negative
//                     number, which every plain reader refuses
//   version  uint32   2
//   decoded  uint64   the bytes of the record sequence the stream holds
//   crc      uint32   CRC32 of the 16 bytes before it
//   segments          until their decoded sizes add up to `decoded`
//
// and each segment is
//
//   packed   uint32   bytes of stream that follow, 1 or more
//   size     uint32   bytes they decode to, 1 to kSolidSegment
//   crc      uint32   CRC32 of those decoded bytes
//   stream            the next `packed` bytes of one zstd frame
//
// (numbers little-endian). The segments' streams, one after the other, are
// exactly one zstd frame with its checksum, a window of at most
// kSolidWindowLimit and no dictionary; nothing follows it. The frame is cut
// between its blocks: the first segment begins with the frame's header, the
// last one ends with its checksum, and each decodes from its own bytes and
// what came before. The reader hands out a segment's bytes only once they
// add up to its size and its CRC32 matched: the engine never sees a byte
// the archive did not hold. A frame that asks for a larger window is
// refused before anything is allocated for it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/host_fs.h"

namespace archive {

constexpr unsigned char kSolidMagic[4] = {'P', 'A', 'K', 0xD3};
// Version 1 held an .xz stream; no reader of it was ever released.
constexpr std::uint32_t kSolidVersion = 2;
constexpr std::size_t kSolidHeaderSize = 20;
constexpr std::size_t kSolidSegmentHeaderSize = 12;
// The most one segment decodes to: one of the reader's buffers.
constexpr std::uint32_t kSolidSegment = 1u << 20;
// The largest window a solid stream may need: the decoder's memory is this
// and about 480 KiB more (zstd's buffers), whatever the archive says.
constexpr int kSolidWindowLog = 26;
constexpr std::uint32_t kSolidWindowLimit = 1u << kSolidWindowLog;
// The compression level of `pak create --solid` (zstd's 1 to 22).
constexpr int kSolidLevel = 19;
// The most worker threads it compresses on: each takes about 160 MiB more
// at that level, and the bytes are the same for any number, so more would
// only risk a 32-bit pak.exe's address space on a machine of many cores.
constexpr int kSolidMaxWorkers = 4;
// A record sequence longer than this is decoded a segment or two ahead on
// a second thread: up to four segments in memory then.
constexpr std::uint64_t kSolidPrefetchFrom = 4 * std::uint64_t{kSolidSegment};

// A solid volume this program cannot read (a damaged header, another
// version) or a damaged stream in one; the text names the volume and where.
class SolidFault : public host::IoError {
 public:
  using host::IoError::IoError;
};

// True when the first four bytes of a volume are a solid volume's.
bool IsSolidMagic(const unsigned char* bytes);

// Opens the volume at path for reading (host::OpenMode::Read): a plain
// volume as it is; a solid one as a forward-only stream of its decoded
// record sequence, so that the engine and the reader walk both alike.
// Positions and sizes of the decoded stream are offsets in the record
// sequence, and its faults (host::IoError) say so. Throws host::IoError
// when the volume cannot be opened, or is solid with a damaged header or a
// version this program does not read.
std::unique_ptr<host::FileStream> OpenVolume(host::FileSystem& fs, const std::string& path);

// The same over a volume already open at its first byte.
std::unique_ptr<host::FileStream> OpenVolume(std::unique_ptr<host::FileStream> volume);

// Writes one solid volume into out: the header for a record sequence of
// decoded bytes, then the segments of its frame. Feed every byte of the
// record sequence through Put, then Finish. The same bytes and level always
// give the same volume, whatever the number of threads and however the
// bytes are cut into Puts. Throws host::IoError when out fails, and
// host::Error when more or fewer bytes than decoded were put or
// zstd fails.
class SolidEncoder {
 public:
  // level: zstd's 1 to 22, with long-distance matching; the window is the
  // record sequence's size rounded up to a power of two (at least 1 KiB),
  // at most kSolidWindowLimit. threads: zstd's worker threads, 1 to
  // kSolidMaxWorkers (a record sequence of 512 KiB or less is compressed on
  // the caller's).
  SolidEncoder(host::FileStream& out, std::uint64_t decoded, int level = kSolidLevel, int threads = 1);
  ~SolidEncoder();
  SolidEncoder(const SolidEncoder&) = delete;
  SolidEncoder& operator=(const SolidEncoder&) = delete;

  void Put(const unsigned char* data, std::size_t size);
  void Finish();

 private:
  struct Zstd;
  void Compress(const unsigned char* data, std::size_t size, bool end);
  void Cut();
  std::size_t Decode(const unsigned char* data, std::size_t size, bool checksum);
  void EndSegment();
  host::FileStream& FOut;
  std::uint64_t FDecoded;
  std::uint64_t FTaken = 0;
  std::unique_ptr<Zstd> FZstd;
  // The compressor's output not yet cut: at most a block and its header.
  std::vector<unsigned char> FPending;
  std::size_t FPendingAt = 0;
  // Where the frame's output stands: its header taken, its last block
  // taken (its checksum comes next), all of it written.
  bool FHeaderTaken = false, FLastBlockTaken = false, FFrameWritten = false;
  // The segment being gathered: its stream, the bytes it decodes to and
  // their CRC32; and the bytes of the last piece of the frame decoded.
  std::vector<unsigned char> FPacked;
  std::uint32_t FSegmentSize = 0, FSegmentCrc = 0;
  std::vector<unsigned char> FBlock;
};

}  // namespace archive
