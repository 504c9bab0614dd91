// libFuzzer target: arbitrary bytes scanned by archive::ScanArchive (what
// pak list and pak test run) as a one-volume and as a two-volume archive,
// in the memory file system of fuzz/archive_scene.h. The scan may throw
// archive::ArchiveFault and nothing else; it must not change any file,
// must leave no file open, and what it returns must hold together: each
// entry's volumes among those walked, and the data handed out adding up to
// each entry's size.
//
// Input: as for restore_fuzz, so that the two share their seeds. Byte 0
// holds the settings (bit 0: stored data only, no inflating; bit 1: no
// data callback), bytes 1 and 2 the length of the first volume
// (little-endian) for the two-volume run; the rest is the archive.
#include <cstdint>
#include <string>

#include "archive/format.h"
#include "archive/reader.h"
#include "fuzz/archive_scene.h"

namespace {

void ScanOnce(std::uint8_t settings, const std::string& first, const std::string& second, bool two_volumes) {
  fuzz::Scene scene(first, second, two_volumes, fuzz::Scene::Target::ReadOnly);
  archive::ScanOptions options;
  options.inflate = (settings & 1) == 0;
  std::int64_t delivered = 0;
  if ((settings & 2) == 0)
    options.data = [&delivered](const archive::ScannedEntry& entry, const unsigned char* data, std::size_t size) {
      if (size > archive::kBlockSize || (size != 0 && data == nullptr) || entry.size < static_cast<std::int64_t>(size))
        fuzz::Fail("the scan hands out a block of " + std::to_string(size) + " bytes for " + entry.name + " of " +
                   std::to_string(entry.size));
      delivered += static_cast<std::int64_t>(size);
    };
  try {
    archive::ScanResult result = archive::ScanArchive(scene.Files(), fuzz::kFirstVolume, options);
    int volumes = static_cast<int>(result.volumes.size());
    if (volumes < 1 || volumes > 3) fuzz::Fail("the scan walked " + std::to_string(volumes) + " volumes");
    std::int64_t sizes = 0;
    for (const archive::ScannedEntry& entry : result.entries) {
      if (entry.first_volume < 1 || entry.first_volume > entry.last_volume || entry.last_volume > volumes ||
          entry.size < 0)
        fuzz::Fail("the entry " + entry.name + " has volumes " + std::to_string(entry.first_volume) + " to " +
                   std::to_string(entry.last_volume) + " and size " + std::to_string(entry.size));
      sizes += entry.size;
    }
    // Without inflating, compressed blocks count in the sizes but are not handed out.
    if (options.data && (options.inflate ? delivered != sizes : delivered > sizes))
      fuzz::Fail("the scan handed out " + std::to_string(delivered) + " bytes for entries of " +
                 std::to_string(sizes));
  } catch (const archive::ArchiveFault& fault) {
    if (fault.Volume().empty()) fuzz::Fail(std::string("a fault that names no volume: ") + fault.what());
  }
  scene.Verify();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::ArchiveInput input;
  if (!fuzz::ReadArchiveInput(data, size, input)) return 0;
  ScanOnce(input.settings, input.archive, std::string(), false);
  ScanOnce(input.settings, input.archive.substr(0, input.split), input.archive.substr(input.split), true);
  return 0;
}
