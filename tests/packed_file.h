// A file of a test package: its name in the archive, its bytes, and the
// time the archive gives it.
#pragma once

#include <cstdint>
#include <string>

#include "archive/dos_time.h"
#include "platform/host_fs.h"

struct PackedFile {
  std::string name, data;
  host::LocalTime modified;
  std::int32_t Stamp() const { return archive::EncodeDosStamp(modified).value(); }
};
