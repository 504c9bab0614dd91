#define ZSTD_STATIC_LINKING_ONLY  // ZSTD_frameHeaderSize
#include <zstd.h>

#include <algorithm>

#include "archive/format.h"
#include "archive/solid.h"
#include "archive/volumes.h"
#include "platform/concat.h"
#include "platform/error.h"

namespace archive {

namespace {

void PutUint32(std::vector<unsigned char>& out, std::uint32_t value) {
  unsigned char bytes[4];
  PutInt32(bytes, static_cast<std::int32_t>(value));
  out.insert(out.end(), bytes, bytes + 4);
}

// zstd's result, thrown when it is an error.
std::size_t Checked(std::size_t code, const char* what) {
  if (ZSTD_isError(code)) throw host::Error(host::Concat({what, " (zstd: ", ZSTD_getErrorName(code), ")"}));
  return code;
}

// A block's header: the last-block bit, the type, the size field.
constexpr std::size_t kBlockHeaderSize = 3;
constexpr unsigned kRleBlock = 1, kReservedBlock = 3;
constexpr std::size_t kChecksumSize = 4;

}  // namespace

struct SolidEncoder::Zstd {
  struct Free {
    void operator()(ZSTD_CCtx* compressor) const { ZSTD_freeCCtx(compressor); }
    void operator()(ZSTD_DCtx* decoder) const { ZSTD_freeDCtx(decoder); }
  };
  Zstd() : compressor(ZSTD_createCCtx()), decoder(ZSTD_createDCtx()) {
    if (!compressor || !decoder) throw host::Error("Cannot start zstd: not enough memory");
  }
  std::unique_ptr<ZSTD_CCtx, Free> compressor;
  // Decodes the compressor's output again, block by block: it tells each
  // block's decoded size, gives the bytes for the segments' CRC32s, and
  // checks the frame against its own checksum.
  std::unique_ptr<ZSTD_DCtx, Free> decoder;
  std::vector<unsigned char> out = std::vector<unsigned char>(ZSTD_CStreamOutSize());
};

SolidEncoder::SolidEncoder(host::FileStream& out, std::uint64_t decoded, int level, int threads)
    : FOut(out), FDecoded(decoded), FZstd(std::make_unique<Zstd>()) {
  if (level < 1 || level > ZSTD_maxCLevel())
    throw host::Error(
        host::Concat({"A solid archive's level is 1 to ", host::Decimal(ZSTD_maxCLevel()), ", not ", host::Decimal(level)}));
  // A small archive needs no large window, and its reader then no memory
  // for one.
  int window_log = ZSTD_WINDOWLOG_MIN;
  while (window_log < kSolidWindowLog && (std::uint64_t{1} << window_log) < decoded) ++window_log;
  ZSTD_CCtx* cctx = FZstd->compressor.get();
  Checked(ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, level), "Cannot set the compression level");
  Checked(ZSTD_CCtx_setParameter(cctx, ZSTD_c_windowLog, window_log), "Cannot set the window");
  Checked(ZSTD_CCtx_setParameter(cctx, ZSTD_c_enableLongDistanceMatching, 1), "Cannot match over long distances");
  Checked(ZSTD_CCtx_setParameter(cctx, ZSTD_c_checksumFlag, 1), "Cannot give the frame a checksum");
  // The solid header and every segment say how many bytes they hold; the
  // frame need not. Without it the frame's header always names its window.
  Checked(ZSTD_CCtx_setParameter(cctx, ZSTD_c_contentSizeFlag, 0), "Cannot leave out the frame's size");
  Checked(ZSTD_CCtx_setParameter(cctx, ZSTD_c_nbWorkers, std::clamp(threads, 1, kSolidMaxWorkers)),
          "Cannot compress on threads");
  // Known before the first byte, the size alone chooses zstd's parameters
  // (and whether it uses its threads at all), not how the bytes arrive.
  Checked(ZSTD_CCtx_setPledgedSrcSize(cctx, decoded), "Cannot announce the record sequence's size");
  Checked(ZSTD_DCtx_setParameter(FZstd->decoder.get(), ZSTD_d_windowLogMax, kSolidWindowLog),
          "Cannot limit the window");

  std::vector<unsigned char> header(kSolidMagic, kSolidMagic + 4);
  PutUint32(header, kSolidVersion);
  PutUint32(header, static_cast<std::uint32_t>(decoded));
  PutUint32(header, static_cast<std::uint32_t>(decoded >> 32));
  PutUint32(header, Crc32(0, header.data(), header.size()));
  FOut.WriteAll(header.data(), header.size());
  FBlock.resize(ZSTD_BLOCKSIZE_MAX + 1);
}

SolidEncoder::~SolidEncoder() = default;

void SolidEncoder::Put(const unsigned char* data, std::size_t size) {
  if (size > FDecoded - FTaken)
    throw host::Error(
        host::Concat({"The record sequence grew past the ", host::Decimal(FDecoded), " bytes its solid header announces"}));
  FTaken += size;
  if (size > 0) Compress(data, size, false);
}

void SolidEncoder::Finish() {
  if (FTaken != FDecoded)
    throw host::Error(host::Concat({"The record sequence holds ", host::Decimal(FTaken),
                                   " bytes where its solid header announces ", host::Decimal(FDecoded)}));
  // An empty record sequence has no segment, and no frame.
  if (FDecoded == 0 || FFrameWritten) return;
  Compress(nullptr, 0, true);
  if (!FFrameWritten || FPendingAt != FPending.size())
    throw host::Error("zstd's frame did not end where its checksum should");
}

// Hands the bytes to the compressor (ending the frame with them when end
// is true) and cuts whatever it gives back.
void SolidEncoder::Compress(const unsigned char* data, std::size_t size, bool end) {
  ZSTD_inBuffer in{data, size, 0};
  for (;;) {
    ZSTD_outBuffer out{FZstd->out.data(), FZstd->out.size(), 0};
    // Never flushed: a flush would make the workers wait for each other,
    // and the bytes depend on where it came.
    const std::size_t left = Checked(
        ZSTD_compressStream2(FZstd->compressor.get(), &out, &in, end ? ZSTD_e_end : ZSTD_e_continue), "zstd failed");
    FPending.insert(FPending.end(), FZstd->out.data(), FZstd->out.data() + out.pos);
    Cut();
    if (end ? left == 0 : in.pos == in.size) return;
  }
}

// Takes the frame's header, its whole blocks and its checksum from the
// pending output into segments, each of whole blocks and at most
// kSolidSegment decoded bytes; leaves a block that is not all there yet.
void SolidEncoder::Cut() {
  while (!FFrameWritten) {
    const unsigned char* at = FPending.data() + FPendingAt;
    const std::size_t have = FPending.size() - FPendingAt;
    std::size_t size = 0;
    bool last = false;
    if (!FHeaderTaken) {
      if (have < ZSTD_FRAMEHEADERSIZE_PREFIX(ZSTD_f_zstd1)) break;
      size = Checked(ZSTD_frameHeaderSize(at, have), "zstd wrote no frame header");
    } else if (!FLastBlockTaken) {
      if (have < kBlockHeaderSize) break;
      const std::uint32_t header = at[0] | at[1] << 8 | at[2] << 16;
      const unsigned type = header >> 1 & 3;
      if (type == kReservedBlock) throw host::Error("zstd wrote a block of a reserved type");
      size = kBlockHeaderSize + (type == kRleBlock ? 1 : header >> 3);
      last = (header & 1) != 0;
    } else {
      size = kChecksumSize;
    }
    if (have < size) break;
    const bool checksum = FLastBlockTaken;
    const std::size_t decoded = Decode(at, size, checksum);
    if (FSegmentSize + decoded > kSolidSegment) EndSegment();
    FPacked.insert(FPacked.end(), at, at + size);
    FSegmentCrc = Crc32(FSegmentCrc, FBlock.data(), decoded);
    FSegmentSize += static_cast<std::uint32_t>(decoded);
    FPendingAt += size;
    FHeaderTaken = true;
    FLastBlockTaken = FLastBlockTaken || last;
    if (checksum) {
      EndSegment();
      FFrameWritten = true;
    }
  }
  if (FPendingAt > 0) {
    FPending.erase(FPending.begin(), FPending.begin() + static_cast<std::ptrdiff_t>(FPendingAt));
    FPendingAt = 0;
  }
}

// Decodes one piece of the frame (its header, a whole block, or its
// checksum, which ends the frame) into FBlock; the bytes it decodes to.
std::size_t SolidEncoder::Decode(const unsigned char* data, std::size_t size, bool checksum) {
  ZSTD_inBuffer in{data, size, 0};
  // A byte of room more than a block holds: a block that decodes to more
  // is caught, not cut.
  ZSTD_outBuffer out{FBlock.data(), FBlock.size(), 0};
  std::size_t left = 1;
  while (in.pos < in.size && out.pos < out.size) {
    const std::size_t taken = in.pos, given = out.pos;
    left = Checked(ZSTD_decompressStream(FZstd->decoder.get(), &out, &in), "zstd's own frame does not decode");
    if (in.pos == taken && out.pos == given) break;
  }
  if (out.pos == out.size) throw host::Error("a block of zstd's own frame decodes to more than 128 KiB");
  if (in.pos != in.size || (left == 0) != checksum || (checksum && out.pos != 0))
    throw host::Error("zstd's own frame ends elsewhere than at its checksum");
  return out.pos;
}

void SolidEncoder::EndSegment() {
  if (FSegmentSize == 0) throw host::Error("a segment of zstd's frame decodes to nothing");
  std::vector<unsigned char> head;
  PutUint32(head, static_cast<std::uint32_t>(FPacked.size()));
  PutUint32(head, FSegmentSize);
  PutUint32(head, FSegmentCrc);
  FOut.WriteAll(head.data(), head.size());
  FOut.WriteAll(FPacked.data(), FPacked.size());
  FPacked.clear();
  FSegmentSize = 0;
  FSegmentCrc = 0;
}

}  // namespace archive
