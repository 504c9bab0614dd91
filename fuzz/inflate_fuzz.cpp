// libFuzzer target: one block (up to 16384 bytes) inflated by
// archive::InflateBlock, which takes libdeflate's result for a complete,
// valid stream, and by archive::InflateBlockWithZlib; both must give the
// same code, completeness, trailing flag, count and bytes. Any difference
// aborts with both results.
//
// Random bytes seldom form a stream whose checksum matches, and every
// other stream goes to zlib on both sides. So the mutator, most of the
// time, repairs a mutated input into a stream that libdeflate accepts:
// header check bits made valid, and the checksum of what the deflate data
// decodes to written after it. Whether zlib agrees is then the question.
#include <libdeflate.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "archive/format.h"
#include "archive/volumes.h"

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t max_size);

namespace {

using archive::kBlockSize;

struct FreeDecompressor {
  void operator()(libdeflate_decompressor* decompressor) const { libdeflate_free_decompressor(decompressor); }
};

libdeflate_decompressor* Decompressor() {
  static std::unique_ptr<libdeflate_decompressor, FreeDecompressor> decompressor(libdeflate_alloc_decompressor());
  if (!decompressor) std::abort();
  return decompressor.get();
}

std::string Hex(const unsigned char* bytes, std::size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < size; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

std::string Describe(const archive::InflatedBlock& block) {
  return "code " + std::to_string(block.code) + ", complete " + std::to_string(block.complete) + ", trailing " +
         std::to_string(block.trailing) + ", produced " + std::to_string(block.produced);
}

// Gives each kind of outcome its own branch, so that an input reaching a
// new one counts as new coverage: the decoders themselves are not
// instrumented.
volatile int g_outcome_sink;
void Classify(bool fast, const archive::InflatedBlock& block) {
  int bucket = 0;
  for (std::size_t n = block.produced; n != 0; n >>= 1) ++bucket;
  switch ((block.code + 8) * 64 + bucket * 4 + (fast ? 2 : 0) + (block.trailing ? 1 : 0)) {
#define OUTCOME_CASES_BUCKET(code, bucket)                                                             \
  case (code + 8) * 64 + bucket * 4 + 0: g_outcome_sink = (code + 8) * 64 + bucket * 4 + 0; break; \
  case (code + 8) * 64 + bucket * 4 + 1: g_outcome_sink = (code + 8) * 64 + bucket * 4 + 1; break; \
  case (code + 8) * 64 + bucket * 4 + 2: g_outcome_sink = (code + 8) * 64 + bucket * 4 + 2; break; \
  case (code + 8) * 64 + bucket * 4 + 3: g_outcome_sink = (code + 8) * 64 + bucket * 4 + 3; break;
#define OUTCOME_CASES(code)                                                                                \
  OUTCOME_CASES_BUCKET(code, 0) OUTCOME_CASES_BUCKET(code, 1) OUTCOME_CASES_BUCKET(code, 2)               \
  OUTCOME_CASES_BUCKET(code, 3) OUTCOME_CASES_BUCKET(code, 4) OUTCOME_CASES_BUCKET(code, 5)               \
  OUTCOME_CASES_BUCKET(code, 6) OUTCOME_CASES_BUCKET(code, 7) OUTCOME_CASES_BUCKET(code, 8)               \
  OUTCOME_CASES_BUCKET(code, 9) OUTCOME_CASES_BUCKET(code, 10) OUTCOME_CASES_BUCKET(code, 11)             \
  OUTCOME_CASES_BUCKET(code, 12) OUTCOME_CASES_BUCKET(code, 13) OUTCOME_CASES_BUCKET(code, 14)            \
  OUTCOME_CASES_BUCKET(code, 15)
    OUTCOME_CASES(Z_OK)
    OUTCOME_CASES(Z_STREAM_END)
    OUTCOME_CASES(Z_NEED_DICT)
    OUTCOME_CASES(Z_DATA_ERROR)
    OUTCOME_CASES(Z_MEM_ERROR)
    OUTCOME_CASES(Z_BUF_ERROR)
#undef OUTCOME_CASES
#undef OUTCOME_CASES_BUCKET
    default: g_outcome_sink = -1; break;
  }
}

// Makes the zlib header's check bits valid and, when libdeflate decodes
// the deflate data after it within the room, writes that output's Adler-32
// right after the data it used (sometimes keeping what followed, as
// trailing bytes). Returns the new size.
std::size_t Reseal(std::uint8_t* data, std::size_t size, std::size_t max_size, std::minstd_rand& random) {
  if (size < 2) return size;
  if (random() % 4 != 0) {
    data[0] = static_cast<std::uint8_t>((data[0] & 0xF0) | 8);  // method 8, deflate
    data[1] = static_cast<std::uint8_t>(data[1] & ~0x1F);
    data[1] = static_cast<std::uint8_t>(data[1] | (31 - (data[0] * 256 + data[1]) % 31) % 31);
  }
  static unsigned char out[kBlockSize];
  std::size_t used = 0, produced = 0;
  if (libdeflate_deflate_decompress_ex(Decompressor(), data + 2, size - 2, out, kBlockSize, &used, &produced) !=
      LIBDEFLATE_SUCCESS)
    return size;
  std::size_t end = 2 + used + 4;
  if (end > max_size) return size;
  std::uint32_t adler = libdeflate_adler32(1, out, produced);
  std::uint8_t trailer[4] = {static_cast<std::uint8_t>(adler >> 24), static_cast<std::uint8_t>(adler >> 16),
                             static_cast<std::uint8_t>(adler >> 8), static_cast<std::uint8_t>(adler)};
  bool keep_rest = random() % 8 == 0 && size >= end;
  std::memcpy(data + 2 + used, trailer, 4);
  return keep_rest ? size : end;
}

}  // namespace

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t max_size,
                                               unsigned int seed) {
  std::minstd_rand random(seed);
  size = LLVMFuzzerMutate(data, size, max_size);
  if (random() % 4 != 0) size = Reseal(data, size, max_size, random);
  return size;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kBlockSize) return 0;
  // The input in a buffer of its own size, so that reading past it is seen.
  std::unique_ptr<unsigned char[]> in(new unsigned char[size == 0 ? 1 : size]);
  if (size != 0) std::memcpy(in.get(), data, size);
  static unsigned char fast_out[kBlockSize], zlib_out[kBlockSize];
  std::memset(fast_out, 0xA5, kBlockSize);
  std::memset(zlib_out, 0xA5, kBlockSize);

  archive::InflatedBlock fast = archive::InflateBlock(in.get(), size, fast_out);
  archive::InflatedBlock slow = archive::InflateBlockWithZlib(in.get(), size, zlib_out);

  // Whether the fast path had its say, for the outcome's branch.
  static unsigned char scratch[kBlockSize];
  std::size_t used = 0, produced = 0;
  Classify(libdeflate_zlib_decompress_ex(Decompressor(), in.get(), size, scratch, kBlockSize, &used, &produced) ==
               LIBDEFLATE_SUCCESS,
           slow);

  std::string differs;
  if (fast.code != slow.code) differs += " code";
  if (fast.complete != slow.complete) differs += " complete";
  if (fast.trailing != slow.trailing) differs += " trailing";
  if (fast.produced != slow.produced) differs += " produced";
  if (fast.produced <= kBlockSize && slow.produced <= kBlockSize &&
      std::memcmp(fast_out, zlib_out, std::min(fast.produced, slow.produced)) != 0)
    differs += " bytes";
  if (!differs.empty()) {
    std::fprintf(stderr,
                 "inflate_fuzz: InflateBlock and InflateBlockWithZlib differ in:%s\n"
                 "  InflateBlock:         %s\n  InflateBlockWithZlib: %s\n  block (%zu bytes): %s\n",
                 differs.c_str(), Describe(fast).c_str(), Describe(slow).c_str(), size, Hex(in.get(), size).c_str());
    std::abort();
  }
  return 0;
}
