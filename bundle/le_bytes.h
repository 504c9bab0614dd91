// Little-endian numbers in a byte buffer, as PE files and bundle trailers
// hold them. The caller has checked that the bytes lie in the buffer.
#pragma once

#include <cstdint>

namespace bundle {

inline std::uint16_t Get16(const unsigned char* at) { return static_cast<std::uint16_t>(at[0] | at[1] << 8); }

inline std::uint32_t Get32(const unsigned char* at) {
  return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
         static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

inline std::uint64_t Get64(const unsigned char* at) {
  return static_cast<std::uint64_t>(Get32(at)) | static_cast<std::uint64_t>(Get32(at + 4)) << 32;
}

inline void Put32(unsigned char* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

inline void Put64(unsigned char* at, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

}  // namespace bundle
