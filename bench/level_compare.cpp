// How much smaller the top compression level makes an archive than zlib's
// best would: every block of the archive is taken from the archive itself
// (inflated when it is compressed), packed again with zlib at level 9, and
// stored instead when that is not smaller, exactly as the writer decides.
//
//   level_compare FIRST_VOLUME
//
// Prints the archive's size, the size the same archive would have with
// zlib level 9 blocks, and the ratio; then the same for the blocks that zlib
// shrinks at all, packed again at the top level, since blocks that neither
// compressor can shrink are stored alike and only dilute the difference.
#include <zlib.h>

#include <cstdio>
#include <cstdint>
#include <exception>
#include <stdexcept>
#include <vector>

#include "archive/reader.h"
#include "archive/writer.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: level_compare FIRST_VOLUME\n");
    return 2;
  }
  try {
    std::unique_ptr<host::FileSystem> fs = host::MakeNativeFileSystem();
    long long archive_bytes = 0, zlib_blocks = 0, blocks = 0;
    long long shrunk_raw = 0, shrunk_zlib = 0, shrunk_top = 0;
    std::vector<unsigned char> packed(compressBound(16384)), top(16384);
    archive::BlockEncoder encoder(12);
    archive::ScanOptions options;
    options.data = [&](const archive::ScannedEntry&, const unsigned char* data, std::size_t size) {
      uLongf out = static_cast<uLongf>(packed.size());
      if (compress2(packed.data(), &out, data, static_cast<uLong>(size), 9) != Z_OK)
        throw std::runtime_error("zlib failed");
      zlib_blocks += out < size ? static_cast<long long>(out) : static_cast<long long>(size);
      ++blocks;
      if (out < size) {
        std::size_t own = encoder.Encode(data, size, top.data());
        shrunk_raw += static_cast<long long>(size);
        shrunk_zlib += static_cast<long long>(out);
        shrunk_top += static_cast<long long>(own != 0 ? own : size);
      }
    };
    // The archive's own block bytes come from a second walk without inflating.
    archive::ScanResult scan = archive::ScanArchive(*fs, argv[1], options);
    for (const std::string& volume : scan.volumes) archive_bytes += fs->FileSize(volume);
    archive::ScanOptions raw;
    raw.inflate = false;
    long long own_blocks = 0;
    for (const archive::ScannedEntry& entry : archive::ScanArchive(*fs, argv[1], raw).entries) own_blocks += entry.size;
    long long with_zlib = archive_bytes - own_blocks + zlib_blocks;
    std::printf("%lld blocks: archive %lld bytes, with zlib level 9 blocks %lld bytes, %.2f%% smaller\n", blocks,
                archive_bytes, with_zlib, 100.0 * (1.0 - static_cast<double>(archive_bytes) / with_zlib));
    std::printf("blocks zlib shrinks, %lld bytes: top level %lld bytes, zlib level 9 %lld bytes, %.2f%% smaller\n",
                shrunk_raw, shrunk_top, shrunk_zlib,
                100.0 * (1.0 - static_cast<double>(shrunk_top) / static_cast<double>(shrunk_zlib)));
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "level_compare: %s\n", error.what());
    return 1;
  }
}
