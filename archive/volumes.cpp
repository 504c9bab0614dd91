#include "archive/volumes.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "archive/format.h"
#include "archive/paths.h"

namespace archive {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

voidpf ZlibAlloc(voidpf, uInt items, uInt size) { return std::malloc(static_cast<std::size_t>(items) * size); }
void ZlibFree(voidpf, voidpf address) { std::free(address); }

struct FreeDecompressor {
  void operator()(libdeflate_decompressor* decompressor) const { libdeflate_free_decompressor(decompressor); }
};

// Reads a deflate stream's bits, least significant first; false once the
// input is used up.
class BitReader {
 public:
  BitReader(const unsigned char* in, std::size_t size) : FIn(in), FSize(size) {}
  bool Bits(int count, unsigned& value) {
    value = 0;
    for (int i = 0; i < count; ++i) {
      if (FAt >= FSize * 8) return false;
      value |= static_cast<unsigned>((FIn[FAt >> 3] >> (FAt & 7)) & 1) << i;
      ++FAt;
    }
    return true;
  }

 private:
  const unsigned char* FIn;
  std::size_t FSize, FAt = 0;
};

// A canonical Huffman code from its code lengths; Complete() when every bit
// sequence leads to a symbol (no code left over, none over-subscribed).
class HuffmanCode {
 public:
  HuffmanCode(const unsigned char* lengths, int symbols) {
    for (int length = 0; length <= 15; ++length) FCount[length] = 0;
    for (int i = 0; i < symbols; ++i) ++FCount[lengths[i]];
    int offsets[16] = {};
    for (int length = 1; length < 15; ++length) offsets[length + 1] = offsets[length] + FCount[length];
    for (int i = 0; i < symbols; ++i)
      if (lengths[i] != 0) FSymbol[offsets[lengths[i]]++] = static_cast<short>(i);
    int left = 1;
    for (int length = 1; length <= 15; ++length) {
      left = left * 2 - FCount[length];
      if (left < 0) break;
    }
    FComplete = left == 0;
  }

  bool Complete() const { return FComplete; }

  // The next symbol; -1 when the input ends or the bits lead nowhere.
  int Decode(BitReader& bits) const {
    int code = 0, first = 0, index = 0;
    for (int length = 1; length <= 15; ++length) {
      unsigned bit;
      if (!bits.Bits(1, bit)) return -1;
      code |= static_cast<int>(bit);
      int count = FCount[length];
      if (code - first < count) return FSymbol[index + code - first];
      index += count;
      first = (first + count) << 1;
      code <<= 1;
    }
    return -1;
  }

 private:
  int FCount[16];
  short FSymbol[288] = {};
  bool FComplete = false;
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
  HuffmanCode lengths_code(code_lengths, 19);
  if (!lengths_code.Complete()) return false;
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
  return lengths[256] != 0 && HuffmanCode(lengths, literals).Complete() &&
         HuffmanCode(lengths + literals, distances).Complete();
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
  std::string digits = std::to_string(number);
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

void VolumeChain::Enter(const std::string& path) {
  std::optional<host::FileIdentity> id = FFs.Identity(path);
  if (id && Holds(*id))
    throw ChainError("The volume " + FFs.NativePath(path) +
                     " was already read: the archive's volumes lead back to it");
  if (Count() >= kMaxVolumes)
    throw ChainError("The archive goes on past " + std::to_string(kMaxVolumes) + " volumes, at " +
                     FFs.NativePath(path));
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

}  // namespace archive
