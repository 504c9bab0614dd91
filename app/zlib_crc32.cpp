// zlib's crc32, as setup.exe has it. zlib's inflate calls crc32 only for a
// gzip stream, and setup.exe inflates none: every block is a zlib stream
// (inflateInit), checked with adler32. zlib's own crc32 brings 7 KB of code
// and tables for that; a definition here, linked into the program itself,
// keeps zlib's out of the link, and gives the same results all the same
// (archive::Crc32, compared with zlib's by archive_tests).
#include <zlib.h>

#include <cstdint>

#include "archive/volumes.h"

uLong ZEXPORT crc32(uLong crc, const Bytef* buf, uInt len) {
  return archive::Crc32(static_cast<std::uint32_t>(crc), buf, len);
}
