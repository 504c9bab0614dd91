// The volume chain: how further volumes are named, what a volume-switch
// record says, which volumes one walk has been through, and how one block's
// zlib stream is inflated. The restore engine, the reader behind list and
// test, and the writer all take these rules from here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/host_fs.h"

namespace archive {

constexpr int kMaxVolumes = 999;

// A volume-switch record ("NEXT:DISK" and three digits) taken apart.
struct VolumeSwitch {
  std::string digits;  // characters 10 to 12 of the name as they stand (fewer when the name is short)
  std::string disk;    // the digits without their leading zeros: the disk number as text ("002" gives "2")
  // Exactly three decimal digits, as every writer puts them.
  bool IsNumbered() const;
};

// The switch a record name asks for; none when the name does not begin
// with "NEXT:DISK".
std::optional<VolumeSwitch> ParseVolumeSwitch(const std::string& name);

// The three digits of volume number 1 to 999 ("002").
std::string VolumeDigits(int number);

// The path of the volume that follows path: its extension (from the last
// "." of the file name) replaced by "." and the digits, or the digits
// appended when the file name has no extension.
std::string NextVolumePath(const std::string& path, const std::string& digits);

// The path of volume number 2 to 999 of a chain whose first volume is first.
std::string VolumePath(const std::string& first, int number);

// True when path ends in a dot and three decimal digits: the name of a
// further volume, never the name of a first one.
bool HasVolumeExtension(const std::string& path);

// Every path that a volume-switch record could name as a further volume of
// the chain whose first volume is first and that ends in the same
// characters as path: the first volume's path less its extension, a dot,
// and path's last zero to three characters (whatever they are: a record
// carries up to three characters, digits or not). A file at path that is
// also the file at one of these may be a volume still to come.
std::vector<std::string> VolumePathsLike(const std::string& first, const std::string& path);

// True when the file name name could be that of a volume of the chain
// whose first volume has the file name first: first itself, or first with
// its extension replaced by "." and 0 to 3 characters, which is what
// NextVolumePath makes of whatever a switch record holds ("Setup.002",
// "Setup.02", "Setup.2", "Setup." for Setup.pak). ASCII letters compare
// without regard to case.
bool IsVolumeNameOf(const std::string& name, const std::string& first);

// A chain that names a volume twice, or more than 999 volumes.
class ChainError : public host::Error {
 public:
  using host::Error::Error;
};

// The volumes one walk of a chain has entered, by file identity, so that a
// chain that leads back to one of its volumes ends instead of going round.
class VolumeChain {
 public:
  explicit VolumeChain(host::FileSystem& fs) : FFs(fs) {}

  // Records the volume at path (an existing file) as the next one. Throws
  // ChainError naming it when it is a volume already entered, or when it
  // would be the 1000th.
  void Enter(const std::string& path);

  // True when id is the identity of a volume entered so far.
  bool Holds(const host::FileIdentity& id) const;

  int Count() const { return static_cast<int>(FPaths.size()); }
  const std::vector<std::string>& Paths() const { return FPaths; }

 private:
  host::FileSystem& FFs;
  std::vector<std::string> FPaths;
  std::vector<host::FileIdentity> FIds;
};

// The result of inflating one compressed block with a single inflate call.
struct InflatedBlock {
  int code = 0;              // zlib's result: of inflateInit when that failed, else of inflate
  std::size_t produced = 0;  // bytes placed in the output (zlib's total_out)
  bool complete = false;     // the stream ended, checksum checked, within the output's room
  bool trailing = false;     // input was left over after the stream's end
};

// Inflates a block of size bytes (one zlib stream) into out, which has
// room for kBlockSize bytes. A stream that is damaged, truncated, asks for
// a preset dictionary or needs more room is not complete; what it produced
// before stopping is in out all the same. The result, bytes and code are
// exactly those of one zlib inflate call (InflateBlockWithZlib): a fast
// decoder's result is taken only for a complete, valid stream that fits,
// and anything else is decoded again by zlib.
InflatedBlock InflateBlock(const unsigned char* in, std::size_t size, unsigned char* out);

// The same with zlib alone: inflateInit, one inflate call without flushing,
// total_out, inflateEnd.
InflatedBlock InflateBlockWithZlib(const unsigned char* in, std::size_t size, unsigned char* out);

// The CRC-32 of size bytes at data, continuing crc, as zlib's crc32 gives
// it (0 when data is null), eight bytes at a time from tables made at the
// first call (the program's file carries none): setup.exe links it in
// place of zlib's (see app/zlib_crc32.cpp), and checks every segment of a
// solid archive with it.
std::uint32_t Crc32(std::uint32_t crc, const unsigned char* data, std::size_t size);

}  // namespace archive
