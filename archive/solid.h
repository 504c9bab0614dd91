// Solid volumes: one volume's whole record sequence (header, entries with
// their chunks, end marker) compressed as one LZMA2 stream, so that all its
// files share one dictionary.
//
// A solid volume is:
//
//   magic    4 bytes  'P' 'A' 'K' 0xD3: read as a title length, a negative
//                     number, which every plain reader refuses
//   version  uint32   1
//   decoded  uint64   the bytes of the record sequence the stream holds
//   crc      uint32   CRC32 of the 16 bytes before it
//   segments          until their decoded sizes add up to `decoded`
//
// and each segment is
//
//   packed   uint32   bytes of stream that follow, 1 or more
//   size     uint32   bytes they decode to, 1 to kSolidSegment
//   crc      uint32   CRC32 of those decoded bytes
//   stream            the next `packed` bytes of one .xz stream
//
// (numbers little-endian). The segments' streams, one after the other, are
// one .xz stream (LZMA2, CRC32 check) flushed at every segment's end, so
// that each segment decodes from its own bytes and what came before; the
// last one ends the .xz stream, and nothing follows it. The reader hands
// out a segment's bytes only once its CRC32 matched: the engine never sees
// a byte the archive did not hold. The dictionary is at most
// kSolidDictionaryLimit; a stream that asks for more is refused before
// anything is allocated for it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/host_fs.h"

namespace archive {

constexpr unsigned char kSolidMagic[4] = {'P', 'A', 'K', 0xD3};
constexpr std::uint32_t kSolidVersion = 1;
constexpr std::size_t kSolidHeaderSize = 20;
constexpr std::size_t kSolidSegmentHeaderSize = 12;
// The most one segment decodes to: one of the reader's buffers.
constexpr std::uint32_t kSolidSegment = 1u << 20;
// The largest dictionary a solid stream may need: the decoder's memory is
// this and about 100 KiB more, whatever the archive says.
constexpr std::uint32_t kSolidDictionaryLimit = 64u << 20;
// A record sequence longer than this is decoded a segment or two ahead on
// a second thread: up to four segments in memory then.
constexpr std::uint64_t kSolidPrefetchFrom = 4 * std::uint64_t{kSolidSegment};
// The reader's memory limit for liblzma: the dictionary and its own state.
constexpr std::uint64_t kSolidMemoryLimit = kSolidDictionaryLimit + (1u << 20);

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
// decoded bytes, then the segments of its stream. Feed every byte of the
// record sequence through Put, then Finish. The same bytes and preset
// always give the same volume. Throws host::IoError when out fails, and
// host::Error when more or fewer bytes than decoded were put.
class SolidEncoder {
 public:
  // preset: liblzma's 0 to 9 (from 4 on with a match finder depth of 4);
  // the dictionary is the preset's, but at most the record sequence's size
  // rounded up to a power of two (at least 4 KiB) and at most
  // kSolidDictionaryLimit.
  SolidEncoder(host::FileStream& out, std::uint64_t decoded, int preset = 9);
  ~SolidEncoder();
  SolidEncoder(const SolidEncoder&) = delete;
  SolidEncoder& operator=(const SolidEncoder&) = delete;

  void Put(const unsigned char* data, std::size_t size);
  void Finish();

 private:
  struct Stream;
  void EndSegment(bool last);
  host::FileStream& FOut;
  std::uint64_t FDecoded;
  std::uint64_t FTaken = 0;
  std::vector<unsigned char> FSegment;
  std::vector<unsigned char> FPacked;
  std::unique_ptr<Stream> FStream;
};

}  // namespace archive
