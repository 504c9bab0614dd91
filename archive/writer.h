// Writing archives: volumes, records, chunks and blocks, compressed in
// parallel and written in order, so the output does not depend on the number
// of threads.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/host_fs.h"

namespace archive {

// Input the writer refuses, with a message naming what is wrong.
class WriteError : public host::Error {
 public:
  using host::Error::Error;
};

struct WriterOptions {
  std::string title;
  int level = 6;                  // compression level 1..12; 0 stores every block
  std::int64_t volume_size = 0;   // largest volume in bytes; 0 for one volume
  bool file_list = true;          // write the "FILE:LIST" entry first
  // The directory every name was stored below (UTF-8, "C:\MyApp"), named
  // on the file list's first line (file_list.h); empty for none.
  std::string list_base;
  int threads = 1;                // compression threads, at least 1 (zstd's workers when solid)
  unsigned code_page = 1252;      // code page of the stored names (host::IsArchiveCodePage)
  // One solid volume (archive/solid.h): every block stored, the whole
  // record sequence compressed as one zstd frame; level is not used, and
  // volume_size must be 0.
  bool solid = false;
};

struct WriterEntry {
  std::string name;     // stored name in UTF-8, a full Windows path ("C:\dir\file")
  std::string source;   // host path of the file to read
  std::int32_t stamp;   // DOS stamp
  std::int64_t size;    // size the file had when it was chosen
};

struct WriteResult {
  std::vector<std::string> volumes;  // host paths, first volume first
  std::int32_t total_size = 0;       // header total: bytes a full restore writes
  std::int32_t entry_count = 0;      // header second value: file entries
};

// Encodes one block of at most 16384 bytes as one zlib stream (any zlib
// inflates it), at a level of 1 (fastest) to 12 (smallest), into out, which
// has room for size bytes. Returns the stream's length, or 0 when the stream
// would not be smaller than the block (it is then stored). The same bytes
// and level always give the same stream.
class BlockEncoder {
 public:
  explicit BlockEncoder(int level);
  ~BlockEncoder();
  BlockEncoder(const BlockEncoder&) = delete;
  BlockEncoder& operator=(const BlockEncoder&) = delete;
  std::size_t Encode(const unsigned char* data, std::size_t size, unsigned char* out);

 private:
  struct Stream;
  int FLevel;
  std::unique_ptr<Stream> FStream;
};

// Why a stored name (UTF-8) cannot go into an archive whose names are in
// code_page, or "" when it can: it must be a full path "X:\..." without
// control characters, every character of it held by the code page (the
// message names the first one that is not, "U+03A9"), no longer than 259
// bytes as stored, whose parts Windows can create below any directory, and
// it must not be taken for a volume switch or the file list.
std::string StoredNameProblem(const std::string& name, unsigned code_page = 1252);

// The stored bytes of a name (UTF-8) in code_page, exactly; throws
// WriteError naming the name and the first character the code page cannot
// hold.
std::string EncodeStoredName(const std::string& name, unsigned code_page);

// The smallest volume size that holds the first volume's header and the
// largest entry record of these names with one full block after it.
std::int64_t MinimumVolumeSize(const std::string& title, const std::vector<std::string>& names);

// Writes the archive at out_path (and out_path with .002, .003, ... for
// further volumes), each volume as a new file in out_path's directory that
// takes its name only once the whole archive is written: a file that had
// the name stays as it was until then, and on failure (WriteError or
// host::IoError) nothing of the new archive is left.
// The directory that a new file at path (a host path, as given on a command
// line) goes into, held open; and the file's name there. Throws
// host::IoError naming the directory when it cannot be opened.
struct OutputPlace {
  std::unique_ptr<host::Directory> directory;
  std::string name;
};
OutputPlace OpenOutputPlace(host::FileSystem& fs, const std::string& path);

WriteResult WriteArchive(host::FileSystem& fs, const std::string& out_path, const std::vector<WriterEntry>& entries,
                         const WriterOptions& options);

}  // namespace archive
