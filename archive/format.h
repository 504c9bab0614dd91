// The archive volume format: constants and little-endian int32 fields.
//
// A volume chain is: header (title length, title, total size, second value),
// then records. A record starts with an int32 name length: > 0 an entry or a
// volume switch ("NEXT:DISKnnn"), 0 the end marker, < 0 nothing (the next
// four bytes are read as a new name length). An entry is name, int32 DOS
// stamp, data chunk. A chunk is "EC2\0", blocks, int32 0. A block is an int32
// size (> 0 one complete zlib stream, < 0 stored bytes) and its data, at most
// 16384 bytes either way; a compressed block inflates to at most 16384 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace archive {

constexpr std::size_t kBlockSize = 16384;            // largest block, either kind
constexpr char kChunkSignature[4] = {'E', 'C', '2', '\0'};
constexpr const char* kSignatureText = "EC2";
constexpr const char* kNextDisk = "NEXT:DISK";       // prefix of a volume-switch record
constexpr std::size_t kNextDiskLength = 9;
constexpr const char* kFileList = "FILE:LIST";       // the file-list entry's whole name
constexpr std::int32_t kMaxArchiveSize = 0x7FFFFFFF; // sizes are int32

inline void PutInt32(unsigned char* out, std::int32_t value) {
  auto bits = static_cast<std::uint32_t>(value);
  out[0] = static_cast<unsigned char>(bits);
  out[1] = static_cast<unsigned char>(bits >> 8);
  out[2] = static_cast<unsigned char>(bits >> 16);
  out[3] = static_cast<unsigned char>(bits >> 24);
}

inline std::int32_t GetInt32(const unsigned char* in) {
  std::uint32_t bits = static_cast<std::uint32_t>(in[0]) | static_cast<std::uint32_t>(in[1]) << 8 |
                       static_cast<std::uint32_t>(in[2]) << 16 | static_cast<std::uint32_t>(in[3]) << 24;
  return static_cast<std::int32_t>(bits);
}

// The four signature bytes taken as text up to the first zero byte, as the
// reader compares them: "EC2" followed by anything but a zero byte differs.
inline bool IsChunkSignature(const unsigned char* in) {
  std::size_t n = 0;
  while (n < 4 && in[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(in), n) == kSignatureText;
}

inline bool IsVolumeSwitchName(const std::string& name) {
  return name.compare(0, kNextDiskLength, kNextDisk) == 0 && name.size() >= kNextDiskLength;
}

}  // namespace archive
