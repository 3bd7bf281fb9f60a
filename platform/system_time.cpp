// SYSTEMTIME records and FILETIME values over the host's clock and time zone. Local times are
// converted with localtime_r and mktime (tm_isdst = -1, so the zone's rules decide); a record is
// checked field by field first, since mktime would carry a month 13 or an April 31 into the
// next year or month instead of refusing it.
#include <ctime>

#include "platform/platform.h"

namespace vorane::platform {
namespace {

constexpr std::int64_t kSecondsFrom1601To1970 = 11644473600;

bool leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && leap_year(year) ? 29 : kDays[month - 1];
}

}  // namespace

SystemTime local_system_time(std::int64_t seconds, std::int64_t nanoseconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  localtime_r(&t, &tm);
  return {static_cast<std::uint16_t>(tm.tm_year + 1900), static_cast<std::uint16_t>(tm.tm_mon + 1),
          static_cast<std::uint16_t>(tm.tm_wday),        static_cast<std::uint16_t>(tm.tm_mday),
          static_cast<std::uint16_t>(tm.tm_hour),        static_cast<std::uint16_t>(tm.tm_min),
          static_cast<std::uint16_t>(tm.tm_sec),         static_cast<std::uint16_t>(nanoseconds / 1000000)};
}

std::optional<UnixTime> from_local_system_time(const SystemTime& time) {
  if (time.year < 1601 || time.year > 30827 || time.month < 1 || time.month > 12 || time.day < 1 ||
      time.day > days_in_month(time.year, time.month) || time.hour > 23 || time.minute > 59 || time.second > 59 ||
      time.milliseconds > 999)
    return std::nullopt;
  std::tm tm{};
  tm.tm_year = time.year - 1900;
  tm.tm_mon = time.month - 1;
  tm.tm_mday = time.day;
  tm.tm_hour = time.hour;
  tm.tm_min = time.minute;
  tm.tm_sec = time.second;
  tm.tm_isdst = -1;
  const std::time_t t = std::mktime(&tm);
  if (t == static_cast<std::time_t>(-1) && !(tm.tm_year == 69 && tm.tm_mon == 11 && tm.tm_mday == 31)) return std::nullopt;
  return UnixTime{static_cast<std::int64_t>(t), std::int64_t{time.milliseconds} * 1000000};
}

std::uint64_t file_time(std::int64_t seconds, std::int64_t nanoseconds) {
  const std::int64_t since_1601 = seconds + kSecondsFrom1601To1970;
  if (since_1601 < 0) return 0;
  return static_cast<std::uint64_t>(since_1601) * 10000000u + static_cast<std::uint64_t>(nanoseconds / 100);
}

}  // namespace vorane::platform
