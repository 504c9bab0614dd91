// libFuzzer target: arbitrary bytes as the record sequence of a solid
// volume. The bytes are packed as one (archive::SolidEncoder), then scanned
// as pak list and pak test do and restored into the scene of
// fuzz/archive_scene.h, once as they are (a plain volume) and once packed:
// both must end alike, with the same entries or the same fault at the same
// offset, the same result, error code, cause and location, or the same
// exception. Then the packed volume with one byte changed (where bytes 1
// and 2 say) is read and restored the same ways: it may fail in any way an
// archive fault allows, and, as for restore_fuzz, nothing outside the
// target may change.
//
// Input: as for restore_fuzz, so that the two share their seeds. Byte 0
// holds the restore's settings (bits 0-2 the mode modulo 5, bit 3
// RestoreFullPath), bytes 1 and 2 the offset of the changed byte; the rest
// is the record sequence.
#include <cstdint>
#include <cstring>
#include <string>

#include "archive/backup.h"
#include "archive/reader.h"
#include "archive/solid.h"
#include "fuzz/archive_scene.h"
#include "platform/error.h"

namespace {

// A file held in a string, for the encoder to write into.
class StringStream final : public host::FileStream {
 public:
  StringStream() : FileStream("packed") {}
  std::size_t Read(void*, std::size_t) override { return 0; }
  std::size_t Write(const void* buffer, std::size_t count) override {
    bytes.append(static_cast<const char*>(buffer), count);
    return count;
  }
  std::int64_t Position() override { return static_cast<std::int64_t>(bytes.size()); }
  void Seek(std::int64_t) override {}
  std::int64_t Size() override { return static_cast<std::int64_t>(bytes.size()); }
  bool SetModified(const host::LocalTime&) override { return false; }
  std::string bytes;
};

// How a scan of volume ended, as text.
std::string ScanOutcome(const std::string& volume) {
  fuzz::Scene scene(volume, std::string(), false, fuzz::Scene::Target::ReadOnly);
  std::string outcome;
  try {
    archive::ScanResult result = archive::ScanArchive(scene.Files(), fuzz::kFirstVolume);
    outcome = "volumes " + std::to_string(result.volumes.size());
    for (const archive::ScannedEntry& entry : result.entries)
      outcome += "; " + entry.name + " " + std::to_string(entry.size) + " " + std::to_string(entry.first_volume) +
                 "-" + std::to_string(entry.last_volume);
  } catch (const archive::ArchiveFault& fault) {
    outcome = std::string("fault ") + fault.what() + " in " + fault.Volume() + " at " + std::to_string(fault.Offset());
  }
  scene.Verify();
  return outcome;
}

// How a restore of volume ended, as text.
std::string RestoreOutcome(std::uint8_t settings, const std::string& volume) {
  fuzz::Scene scene(volume, std::string(), false, fuzz::Scene::Target::Writable);
  fuzz::FuzzServices services(scene.Files());
  setup::TBackupFile backup(nullptr);
  backup.SetServices(&services);
  backup.SetRestoreMode(static_cast<setup::TRestoreMode>((settings & 7) % 5));
  backup.SetRestoreFullPath((settings & 8) != 0);
  std::string outcome;
  try {
    outcome = backup.Restore(fuzz::kFirstVolume, fuzz::kTarget) ? "true" : "false";
  } catch (const host::Error& error) {
    outcome = std::string("exception ") + error.what();
  }
  outcome += " error " + std::to_string(backup.ErrorCode()) + " " + backup.ErrorFile() + " " + backup.ErrorCause() +
             " at " + backup.ErrorLocation() + " done " + std::to_string(backup.DoneSize());
  scene.Verify();
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::ArchiveInput input;
  if (!fuzz::ReadArchiveInput(data, size, input)) return 0;
  // Plain bytes that begin as a solid volume would be read as one.
  if (input.archive.size() >= 4 &&
      archive::IsSolidMagic(reinterpret_cast<const unsigned char*>(input.archive.data())))
    return 0;
  StringStream packed;
  {
    // Level 1: the fuzzer's time goes to reading, not packing.
    archive::SolidEncoder encoder(packed, input.archive.size(), 1);
    encoder.Put(reinterpret_cast<const unsigned char*>(input.archive.data()), input.archive.size());
    encoder.Finish();
  }
  if (input.archive.empty()) {
    ScanOutcome(packed.bytes);
    RestoreOutcome(input.settings, packed.bytes);
    return 0;
  }

  const std::string plain_scan = ScanOutcome(input.archive), solid_scan = ScanOutcome(packed.bytes);
  // Plain bytes whose header makes no sense and that hold no chunk
  // signature are named as no archive at all; packed, the same bytes are a
  // solid archive whose record sequence is damaged, and must fail as one.
  const bool no_archive = plain_scan.compare(0, 25, "fault not a Setup archive") == 0;
  if (no_archive ? solid_scan.compare(0, 6, "fault ") != 0 : plain_scan != solid_scan)
    fuzz::Fail("the scans differ:\n  plain: " + plain_scan + "\n  solid: " + solid_scan);
  const std::string plain_restore = RestoreOutcome(input.settings, input.archive);
  const std::string solid_restore = RestoreOutcome(input.settings, packed.bytes);
  if (plain_restore != solid_restore)
    fuzz::Fail("the restores differ:\n  plain: " + plain_restore + "\n  solid: " + solid_restore);

  std::string damaged = packed.bytes;
  damaged[input.split % damaged.size()] ^= static_cast<char>(input.settings | 1);
  ScanOutcome(damaged);
  RestoreOutcome(input.settings, damaged);
  return 0;
}
