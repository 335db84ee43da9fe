// The texts of numbers, dates and times that conversions write and read, in
// the engine's fixed formats: "." as decimal separator, dates "dd/mm/yyyy",
// times "hh:nn:ss". No locale is consulted. Also the single-byte (UTF-8) and
// wide (UTF-16) forms of text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/base/values/ZYRDataTypesDateTime.h"

namespace kv::engine {

inline constexpr char kDecimalSeparator = '.';
inline constexpr char kDateSeparator = '/';
inline constexpr char kTimeSeparator = ':';

// UTF-8 to UTF-16; a byte that starts no valid sequence becomes the lone
// surrogate 0xDC00 + byte, so that NarrowText gives the same bytes back.
std::u16string WidenText(std::string_view S);
// UTF-16 to UTF-8; lone surrogates 0xDC80-0xDCFF give their byte back, other
// lone surrogates U+FFFD.
std::string NarrowText(std::u16string_view S);

// Leading and trailing blanks are allowed; decimal, or hexadecimal after "$"
// or "0x"; false on anything else or outside the type.
bool TryTextToInt64(std::string_view S, int64_t& V);
bool TryTextToInt32(std::string_view S, int32_t& V);
// Plain or exponent form with "."; no infinities or NaNs.
bool TryTextToFloat(std::string_view S, double& V);
// A float rounded to four decimals within the currency range.
bool TryTextToCurrency(std::string_view S, double& V);

// Up to 15 significant digits, exponent form ("1.5E20", "1E-5") when needed.
std::string FloatToText(double V);
// Rounded to four decimals, no trailing zeros; raises ERangeError outside the currency range.
std::string CurrencyToText(double V);
// Rounds to four decimals as a currency amount; raises ERangeError outside the range.
double RoundCurrency(double V);

std::string DateToText(TDateTime X);      // dd/mm/yyyy
std::string TimeToText(TDateTime X);      // hh:nn:ss
std::string DateTimeToText(TDateTime X);  // the date, then the time unless it is midnight

// dd/mm/yyyy (one or two digits for day and month; a year of one or two
// digits falls in 1950-2049).
bool TryTextToDate(std::string_view S, TDateTime& X);
// hh:nn[:ss[.zzz]] with an optional AM or PM.
bool TryTextToTime(std::string_view S, TDateTime& X);
// A date, a time, or a date followed by a time.
bool TryTextToDateTime(std::string_view S, TDateTime& X);

}  // namespace kv::engine
