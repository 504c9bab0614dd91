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
  if (libdeflate_decompressor* decompressor = Decompressor()) {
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
  // Damaged, cut short, too large, or no memory: zlib tells what it makes of it.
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
