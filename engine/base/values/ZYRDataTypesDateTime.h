// Stored encodings of dates and times and their bridge to the platform's
// date-time value.
//
// A day number counts 0001-01-01 (proleptic Gregorian) as day 1, so
// 1899-12-30 is day 693594; EmptyDayNumber marks an empty date. A time is
// whole milliseconds since midnight, -1 marking an empty time. The platform
// date-time (TDateTime) is a double counting days since 1899-12-30, its
// fraction being the time of day.
#pragma once

#include <cstdint>
#include <limits>

namespace kv::engine {

using TDateTime = double;

inline constexpr int32_t EmptyDayNumber = std::numeric_limits<int32_t>::min();
inline constexpr int32_t EmptyTime = -1;
inline constexpr int32_t DateDelta = 693594;  // day number of 1899-12-30
inline constexpr int32_t MSecsPerDay = 86400000;

// A DATETIME value as stored: day number, then milliseconds.
struct TZYRTimeStamp {
  int32_t Date;
  int32_t Time;
};

TDateTime DateToDateTime(int32_t D);
// Raises ERangeError when the day number does not fit 32 bits.
int32_t DateTimeToDate(TDateTime X);
TDateTime TimeToDateTime(int32_t T);
int32_t DateTimeToTime(TDateTime X);
TDateTime TimeStampToDateTime(TZYRTimeStamp S);
TZYRTimeStamp DateTimeToTimeStamp(TDateTime X);

// Calendar arithmetic on day numbers (any 64-bit count, no range limit).
int64_t DayNumberFromCivil(int64_t Year, int Month, int Day);
void CivilFromDayNumber(int64_t DayNumber, int64_t& Year, int& Month, int& Day);
bool IsLeapYear(int64_t Year);
int DaysInMonth(int64_t Year, int Month);

// A platform date-time split into its parts: date from the integral part,
// time of day from the fraction (rounded to milliseconds; a fraction that
// rounds to a whole day moves to the next day).
struct TDateTimeParts {
  int64_t Year;
  int Month, Day, Hour, Minute, Second, MilliSecond;
  int DayOfWeek;  // 1 = Monday .. 7 = Sunday
  int DayOfYear;  // 1 ..366
};
TDateTimeParts DecodeDateTime(TDateTime X);
// False for an impossible date or time (month 13, hour 24, ...).
bool TryEncodeDate(int64_t Year, int Month, int Day, TDateTime& X);
bool TryEncodeTime(int Hour, int Minute, int Second, int MilliSecond, TDateTime& X);

}  // namespace kv::engine
