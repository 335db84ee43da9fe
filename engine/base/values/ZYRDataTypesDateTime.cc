/*
 * Converts between the stored day numbers and millisecond times and the double day count, and
 * splits or builds calendar dates. The day number is the hub: DecodeDateTime adds DateDelta and
 * passes the sum to CivilFromDayNumber, while TryEncodeDate calls DayNumberFromCivil and subtracts
 * DateDelta again. The functions share no mutable state, so they can be called in any order.
 */
#include "engine/base/values/ZYRDataTypesDateTime.h"

#include <cmath>

#include "engine/base/runtime/ZYRPlatformErrors.h"

namespace kv::engine {

TDateTime DateToDateTime(int32_t D) {
  return D == EmptyDayNumber ? 0.0 : static_cast<double>(D) - DateDelta;
}

int32_t DateTimeToDate(TDateTime X) {
  // The sum stays a double until it passes the range test, because casting an out-of-range double
  // to int32_t is undefined. NaN fails both comparisons, so the negated test throws for it too.
  const double d = std::trunc(X) + DateDelta;
  if (!(d >= -2147483648.0 && d <= 2147483647.0)) throw ERangeError();
  return static_cast<int32_t>(d);
}

TDateTime TimeToDateTime(int32_t T) {
  if (T == EmptyTime) return 0.0;
  // Whole days are dropped: 90000000 ms is 1.0416... days and yields 0.0416..., or 01:00.
  const double x = static_cast<double>(T) / MSecsPerDay;
  return x - std::trunc(x);
}

int32_t DateTimeToTime(TDateTime X) {
  // The fraction times a day is below 86400000 in magnitude, so it fits.
  const double frac = X - std::trunc(X);
  if (!std::isfinite(frac)) throw ERangeError();
  return static_cast<int32_t>(std::nearbyint(frac * MSecsPerDay));  // halves to even
}

TDateTime TimeStampToDateTime(TZYRTimeStamp S) {
  if (S.Time == EmptyTime) return DateToDateTime(S.Date);
  return DateToDateTime(S.Date) + TimeToDateTime(S.Time);
}

TZYRTimeStamp DateTimeToTimeStamp(TDateTime X) { return {DateTimeToDate(X), DateTimeToTime(X)}; }

// Day counts of the proleptic Gregorian calendar in 400-year eras, after
// H. Hinnant's public-domain algorithms; day 1 = 0001-01-01.
int64_t DayNumberFromCivil(int64_t Year, int Month, int Day) {
  // Years are counted from March, so a leap day falls at the end: 2024-02-29 has y = 2023 and doy
  // = 337 + 28 = 365.
  const int64_t y = Year - (Month <= 2);
  // C++ division truncates toward zero; the -399 makes it round down, so y = -1 lands in era -1
  // and yoe stays within 0..399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // With March as month 0, (153 * m + 2) / 5 is the number of days before month m: 0, 31, 61, 92
  // and so on.
  const int64_t doy = (153 * (Month + (Month > 2 ? -3 : 9)) + 2) / 5 + Day - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 305;  // 0000-03-01 is day -305
}

void CivilFromDayNumber(int64_t DayNumber, int64_t& Year, int& Month, int& Day) {
  const int64_t zz = DayNumber + 305;  // days since 0000-03-01
  const int64_t era = (zz >= 0 ? zz : zz - 146096) / 146097;
  const int64_t doe = zz - era * 146097;
  // The corrections take out the leap days before dividing by 365. On the last day of an era, doe
  // = 146096, they give 146096 - 100 + 4 - 1 = 145999, hence year 399 and not 400.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  Day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  Month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February go back to the following calendar year, so Month must be set first.
  Year = yoe + era * 400 + (Month <= 2);
}

bool IsLeapYear(int64_t Year) { return Year % 4 == 0 && (Year % 100 != 0 || Year % 400 == 0); }

int DaysInMonth(int64_t Year, int Month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Month indexes the table and must be 1..12; TryEncodeDate tests that before it calls here.
  return Month == 2 && IsLeapYear(Year) ? 29 : kDays[Month - 1];
}

TDateTimeParts DecodeDateTime(TDateTime X) {
  // The bound keeps the cast to int64_t below within range.
  if (!std::isfinite(X) || std::fabs(X) > 1e15) throw ERangeError();
  int64_t days = static_cast<int64_t>(std::trunc(X));
  // The fraction counts forward by its magnitude even before 1899-12-30: -1.25 is 1899-12-29 at
  // 06:00.
  int64_t ms = static_cast<int64_t>(std::nearbyint(std::fabs(X - std::trunc(X)) * MSecsPerDay));
  if (ms >= MSecsPerDay) {
    ms -= MSecsPerDay;
    days += X < 0 ? -1 : 1;
  }
  TDateTimeParts p{};
  const int64_t dn = days + DateDelta;
  CivilFromDayNumber(dn, p.Year, p.Month, p.Day);
  // The second % 7 keeps the result positive for day numbers below 1. Day 693594 gives 693593 % 7
  // = 5, so 6, a Saturday.
  p.DayOfWeek = static_cast<int>(((dn - 1) % 7 + 7) % 7) + 1;  // day 1 was a Monday
  p.DayOfYear = static_cast<int>(dn - DayNumberFromCivil(p.Year, 1, 1) + 1);
  p.Hour = static_cast<int>(ms / 3600000);
  p.Minute = static_cast<int>(ms / 60000 % 60);
  p.Second = static_cast<int>(ms / 1000 % 60);
  p.MilliSecond = static_cast<int>(ms % 1000);
  return p;
}

bool TryEncodeDate(int64_t Year, int Month, int Day, TDateTime& X) {
  if (Year < 1 || Year > 9999 || Month < 1 || Month > 12 || Day < 1 ||
      Day > DaysInMonth(Year, Month))
    return false;
  // X is written on success only; a refused date leaves the caller's value as it was.
  X = static_cast<double>(DayNumberFromCivil(Year, Month, Day) - DateDelta);
  return true;
}

bool TryEncodeTime(int Hour, int Minute, int Second, int MilliSecond, TDateTime& X) {
  if (Hour < 0 || Hour > 23 || Minute < 0 || Minute > 59 || Second < 0 || Second > 59 ||
      MilliSecond < 0 || MilliSecond > 999)
    return false;
  X = (Hour * 3600000.0 + Minute * 60000.0 + Second * 1000.0 + MilliSecond) / MSecsPerDay;
  return true;
}

}  // namespace kv::engine
