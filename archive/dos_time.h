// DOS date-time stamps: date in the high 16 bits, time in the low 16 bits,
// local time, two-second resolution, years 1980 to 2107.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/host_fs.h"

namespace archive {

// 1980-01-01 00:00:00, the earliest stamp.
constexpr std::int32_t kDosEpoch = (1 << 21) | (1 << 16);

// The stamp of a local time; odd seconds round down. None for a time that
// has no stamp (before 1980, after 2107, or fields out of range).
std::optional<std::int32_t> EncodeDosStamp(const host::LocalTime& time);

// The local time of a stamp; none when its fields are not a real date and
// time (month 0, 30 February, minute 60, ...).
std::optional<host::LocalTime> DecodeDosStamp(std::int32_t stamp);

// A file's age as the restore side sees it: its modification time as a
// stamp, -1 when there is no such file or its time has no stamp.
std::int32_t FileAge(host::FileSystem& fs, const std::string& path);

// Dates an open file with a stamp; false when the stamp is not a real time
// or the host refused.
bool SetFileDate(host::FileStream& file, std::int32_t stamp);

}  // namespace archive
