/*
 * Converts between local times and 32-bit DOS stamps, passing both directions through the same
 * calendar check, so an impossible date gives no result. FileAge and SetFileDate apply this to
 * files and turn a failed conversion into -1 or false.
 */
#include "archive/dos_time.h"

namespace archive {

namespace {

bool IsLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month indexes the table, so it must be 1 to 12; IsValid tests it before calling.
  return month == 2 && IsLeap(year) ? 29 : days[month - 1];
}

bool IsValid(const host::LocalTime& t) {
  return t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= DaysInMonth(t.year, t.month) && t.hour >= 0 &&
         t.hour <= 23 && t.minute >= 0 && t.minute <= 59 && t.second >= 0 && t.second <= 59;
}

}  // namespace

std::optional<std::int32_t> EncodeDosStamp(const host::LocalTime& t) {
  if (t.year < 1980 || t.year > 2107 || !IsValid(t)) return std::nullopt;
  // 2000-02-29 12:30:11 packs to 0x285D63C5; its seconds are stored as 5 and decode as 10.
  std::uint32_t bits = static_cast<std::uint32_t>(t.year - 1980) << 25 | static_cast<std::uint32_t>(t.month) << 21 |
                       static_cast<std::uint32_t>(t.day) << 16 | static_cast<std::uint32_t>(t.hour) << 11 |
                       static_cast<std::uint32_t>(t.minute) << 5 | static_cast<std::uint32_t>(t.second / 2);
  return static_cast<std::int32_t>(bits);
}

std::optional<host::LocalTime> DecodeDosStamp(std::int32_t stamp) {
  // Years from 2044 on set the sign bit, so the shifts need an unsigned value.
  auto bits = static_cast<std::uint32_t>(stamp);
  host::LocalTime t;
  t.year = static_cast<int>(bits >> 25) + 1980;
  t.month = static_cast<int>(bits >> 21 & 0x0F);
  t.day = static_cast<int>(bits >> 16 & 0x1F);
  t.hour = static_cast<int>(bits >> 11 & 0x1F);
  t.minute = static_cast<int>(bits >> 5 & 0x3F);
  t.second = static_cast<int>(bits & 0x1F) * 2;
  if (!IsValid(t)) return std::nullopt;
  return t;
}

std::int32_t FileAge(host::FileSystem& fs, const std::string& path) {
  std::optional<host::LocalTime> modified = fs.FileModified(path);
  if (!modified) return -1;
  // -1 has every bit set, which would mean month 15, so it cannot equal a real stamp.
  return EncodeDosStamp(*modified).value_or(-1);
}

bool SetFileDate(host::FileStream& file, std::int32_t stamp) {
  std::optional<host::LocalTime> time = DecodeDosStamp(stamp);
  return time && file.SetModified(*time);
}

}  // namespace archive
