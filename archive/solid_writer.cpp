#include <lzma.h>

#include <algorithm>

#include "archive/format.h"
#include "archive/solid.h"
#include "platform/error.h"

namespace archive {

namespace {

void PutUint32(std::vector<unsigned char>& out, std::uint32_t value) {
  unsigned char bytes[4];
  PutInt32(bytes, static_cast<std::int32_t>(value));
  out.insert(out.end(), bytes, bytes + 4);
}

}  // namespace

struct SolidEncoder::Stream {
  lzma_stream lzma = LZMA_STREAM_INIT;
  ~Stream() { lzma_end(&lzma); }
};

SolidEncoder::SolidEncoder(host::FileStream& out, std::uint64_t decoded, int preset)
    : FOut(out), FDecoded(decoded), FStream(std::make_unique<Stream>()) {
  lzma_options_lzma options;
  if (lzma_lzma_preset(&options, static_cast<std::uint32_t>(preset)))
    throw host::Error("liblzma has no preset " + std::to_string(preset));
  // A small archive needs no large dictionary, and its reader then no
  // memory for one.
  std::uint32_t fits = 4096;
  while (fits < decoded && fits < kSolidDictionaryLimit) fits <<= 1;
  options.dict_size = std::min({options.dict_size, fits, kSolidDictionaryLimit});
  // The match finder searches 4 candidates deep, not preset 9's 48 or so:
  // on program files 1.8 times as fast, for 3 % more bytes.
  if (preset >= 4) options.depth = 4;
  lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_ret code = lzma_stream_encoder(&FStream->lzma, filters, LZMA_CHECK_CRC32);
  if (code != LZMA_OK)
    throw host::Error("Cannot start the LZMA2 encoder (liblzma " + std::to_string(static_cast<int>(code)) +
                             "): " + (code == LZMA_MEM_ERROR ? "not enough memory" : "bad options"));

  std::vector<unsigned char> header(kSolidMagic, kSolidMagic + 4);
  PutUint32(header, kSolidVersion);
  PutUint32(header, static_cast<std::uint32_t>(decoded));
  PutUint32(header, static_cast<std::uint32_t>(decoded >> 32));
  PutUint32(header, lzma_crc32(header.data(), header.size(), 0));
  FOut.WriteAll(header.data(), header.size());
  FSegment.reserve(kSolidSegment);
}

SolidEncoder::~SolidEncoder() = default;

void SolidEncoder::Put(const unsigned char* data, std::size_t size) {
  if (size > FDecoded - FTaken)
    throw host::Error("The record sequence grew past the " + std::to_string(FDecoded) +
                             " bytes its solid header announces");
  while (size > 0) {
    std::size_t n = std::min<std::size_t>(size, kSolidSegment - FSegment.size());
    FSegment.insert(FSegment.end(), data, data + n);
    FTaken += n;
    data += n;
    size -= n;
    // The last segment waits for Finish, which ends the stream with it.
    if (FSegment.size() == kSolidSegment && FTaken < FDecoded) EndSegment(false);
  }
}

void SolidEncoder::Finish() {
  if (FTaken != FDecoded)
    throw host::Error("The record sequence holds " + std::to_string(FTaken) + " bytes where its solid header " +
                             "announces " + std::to_string(FDecoded));
  if (!FSegment.empty()) EndSegment(true);
}

void SolidEncoder::EndSegment(bool last) {
  lzma_stream& lzma = FStream->lzma;
  lzma.next_in = FSegment.data();
  lzma.avail_in = FSegment.size();
  FPacked.clear();
  unsigned char out[1 << 16];
  // Flushed, not ended, between segments: the dictionary goes on, and
  // what the segment holds decodes from the bytes written so far.
  const lzma_action action = last ? LZMA_FINISH : LZMA_SYNC_FLUSH;
  for (;;) {
    lzma.next_out = out;
    lzma.avail_out = sizeof out;
    lzma_ret code = lzma_code(&lzma, action);
    FPacked.insert(FPacked.end(), out, out + (sizeof out - lzma.avail_out));
    if (code == LZMA_STREAM_END) break;
    if (code != LZMA_OK)
      throw host::Error("The LZMA2 encoder failed (liblzma " + std::to_string(static_cast<int>(code)) + ")");
  }
  std::vector<unsigned char> head;
  PutUint32(head, static_cast<std::uint32_t>(FPacked.size()));
  PutUint32(head, static_cast<std::uint32_t>(FSegment.size()));
  PutUint32(head, lzma_crc32(FSegment.data(), FSegment.size(), 0));
  FOut.WriteAll(head.data(), head.size());
  FOut.WriteAll(FPacked.data(), FPacked.size());
  FSegment.clear();
}

}  // namespace archive
