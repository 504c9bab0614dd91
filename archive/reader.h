// Walking an archive's volume chain without restoring it: for listing and
// for checking an archive's structure and data.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/host_fs.h"

namespace archive {

// A fault in an archive: what is wrong, in which volume and at which offset.
class ArchiveFault : public host::Error {
 public:
  ArchiveFault(const std::string& what, std::string volume, std::int64_t offset);
  const std::string& Volume() const { return FVolume; }
  std::int64_t Offset() const { return FOffset; }

 private:
  std::string FVolume;
  std::int64_t FOffset;
};

// A first volume that is no archive at all: its header (title length,
// title, total size, second value) makes no sense, the title not fitting
// in the file as in any text or program, and it holds no chunk signature
// anywhere, as every archive with an entry does. A real archive whose
// header is damaged still holds its entries' signatures and keeps the
// fault found; a fault after the header is always the archive's.
class NotAnArchive : public ArchiveFault {
 public:
  explicit NotAnArchive(std::string volume);
};

struct ScannedEntry {
  std::string name;          // UTF-8
  std::int32_t stamp = 0;
  std::int64_t size = 0;     // data bytes, compressed blocks inflated
  int first_volume = 1;      // volumes that hold its data, numbered from 1
  int last_volume = 1;
  bool IsFileList() const;
};

struct ScanResult {
  std::string title;
  std::int32_t total_size = 0;
  std::int32_t second_value = 0;
  std::vector<ScannedEntry> entries;
  std::vector<std::string> volumes;  // host paths of the volumes walked

  // The files a restore writes, and their bytes: every entry but the file
  // list, which is the archive's index and never restored. pak create,
  // list and test count them so; the header's total size holds these bytes.
  std::size_t FileCount() const;
  std::int64_t FileBytes() const;
};

struct ScanOptions {
  // Inflate every compressed block and check it (a complete zlib stream of at
  // most 16384 bytes). Without it the entries' sizes count stored data only.
  bool inflate = true;
  // The code page of the stored names: entries' names are decoded to UTF-8;
  // a name that does not decode is a fault of the archive.
  unsigned code_page = 1252;
  // Stop before the second entry: the first one is read whole, across
  // volumes when its data goes on in the next one, and nothing after it.
  // The header's total is not checked then.
  bool first_entry_only = false;
  // Receives every entry's data, block by block, when set.
  std::function<void(const ScannedEntry&, const unsigned char*, std::size_t)> data;
};

// Walks every volume from first_volume on to the end marker; throws
// ArchiveFault at the first fault in the structure or the data,
// NotAnArchive when first_volume is no archive at all.
ScanResult ScanArchive(host::FileSystem& fs, const std::string& first_volume, const ScanOptions& options = {});

}  // namespace archive
