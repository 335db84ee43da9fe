/*
 * Turns numbers, dates and times into text and back in fixed formats, and converts text between
 * UTF-8 and UTF-16. The Try functions trim blanks, require the whole remaining text to be used up,
 * and return false for what they refuse, while the rounding of currency amounts raises
 * ERangeError. Parsers build on one another: 32-bit integers narrow the 64-bit result, currency
 * starts from the float parser, and dates and times share scanners that advance one index through
 * the text.
 */
#include "engine/base/values/ZYRVariantConvertText.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "common/Collation.h"
#include "engine/base/runtime/ZYRPlatformErrors.h"

namespace kv::engine {

namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}


// Reads up to maxDigits decimal digits at s[i]; false when there is none.
bool ReadNumber(std::string_view s, size_t& i, int maxDigits, int& v, int* digits = nullptr) {
  int n = 0;
  v = 0;
  while (i < s.size() && n < maxDigits && s[i] >= '0' && s[i] <= '9') v = v * 10 + (s[i++] - '0'), ++n;
  // The count tells apart texts of equal value: ".5" and ".005" both give 5, but mean 500 and 5
  // milliseconds.
  if (digits) *digits = n;
  return n > 0;
}

// Moves i only on a match, so a caller can test for an optional part and go on from the same
// place.
bool Expect(std::string_view s, size_t& i, char c) {
  if (i < s.size() && s[i] == c) return ++i, true;
  return false;
}

void SkipBlanks(std::string_view s, size_t& i) {
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
}

bool ScanDate(std::string_view s, size_t& i, TDateTime& x) {
  int d, m, y, yDigits;
  if (!ReadNumber(s, i, 2, d) || !Expect(s, i, kDateSeparator) || !ReadNumber(s, i, 2, m) ||
      !Expect(s, i, kDateSeparator) || !ReadNumber(s, i, 4, y, &yDigits))
    return false;
  // Goes by the digits written, not the value: "49" becomes 2049 and "50" 1950, but "0049" stays
  // year 49.
  if (yDigits <= 2) y += y < 50 ? 2000 : 1900;
  return TryEncodeDate(y, m, d, x);
}

bool ScanTime(std::string_view s, size_t& i, TDateTime& x) {
  int h, n, sec = 0, ms = 0;
  if (!ReadNumber(s, i, 2, h) || !Expect(s, i, kTimeSeparator) || !ReadNumber(s, i, 2, n))
    return false;
  if (Expect(s, i, kTimeSeparator)) {
    if (!ReadNumber(s, i, 2, sec)) return false;
    if (Expect(s, i, kDecimalSeparator)) {
      int digits;
      if (!ReadNumber(s, i, 3, ms, &digits)) return false;
      // Scales a short fraction to milliseconds: ".5" goes from 5 to 50 to 500.
      for (; digits < 3; ++digits) ms *= 10;
    }
  }
  // Looks ahead with j, so that i stays right after the time when no AM or PM follows.
  size_t j = i;
  SkipBlanks(s, j);
  if (j + 2 <= s.size()) {
    const char a = static_cast<char>(s[j] & ~0x20), m = static_cast<char>(s[j + 1] & ~0x20);
    if ((a == 'A' || a == 'P') && m == 'M') {
      if (h < 1 || h > 12) return false;
      // 12 AM becomes 0, 12 PM stays 12 and 1 PM becomes 13.
      h = (h % 12) + (a == 'P' ? 12 : 0);
      i = j + 2;
    }
  }
  return TryEncodeTime(h, n, sec, ms, x);
}

// A scanner may stop early; comparing i with the size refuses "10/05/2020x", whose date alone
// would scan.
template <class F>
bool WholeText(std::string_view s, F scan) {
  s = Trim(s);
  size_t i = 0;
  return scan(s, i) && i == s.size();
}

void TwoDigits(std::string& out, int v) {
  out += static_cast<char>('0' + v / 10);
  out += static_cast<char>('0' + v % 10);
}

// The largest int64_t divided by 10000, as amounts are counted in ten-thousandths.
constexpr double kCurrencyLimit = 922337203685477.5807;

}  // namespace

std::u16string WidenText(std::string_view S) {
  std::u16string out;
  out.reserve(S.size());
  for (size_t i = 0; i < S.size();) {
    const char32_t c = NextCodePointUtf8(S, i);
    if (c >= 0x10000) {
      // U+1F600 leaves 0xF600 after the subtraction: the upper bits give 0xD83D, the lower ten
      // 0xDE00.
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

std::string NarrowText(std::u16string_view S) {
  std::string out;
  out.reserve(S.size());
  for (size_t i = 0; i < S.size();) {
    const char32_t c = NextCodePointUtf16(S, i);
    // Must come before the general surrogate test, which includes this range and would write
    // U+FFFD instead of the byte.
    if (c >= 0xDC80 && c <= 0xDCFF)
      out += static_cast<char>(c - 0xDC00);
    else if (c >= 0xD800 && c < 0xE000)
      AppendCodePointUtf8(out, 0xFFFD);
    else
      AppendCodePointUtf8(out, c);
  }
  return out;
}

bool TryTextToInt64(std::string_view S, int64_t& V) {
  S = Trim(S);
  bool neg = false;
  if (!S.empty() && (S[0] == '+' || S[0] == '-')) neg = S[0] == '-', S.remove_prefix(1);
  int base = 10;
  if (!S.empty() && S[0] == '$')
    base = 16, S.remove_prefix(1);
  else if (S.size() > 2 && S[0] == '0' && (S[1] == 'x' || S[1] == 'X'))
    base = 16, S.remove_prefix(2);
  // Refuses "-", "$" and a second sign, as in "+-5" or "$-5".
  if (S.empty() || S[0] == '+' || S[0] == '-') return false;
  // The magnitude is read unsigned because that of the smallest int64_t, 2^63, does not fit the
  // signed type.
  uint64_t mag = 0;
  const auto [end, ec] = std::from_chars(S.data(), S.data() + S.size(), mag, base);
  if (ec != std::errc() || end != S.data() + S.size()) return false;
  if (neg) {
    if (mag > uint64_t{1} << 63) return false;
    V = static_cast<int64_t>(0 - mag);
  } else {
    if (mag > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return false;
    V = static_cast<int64_t>(mag);
  }
  return true;
}

bool TryTextToInt32(std::string_view S, int32_t& V) {
  // A local takes the wide result, so V keeps its old value when the text is refused.
  int64_t v;
  if (!TryTextToInt64(S, v) || v < std::numeric_limits<int32_t>::min() ||
      v > std::numeric_limits<int32_t>::max())
    return false;
  V = static_cast<int32_t>(v);
  return true;
}

bool TryTextToFloat(std::string_view S, double& V) {
  S = Trim(S);
  bool neg = false;
  if (!S.empty() && (S[0] == '+' || S[0] == '-')) neg = S[0] == '-', S.remove_prefix(1);
  // Keeps out "inf" and "nan", which from_chars would accept.
  if (S.empty() || !((S[0] >= '0' && S[0] <= '9') || S[0] == kDecimalSeparator)) return false;
  double v;
  const auto [end, ec] =
      std::from_chars(S.data(), S.data() + S.size(), v, std::chars_format::general);
  if (ec != std::errc() || end != S.data() + S.size()) return false;
  V = neg ? -v : v;
  return true;
}

double RoundCurrency(double V) {
  const double scaled = std::nearbyint(V * 10000.0);
  // Written as a negated <= so that a NaN, for which every comparison is false, raises too.
  if (!(std::fabs(scaled) <= kCurrencyLimit * 10000.0)) throw ERangeError();
  return scaled / 10000.0;
}

bool TryTextToCurrency(std::string_view S, double& V) {
  double v;
  // The range is tested first so that too large an amount gives false, not the ERangeError of
  // RoundCurrency.
  if (!TryTextToFloat(S, v) || !(std::fabs(v) <= kCurrencyLimit)) return false;
  V = RoundCurrency(v);
  return true;
}

std::string FloatToText(double V) {
  if (std::isnan(V)) return "NAN";
  if (std::isinf(V)) return V < 0 ? "-INF" : "INF";
  // Negative zero also compares equal to 0 and so loses its sign.
  if (V == 0) return "0";
  char buf[64];
  // Fifteen digits hide binary rounding noise: 0.1 + 0.2 gives "0.3".
  const auto r = std::to_chars(buf, buf + sizeof buf, V, std::chars_format::general, 15);
  std::string s(buf, r.ptr);
  const size_t e = s.find('e');
  if (e == std::string::npos) return s;
  // "1.5e+20" -> "1.5E20", "1e-05" -> "1E-5"
  std::string out = s.substr(0, e) + "E";
  size_t k = e + 1;
  if (s[k] == '-') out += '-';
  if (s[k] == '+' || s[k] == '-') ++k;
  while (k + 1 < s.size() && s[k] == '0') ++k;
  return out + s.substr(k);
}

std::string CurrencyToText(double V) {
  const double scaled = std::nearbyint(V * 10000.0);
  if (!(std::fabs(scaled) <= kCurrencyLimit * 10000.0)) throw ERangeError();
  const int64_t n = static_cast<int64_t>(scaled);
  // Negated as unsigned, since the smallest int64_t has no positive counterpart.
  const uint64_t mag = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  std::string out = n < 0 ? "-" : "";
  out += std::to_string(mag / 10000);
  uint64_t frac = mag % 10000;
  if (frac != 0) {
    // Adding 10000 keeps leading zeros: for 1.05 the fraction 500 becomes "10500", then "0500",
    // then "05".
    std::string digits = std::to_string(frac + 10000).substr(1);
    while (digits.back() == '0') digits.pop_back();
    out += kDecimalSeparator + digits;
  }
  return out;
}

std::string DateToText(TDateTime X) {
  const TDateTimeParts p = DecodeDateTime(X);
  std::string out;
  TwoDigits(out, p.Day);
  out += kDateSeparator;
  TwoDigits(out, p.Month);
  out += kDateSeparator;
  std::string year = std::to_string(p.Year < 0 ? -p.Year : p.Year);
  // Padding lets ScanDate read an early year back unchanged, as two digits would be moved into
  // 1950-2049.
  if (year.size() < 4) year.insert(0, 4 - year.size(), '0');
  return out + (p.Year < 0 ? "-" : "") + year;
}

std::string TimeToText(TDateTime X) {
  // trunc cuts toward zero, so -1.25 leaves -0.25, where floor would leave 0.75.
  const TDateTimeParts p = DecodeDateTime(X - std::trunc(X));
  std::string out;
  TwoDigits(out, p.Hour);
  out += kTimeSeparator;
  TwoDigits(out, p.Minute);
  out += kTimeSeparator;
  TwoDigits(out, p.Second);
  return out;
}

std::string DateTimeToText(TDateTime X) {
  const TDateTimeParts p = DecodeDateTime(X);
  std::string out = DateToText(X);
  // Milliseconds are neither tested nor written, so half a second past midnight gives the date
  // alone.
  if (p.Hour != 0 || p.Minute != 0 || p.Second != 0) {
    out += ' ';
    out += TimeToText(X);
  }
  return out;
}

bool TryTextToDate(std::string_view S, TDateTime& X) {
  return WholeText(S, [&](std::string_view s, size_t& i) { return ScanDate(s, i, X); });
}

bool TryTextToTime(std::string_view S, TDateTime& X) {
  return WholeText(S, [&](std::string_view s, size_t& i) { return ScanTime(s, i, X); });
}

bool TryTextToDateTime(std::string_view S, TDateTime& X) {
  return WholeText(S, [&](std::string_view s, size_t& i) {
    TDateTime d, t = 0;
    const size_t start = i;
    if (!ScanDate(s, i, d)) {
      // The failed date scan has moved i: in "12:30" it took 12 as the day before missing the
      // separator.
      i = start;
      if (!ScanTime(s, i, t)) return false;
      X = t;
      return true;
    }
    if (i < s.size()) {
      SkipBlanks(s, i);
      if (!ScanTime(s, i, t)) return false;
    }
    // 29/12/1899 06:00 has d = -1 and t = 0.25 and gives -1.25; adding would give -0.75, 18:00 on
    // the next day.
    X = d < 0 ? d - t : d + t;  // before 1899-12-30 the fraction counts away from zero
    return true;
  });
}

}  // namespace kv::engine
