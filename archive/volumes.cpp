#include "archive/volumes.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "archive/format.h"
#include "archive/paths.h"
#include "platform/concat.h"

namespace archive {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

voidpf ZlibAlloc(voidpf, uInt items, uInt size) { return std::malloc(static_cast<std::size_t>(items) * size); }
void ZlibFree(voidpf, voidpf address) { std::free(address); }

struct FreeDecompressor {
  void operator()(libdeflate_decompressor* decompressor) const { libdeflate_free_decompressor(decompressor); }
};

// Reads a deflate stream's bits, least significant first, through a 64-bit
// buffer filled a byte at a time.
class BitReader {
 public:
  BitReader(const unsigned char* in, std::size_t size) : FIn(in), FEnd(in + size) {}

  // The next count (at most 32) bits; false once the input is used up.
  bool Bits(int count, unsigned& value) {
    Fill(count);
    if (FHave < count) return false;
    value = static_cast<unsigned>(FBuffer & ((std::uint64_t{1} << count) - 1));
    Skip(count);
    return true;
  }

  // The next count bits without taking them; bits past the end read as 0.
  unsigned Peek(int count) {
    Fill(count);
    return static_cast<unsigned>(FBuffer & ((std::uint64_t{1} << count) - 1));
  }

  // Takes count bits that Peek() looked at; false if there are not as many.
  bool Take(int count) {
    if (FHave < count) return false;
    Skip(count);
    return true;
  }

 private:
  void Fill(int count) {
    while (FHave < count && FIn < FEnd) {
      FBuffer |= static_cast<std::uint64_t>(*FIn++) << FHave;
      FHave += 8;
    }
  }
  void Skip(int count) {
    FBuffer >>= count;
    FHave -= count;
  }

  const unsigned char* FIn;
  const unsigned char* FEnd;
  std::uint64_t FBuffer = 0;
  int FHave = 0;
};

// True when canonical code lengths make a complete code: every bit sequence
// leads to a symbol, no code left over and none over-subscribed.
bool IsCompleteCode(const unsigned char* lengths, int symbols) {
  int count[16] = {};
  for (int i = 0; i < symbols; ++i) ++count[lengths[i]];
  int left = 1;
  for (int length = 1; length <= 15; ++length) {
    left = left * 2 - count[length];
    if (left < 0) return false;
  }
  return left == 0;
}

// The code that codes the code lengths: its codes are at most 7 bits, so a
// table of every 7-bit sequence gives the symbol and its length at once.
class CodeLengthCode {
 public:
  // False when the lengths do not make a complete code.
  bool Build(const unsigned char (&lengths)[19]) {
    if (!IsCompleteCode(lengths, 19)) return false;
    int count[8] = {};
    for (unsigned char length : lengths) ++count[length];
    count[0] = 0;
    int next[8] = {};
    for (int length = 1, code = 0; length <= 7; ++length) {
      code = (code + count[length - 1]) << 1;
      next[length] = code;
    }
    for (int symbol = 0; symbol < 19; ++symbol) {
      int length = lengths[symbol];
      if (length == 0) continue;
      int code = next[length]++, reversed = 0;
      for (int i = 0; i < length; ++i) reversed |= ((code >> i) & 1) << (length - 1 - i);
      for (int fill = reversed; fill < 128; fill += 1 << length) FEntries[fill] = {symbol, length};
    }
    return true;
  }

  // The next symbol; -1 when the input ends first.
  int Decode(BitReader& bits) const {
    const Entry& entry = FEntries[bits.Peek(7)];
    return bits.Take(entry.length) ? entry.symbol : -1;
  }

 private:
  struct Entry {
    int symbol, length;
  };
  Entry FEntries[128] = {};
};

// True when a zlib stream is one final deflate block, stored, or with a
// dynamic header that every decoder reads the same way: at most 286
// literal/length and 30 distance codes, complete codes throughout (so any
// bits decode to a valid symbol), an end-of-block code, and no length
// repeat that runs past the table. For such a stream every decoder that
// succeeds gives zlib's bytes; the fast decoder is more lenient than zlib
// with anything else (symbols 286 and 287, one-code tables, repeats past
// the end), so anything else is left to zlib.
bool IsPlainSingleBlock(const unsigned char* in, std::size_t size) {
  if (size < 3) return false;
  BitReader bits(in + 2, size - 2);
  unsigned final_block, type;
  if (!bits.Bits(1, final_block) || !bits.Bits(2, type) || final_block != 1) return false;
  if (type == 0) return true;  // stored: its lengths are checked alike
  if (type != 2) return false;
  unsigned hlit, hdist, hclen;
  if (!bits.Bits(5, hlit) || !bits.Bits(5, hdist) || !bits.Bits(4, hclen)) return false;
  const int literals = static_cast<int>(hlit) + 257, distances = static_cast<int>(hdist) + 1;
  if (literals > 286 || distances > 30) return false;
  static const unsigned char kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  unsigned char code_lengths[19] = {};
  for (unsigned i = 0; i < hclen + 4; ++i) {
    unsigned length;
    if (!bits.Bits(3, length)) return false;
    code_lengths[kOrder[i]] = static_cast<unsigned char>(length);
  }
  CodeLengthCode lengths_code;
  if (!lengths_code.Build(code_lengths)) return false;
  unsigned char lengths[286 + 30] = {};
  for (int at = 0; at < literals + distances;) {
    int symbol = lengths_code.Decode(bits);
    if (symbol < 0) return false;
    if (symbol < 16) {
      lengths[at++] = static_cast<unsigned char>(symbol);
      continue;
    }
    unsigned extra;
    unsigned char value = 0;
    int repeat;
    if (symbol == 16) {
      if (at == 0 || !bits.Bits(2, extra)) return false;
      value = lengths[at - 1];
      repeat = 3 + static_cast<int>(extra);
    } else if (symbol == 17) {
      if (!bits.Bits(3, extra)) return false;
      repeat = 3 + static_cast<int>(extra);
    } else {
      if (!bits.Bits(7, extra)) return false;
      repeat = 11 + static_cast<int>(extra);
    }
    if (at + repeat > literals + distances) return false;
    while (repeat-- > 0) lengths[at++] = value;
  }
  return lengths[256] != 0 && IsCompleteCode(lengths, literals) && IsCompleteCode(lengths + literals, distances);
}

// One per thread: it holds tables, never state from one block to the next.
libdeflate_decompressor* Decompressor() {
  thread_local std::unique_ptr<libdeflate_decompressor, FreeDecompressor> decompressor(
      libdeflate_alloc_decompressor());
  return decompressor.get();
}

}  // namespace

bool VolumeSwitch::IsNumbered() const { return digits.size() == 3 && std::all_of(digits.begin(), digits.end(), IsDigit); }

std::optional<VolumeSwitch> ParseVolumeSwitch(const std::string& name) {
  if (!IsVolumeSwitchName(name)) return std::nullopt;
  VolumeSwitch result;
  result.digits = name.substr(kNextDiskLength, 3);
  result.disk = result.digits.substr(std::min(result.digits.find_first_not_of('0'), result.digits.size()));
  return result;
}

std::string VolumeDigits(int number) {
  std::string digits = host::Decimal(number);
  digits.insert(0, digits.size() < 3 ? 3 - digits.size() : 0, '0');
  return digits;
}

std::string NextVolumePath(const std::string& path, const std::string& digits) {
  return ChangeFileExt(path, "." + digits);
}

std::string VolumePath(const std::string& first, int number) { return NextVolumePath(first, VolumeDigits(number)); }

bool HasVolumeExtension(const std::string& path) {
  return path.size() >= 4 && path[path.size() - 4] == '.' &&
         std::all_of(path.end() - 3, path.end(), IsDigit);
}

std::vector<std::string> VolumePathsLike(const std::string& first, const std::string& path) {
  std::vector<std::string> paths;
  for (std::size_t length = 0; length <= 3 && length <= path.size(); ++length)
    paths.push_back(NextVolumePath(first, path.substr(path.size() - length)));
  return paths;
}

bool IsVolumeNameOf(const std::string& name, const std::string& first) {
  if (SameNameIgnoringCase(name, first)) return true;
  const std::string stem = ChangeFileExt(first, "") + ".";
  return name.size() >= stem.size() && name.size() <= stem.size() + 3 &&
         SameNameIgnoringCase(name.substr(0, stem.size()), stem);
}

void VolumeChain::Enter(const std::string& path) {
  std::optional<host::FileIdentity> id = FFs.Identity(path);
  if (id && Holds(*id))
    throw ChainError(host::Concat(
        {"The volume ", FFs.NativePath(path), " was already read: the archive's volumes lead back to it"}));
  if (Count() >= kMaxVolumes)
    throw ChainError(host::Concat(
        {"The archive goes on past ", host::Decimal(kMaxVolumes), " volumes, at ", FFs.NativePath(path)}));
  FPaths.push_back(path);
  if (id) FIds.push_back(*id);
}

bool VolumeChain::Holds(const host::FileIdentity& id) const {
  return std::find(FIds.begin(), FIds.end(), id) != FIds.end();
}

InflatedBlock InflateBlock(const unsigned char* in, std::size_t size, unsigned char* out) {
  libdeflate_decompressor* decompressor = IsPlainSingleBlock(in, size) ? Decompressor() : nullptr;
  if (decompressor != nullptr) {
    std::size_t used = 0, produced = 0;
    if (libdeflate_zlib_decompress_ex(decompressor, in, size, out, kBlockSize, &used, &produced) ==
        LIBDEFLATE_SUCCESS) {
      // A whole stream with its checksum, within the room: zlib ends it the same way.
      InflatedBlock result;
      result.code = Z_STREAM_END;
      result.produced = produced;
      result.complete = true;
      result.trailing = used < size;
      return result;
    }
  }
  // Damaged, cut short, too large, unusual, or no memory: zlib tells what
  // it makes of it.
  return InflateBlockWithZlib(in, size, out);
}

InflatedBlock InflateBlockWithZlib(const unsigned char* in, std::size_t size, unsigned char* out) {
  InflatedBlock result;
  z_stream stream{};
  stream.zalloc = ZlibAlloc;
  stream.zfree = ZlibFree;
  result.code = inflateInit(&stream);
  if (result.code != Z_OK) return result;
  stream.next_in = const_cast<unsigned char*>(in);
  stream.avail_in = static_cast<uInt>(size);
  stream.next_out = out;
  stream.avail_out = static_cast<uInt>(kBlockSize);
  result.code = inflate(&stream, Z_NO_FLUSH);
  result.produced = stream.total_out;
  result.complete = result.code == Z_STREAM_END;
  result.trailing = result.complete && stream.avail_in != 0;
  inflateEnd(&stream);
  return result;
}

namespace {

// The CRC-32 of one byte (the first 256), and its effect after 1 to 7 more
// zero bytes (256 each), for eight bytes at a time: made at the first use,
// on the heap, so that the program's file holds no table. (Tables of
// static storage land in the file even when made at run time: in the PE
// builds, zero-initialised data goes to .data with -fdata-sections.)
std::vector<std::uint32_t> MakeCrc32Tables() {
  std::vector<std::uint32_t> of(8 * 256);
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t crc = n;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    of[n] = crc;
  }
  for (std::size_t n = 256; n < of.size(); ++n) of[n] = (of[n - 256] >> 8) ^ of[of[n - 256] & 0xFF];
  return of;
}

std::uint32_t Little32(const unsigned char* p) {
  return p[0] | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

}  // namespace

std::uint32_t Crc32(std::uint32_t crc, const unsigned char* data, std::size_t size) {
  if (data == nullptr) return 0;
  static const std::vector<std::uint32_t> tables = MakeCrc32Tables();
  const std::uint32_t* of = tables.data();
  crc = ~crc;
  for (; size >= 8; size -= 8, data += 8) {
    const std::uint32_t low = crc ^ Little32(data), high = Little32(data + 4);
    crc = of[7 * 256 + (low & 0xFF)] ^ of[6 * 256 + (low >> 8 & 0xFF)] ^ of[5 * 256 + (low >> 16 & 0xFF)] ^
          of[4 * 256 + (low >> 24)] ^ of[3 * 256 + (high & 0xFF)] ^ of[2 * 256 + (high >> 8 & 0xFF)] ^
          of[256 + (high >> 16 & 0xFF)] ^ of[high >> 24];
  }
  for (; size > 0; --size) crc = (crc >> 8) ^ of[(crc ^ *data++) & 0xFF];
  return ~crc;
}

}  // namespace archive
