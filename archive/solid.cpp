#include "archive/solid.h"

#define ZSTD_STATIC_LINKING_ONLY  // ZSTD_getFrameHeader
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <exception>

#include "archive/format.h"
#include "archive/volumes.h"
#include "platform/concat.h"
#include "platform/error.h"
#include "platform/threads.h"

namespace archive {

namespace {

std::uint32_t GetUint32(const unsigned char* in) { return static_cast<std::uint32_t>(GetInt32(in)); }

std::uint64_t GetUint64(const unsigned char* in) {
  return static_cast<std::uint64_t>(GetUint32(in)) | static_cast<std::uint64_t>(GetUint32(in + 4)) << 32;
}

std::uint32_t Crc32(const unsigned char* data, std::size_t size) { return archive::Crc32(0, data, size); }

std::string WindowTooLarge() {
  return host::Concat({"its window is larger than ", host::Decimal(kSolidWindowLimit >> 20),
                       " MiB, the most this program decodes"});
}
const char kNeedsDictionary[] = "it needs a dictionary";
const char kNoMemory[] = "there is not enough memory to decode it";

// zstd's error (a result for which ZSTD_isError is true) as a clause of a
// fault.
std::string ZstdProblem(std::size_t code) {
  switch (ZSTD_getErrorCode(code)) {
    case ZSTD_error_frameParameter_windowTooLarge: return WindowTooLarge();
    case ZSTD_error_prefix_unknown: return "it is no zstd frame";
    case ZSTD_error_checksum_wrong: return "its checksum does not match";
    case ZSTD_error_dictionary_wrong: return kNeedsDictionary;
    case ZSTD_error_memory_allocation: return kNoMemory;
    default: return std::string("zstd cannot decode it: ") + ZSTD_getErrorName(code);
  }
}

struct FreeDecoder {
  void operator()(ZSTD_DCtx* decoder) const { ZSTD_freeDCtx(decoder); }
};

// The segments of a solid volume's stream, decoded one after the other.
class SegmentDecoder {
 public:
  SegmentDecoder(std::unique_ptr<host::FileStream> volume, std::uint64_t decoded)
      : FVolume(std::move(volume)), FDecoded(decoded), FZstd(ZSTD_createDCtx()) {
    if (FZstd == nullptr) throw SolidFault(host::Concat({Where(), ": cannot start the decoder: ", kNoMemory}));
    // A frame that asks for more is refused before its window is allocated.
    const std::size_t code = ZSTD_DCtx_setParameter(FZstd.get(), ZSTD_d_windowLogMax, kSolidWindowLog);
    if (ZSTD_isError(code))
      throw SolidFault(host::Concat({Where(), ": cannot start the decoder: ", ZstdProblem(code)}));
  }
  SegmentDecoder(const SegmentDecoder&) = delete;
  SegmentDecoder& operator=(const SegmentDecoder&) = delete;

  const std::string& Path() const { return FVolume->Path(); }

  // Decodes the next segment into out, once its CRC32 matched; false at
  // the end of the record sequence (where the volume must end too).
  // Throws SolidFault for a damaged stream.
  bool Next(std::vector<unsigned char>& out) {
    out.clear();
    FSegmentAt = FPackedAt;
    if (FSegmentStart >= FDecoded) return false;
    unsigned char head[kSolidSegmentHeaderSize];
    ReadVolume(head, sizeof head, "a segment's header");
    const std::uint32_t packed = GetUint32(head), size = GetUint32(head + 4), crc = GetUint32(head + 8);
    if (packed == 0 || size == 0 || size > kSolidSegment || size > FDecoded - FSegmentStart)
      Damaged(host::Concat({"a segment of ", host::Decimal(packed), " bytes that decode to ", host::Decimal(size),
                            size > kSolidSegment ? ", more than a segment holds"
                            : size == 0          ? ""
                                                 : ", past the header's size"}));
    const bool last = FSegmentStart + size == FDecoded;
    // One byte of room more than the segment says: a stream that decodes
    // to more is caught, not cut.
    out.resize(static_cast<std::size_t>(size) + 1);
    ZSTD_outBuffer to{out.data(), out.size(), 0};
    std::uint32_t left = packed;
    bool ended = false;
    while (left > 0) {
      const std::size_t n = std::min<std::size_t>(left, FInput.size());
      ReadVolume(FInput.data(), n, "a segment's stream");
      left -= static_cast<std::uint32_t>(n);
      if (FSegmentStart == 0 && left + n == packed) CheckFrame(n);
      ZSTD_inBuffer from{FInput.data(), n, 0};
      while (from.pos < from.size) {
        // Whatever follows the frame's checksum would begin another frame.
        if (ended)
          Damaged(last ? "bytes follow the end of the frame in its last segment"
                       : "the stream ends before its last segment");
        const std::size_t taken = from.pos, given = to.pos;
        const std::size_t code = ZSTD_decompressStream(FZstd.get(), &to, &from);
        if (ZSTD_isError(code)) Damaged(ZstdProblem(code));
        if (from.pos == taken && to.pos == given) Damaged("zstd takes none of its bytes");
        if (to.pos > size)
          Damaged(host::Concat({"a segment that should decode to ", host::Decimal(size), " bytes gives more"}));
        ended = code == 0;
      }
    }
    if (to.pos != size)
      Damaged(host::Concat(
          {"a segment that should decode to ", host::Decimal(size), " bytes gives ", host::Decimal(to.pos)}));
    out.resize(size);
    if (Crc32(out.data(), size) != crc) Damaged("a segment's CRC32 does not match");
    if (last != ended)
      Damaged(last ? "the stream does not end with its last segment" : "the stream ends before its last segment");
    if (last) {
      unsigned char probe;
      if (FVolume->Read(&probe, 1) != 0) Damaged("bytes follow the end of the stream");
    }
    FPackedAt += static_cast<std::int64_t>(kSolidSegmentHeaderSize + packed);
    FSegmentStart += size;
    return true;
  }

 private:
  std::string Where() const {
    return host::Concat({Path(), " (solid archive; its stream at byte ", host::Decimal(FSegmentAt),
                         ", decoded offset ", host::Decimal(FSegmentStart), ")"});
  }
  [[noreturn]] void Damaged(const std::string& what) const {
    throw SolidFault(host::Concat({"Read error in ", Where(), ": the compressed stream is damaged: ", what}));
  }

  // The frame's header, at the start of the first size bytes of FInput, as
  // this program's writer makes it: a zstd frame with a checksum, its
  // window at most kSolidWindowLimit, no dictionary.
  void CheckFrame(std::size_t size) {
    ZSTD_frameHeader frame;
    const std::size_t code = ZSTD_getFrameHeader(&frame, FInput.data(), size);
    if (ZSTD_isError(code)) Damaged(ZstdProblem(code));
    if (code != 0) Damaged("its first segment is shorter than the frame's header");
    if (frame.frameType != ZSTD_frame) Damaged("it begins with a skippable frame, not a zstd frame");
    if (frame.windowSize > kSolidWindowLimit) Damaged(WindowTooLarge());
    if (!frame.checksumFlag) Damaged("its frame carries no checksum");
    if (frame.dictID != 0) Damaged(kNeedsDictionary);
  }

  void ReadVolume(unsigned char* out, std::size_t size, const char* what) {
    std::size_t got = 0;
    while (got < size) {
      std::size_t n = FVolume->Read(out + got, size - got);
      if (n == 0) Damaged(std::string("the volume ends inside ") + what);
      got += n;
    }
  }

  std::unique_ptr<host::FileStream> FVolume;
  std::uint64_t FDecoded;
  std::unique_ptr<ZSTD_DCtx, FreeDecoder> FZstd;
  std::vector<unsigned char> FInput = std::vector<unsigned char>(1 << 16);
  // Where the segment being decoded begins: in the volume, and in the
  // record sequence; and where the next one begins in the volume.
  std::int64_t FSegmentAt = kSolidHeaderSize, FPackedAt = kSolidHeaderSize;
  std::uint64_t FSegmentStart = 0;
};

// Decodes the segments of a SegmentDecoder on a thread of its own, up to
// two ahead of the one being read, so that decoding and what the reader
// does with the bytes (writing files) overlap. Hands them out in order,
// then the decoder's fault, if any, where it happened.
class SegmentPrefetch {
 public:
  explicit SegmentPrefetch(SegmentDecoder& decoder) : FDecoder(decoder), FWorker([this] { Work(); }) {}
  ~SegmentPrefetch() {
    {
      std::lock_guard<host::Mutex> lock(FMutex);
      FStop = true;
    }
    FChanged.notify_all();
    FWorker.join();
  }
  SegmentPrefetch(const SegmentPrefetch&) = delete;
  SegmentPrefetch& operator=(const SegmentPrefetch&) = delete;

  // As SegmentDecoder::Next; out's old buffer is kept for a later segment.
  bool Next(std::vector<unsigned char>& out) {
    {
      std::unique_lock<host::Mutex> lock(FMutex);
      FChanged.wait(lock, [&] { return !FReady.empty() || FEnded || FFault; });
      if (FReady.empty()) {
        if (FFault) std::rethrow_exception(FFault);
        out.clear();
        return false;
      }
      FSpare.push_back(std::move(out));
      out = std::move(FReady.front());
      FReady.pop_front();
    }
    FChanged.notify_all();
    return true;
  }

 private:
  void Work() {
    for (;;) {
      std::vector<unsigned char> segment;
      {
        std::unique_lock<host::Mutex> lock(FMutex);
        FChanged.wait(lock, [&] { return FStop || FReady.size() < 2; });
        if (FStop) return;
        if (!FSpare.empty()) {
          segment = std::move(FSpare.back());
          FSpare.pop_back();
        }
      }
      bool more = false;
      std::exception_ptr fault;
      try {
        more = FDecoder.Next(segment);
      } catch (...) {
        fault = std::current_exception();
      }
      {
        std::lock_guard<host::Mutex> lock(FMutex);
        if (fault)
          FFault = fault;
        else if (more)
          FReady.push_back(std::move(segment));
        else
          FEnded = true;
      }
      FChanged.notify_all();
      if (fault || !more) return;
    }
  }

  SegmentDecoder& FDecoder;
  host::Mutex FMutex;
  host::Condition FChanged;
  std::deque<std::vector<unsigned char>> FReady;
  std::vector<std::vector<unsigned char>> FSpare;
  bool FStop = false, FEnded = false;
  std::exception_ptr FFault;
  host::Thread FWorker;  // last: it starts once everything above is there
};

// The decoded record sequence of a solid volume, a segment at a time;
// decoded ahead on a second thread when it holds more than a few
// segments.
class SolidStream final : public host::FileStream {
 public:
  SolidStream(std::unique_ptr<host::FileStream> volume, std::uint64_t decoded)
      : FileStream(volume->Path()), FDecoder(std::move(volume), decoded), FDecoded(decoded) {
    if (decoded > kSolidPrefetchFrom) FPrefetch = std::make_unique<SegmentPrefetch>(FDecoder);
  }
  // The prefetch goes first: its thread uses the decoder.
  ~SolidStream() override { FPrefetch.reset(); }

  std::size_t Read(void* buffer, std::size_t count) override {
    auto* out = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
      if (FAt == FSegment.size() && !NextSegment()) break;
      std::size_t n = std::min(count - done, FSegment.size() - FAt);
      std::memcpy(out + done, FSegment.data() + FAt, n);
      FAt += n;
      FPosition += n;
      done += n;
    }
    return done;
  }
  std::size_t Write(const void*, std::size_t) override { return 0; }
  std::int64_t Position() override { return static_cast<std::int64_t>(FPosition); }
  // Forward only: passing over data decodes it.
  void Seek(std::int64_t position) override {
    if (position < Position())
      throw SolidFault(host::Concat({"Cannot seek back in ", Path(), ", a solid archive, from decoded offset ",
                                     host::Decimal(Position()), " to ", host::Decimal(position)}));
    while (Position() < position) {
      if (FAt == FSegment.size() && !NextSegment()) {
        // Past the end, as a file's seek goes: reads there find nothing.
        FPosition = static_cast<std::uint64_t>(position);
        return;
      }
      std::size_t n = static_cast<std::size_t>(
          std::min<std::uint64_t>(static_cast<std::uint64_t>(position) - FPosition, FSegment.size() - FAt));
      FAt += n;
      FPosition += n;
    }
  }
  std::int64_t Size() override { return static_cast<std::int64_t>(FDecoded); }
  bool SetModified(const host::LocalTime&) override { return false; }

 private:
  bool NextSegment() {
    FAt = 0;
    if (FPosition >= FDecoded) {
      FSegment.clear();
      return false;
    }
    return FPrefetch ? FPrefetch->Next(FSegment) : FDecoder.Next(FSegment);
  }

  SegmentDecoder FDecoder;
  std::uint64_t FDecoded;
  std::unique_ptr<SegmentPrefetch> FPrefetch;
  std::vector<unsigned char> FSegment;
  std::size_t FAt = 0;
  std::uint64_t FPosition = 0;
};

}  // namespace

bool IsSolidMagic(const unsigned char* bytes) { return std::memcmp(bytes, kSolidMagic, sizeof kSolidMagic) == 0; }

std::unique_ptr<host::FileStream> OpenVolume(host::FileSystem& fs, const std::string& path) {
  return OpenVolume(fs.Open(path, host::OpenMode::Read));
}

std::unique_ptr<host::FileStream> OpenVolume(std::unique_ptr<host::FileStream> volume) {
  unsigned char header[kSolidHeaderSize];
  std::size_t got = 0;
  while (got < 4) {
    std::size_t n = volume->Read(header + got, 4 - got);
    if (n == 0) break;
    got += n;
  }
  if (got < 4 || !IsSolidMagic(header)) {
    volume->Seek(0);
    return volume;
  }
  const std::string path = volume->Path();
  while (got < kSolidHeaderSize) {
    std::size_t n = volume->Read(header + got, kSolidHeaderSize - got);
    if (n == 0) throw SolidFault(path + ": a solid archive whose header is cut short");
    got += n;
  }
  if (Crc32(header, 16) != GetUint32(header + 16))
    throw SolidFault(path + ": a solid archive whose header is damaged (its CRC32 does not match)");
  const std::uint32_t version = GetUint32(header + 4);
  if (version != kSolidVersion)
    throw SolidFault(host::Concat({path, ": a solid archive of format version ", host::Decimal(version),
                                   "; this program reads version ", host::Decimal(kSolidVersion)}));
  return std::make_unique<SolidStream>(std::move(volume), GetUint64(header + 8));
}

}  // namespace archive
