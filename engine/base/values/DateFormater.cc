/*
 * A format text is compiled once into a list of tokens, and that list then drives formatting,
 * parsing and the length bound. A token's kind is its index in the token table, while quoted or
 * unrecognised text becomes a literal. Formatting decodes the date and appends one piece per
 * token. Parsing walks the input with a scanner in the same token order, gathers fields that start
 * at 0 for "not given", and encodes date and time at the end.
 */
#include "engine/base/values/DateFormater.h"

#include <cmath>

#include "engine/base/runtime/ZYRException.h"
#include "engine/base/runtime/ZYRPlatformErrors.h"
#include "engine/base/values/ZYRVariantConvertText.h"

namespace kv::engine {

namespace {

// The order must match kTokens entry by entry, since Compile stores the table index as the kind
// and GetMaxTextLength indexes the table with it.
enum TKind : uint8_t {
  tkYYYY, tkYY, tkYEAR, tkQ, tkMONTH, tkMON, tkMM, tkM, tkRM, tkDDD, tkDD, tkDAY, tkDY, tkDW, tkD,
  tkHH12, tkHH24, tkHH, tkH12, tkH24, tkH, tkNN, tkN, tkSS, tkS, tkZZZ, tkZ, tkAMPM, tkLiteral
};

// Token texts in matching order, with the longest text each can produce.
struct TTokenInfo {
  const char* Text;
  int32_t MaxLength;
};
constexpr TTokenInfo kTokens[] = {
    {"YYYY", 4}, {"YY", 2},  {"YEAR", 4}, {"Q", 1},    {"MONTH", 9}, {"MON", 3}, {"MM", 2},
    {"M", 2},    {"RM", 4},  {"DDD", 3},  {"DD", 2},   {"DAY", 12},  {"DY", 3},  {"DW", 2},
    {"D", 2},    {"HH12", 2}, {"HH24", 2}, {"HH", 2},  {"H12", 2},   {"H24", 2}, {"H", 2},
    {"NN", 2},   {"N", 2},   {"SS", 2},   {"S", 2},    {"ZZZ", 3},   {"Z", 3},   {"AMPM", 2},
};
// The length of "MONTH". Compile tries no longer piece, so a longer token added to the table would
// not be found until this grows.
constexpr size_t kLongestToken = 5;

constexpr const char* kMonthNames[] = {"January", "February", "March",     "April",
                                       "May",     "June",     "July",      "August",
                                       "September", "October", "November", "December"};
constexpr const char* kDayNames[] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                     "Friday", "Saturday", "Sunday"};
constexpr const char* kRoman[] = {"I", "II", "III", "IV", "V", "VI",
                                  "VII", "VIII", "IX", "X", "XI", "XII"};

// Folds ASCII letters only and leaves other bytes alone, so matching does not depend on the
// locale.
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t k = 0; k < a.size(); ++k)
    if (Upper(a[k]) != Upper(b[k])) return false;
  return true;
}

// The width is a minimum and does not count the sign: -5 at width 3 gives "-005", and 1234 at
// width 2 stays whole.
std::string Padded(int64_t v, size_t width) {
  std::string s = std::to_string(v < 0 ? -v : v);
  if (s.size() < width) s.insert(0, width - s.size(), '0');
  return v < 0 ? "-" + s : s;
}

// A 12-hour clock reads 12 at noon and midnight.
int Hour12(int hour) { return hour % 12 == 0 ? 12 : hour % 12; }

// Reads the parse fields from a text position by position.
class TScanner {
 public:
  // Keeps a view, not a copy, so the text must outlive the scanner.
  explicit TScanner(std::string_view text) : FText(text) {}

  // The character at P unconditionally, then digits, up to k characters in all.
  int Number(size_t k) {
    // Stops early at a non-digit, so with k = 2 both "5/" and "05/" give 5. The first character is
    // taken whatever it is, which leaves a wrong one for ToInt to judge.
    size_t n = FPos < FText.size() ? 1 : 0;
    while (n < k && FPos + n < FText.size() && FText[FPos + n] >= '0' && FText[FPos + n] <= '9') ++n;
    return ToInt(Take(n));
  }
  // Exactly k characters (fewer at the end of the text).
  std::string_view Fixed(size_t k) { return Take(std::min(k, FText.size() - FPos)); }
  int FixedNumber(size_t k) { return ToInt(Fixed(k)); }
  // Literals are passed over without being compared. Stopping at the end keeps FPos within the
  // text, which Fixed and substr depend on.
  void Skip(size_t k) { FPos = std::min(FText.size(), FPos + k); }

  // One of the names, longest first so that no name stops inside a longer one; -1 when none.
  template <size_t N>
  int Name(const char* const (&names)[N], size_t prefix) {
    // A prefix of 3 compares the short names and 0 the full ones. The strict length test makes the
    // first of equally long matches win.
    int best = -1;
    size_t bestLen = 0;
    for (size_t k = 0; k < N; ++k) {
      const std::string_view full(names[k]);
      const std::string_view name = prefix ? full.substr(0, prefix) : full;
      if (name.size() > bestLen && FPos + name.size() <= FText.size() &&
          SameText(FText.substr(FPos, name.size()), name)) {
        best = static_cast<int>(k);
        bestLen = name.size();
      }
    }
    if (best < 0) throw EConvertError("'" + std::string(FText.substr(FPos)) + "' is not a valid name");
    FPos += bestLen;
    return best;
  }

  int Roman() {
    // Four characters are enough for the longest numeral, VIII. In "VII-" the scan stops at the
    // dash and returns 7.
    size_t n = FPos < FText.size() ? 1 : 0;
    while (n < 4 && FPos + n < FText.size() &&
           (FText[FPos + n] == 'I' || FText[FPos + n] == 'V' || FText[FPos + n] == 'X'))
      ++n;
    const std::string_view r = Take(n);
    for (int m = 0; m < 12; ++m)
      if (SameText(r, kRoman[m])) return m + 1;
    throw EConvertError("'" + std::string(r) + "' is not a valid month");
  }

 private:
  // Callers limit n to what is left; FPos advances by n even where substr would return less.
  std::string_view Take(size_t n) {
    const std::string_view s = FText.substr(FPos, n);
    FPos += n;
    return s;
  }
  static int ToInt(std::string_view s) {
    int32_t v;
    if (!TryTextToInt32(s, v)) throw EConvertError("'" + std::string(s) + "' is not a valid integer value");
    return v;
  }

  std::string_view FText;
  size_t FPos = 0;
};

}  // namespace

TDateFormater::TDateFormater(std::string_view Format) { Compile(Format); }

// At each place the longest token wins, so "DD.MM" becomes DD, the literal "." and MM. Letters
// outside quotes can be tokens too: "Date" yields the day followed by "ate", so words need quotes.
void TDateFormater::Compile(std::string_view Format) {
  FTokens.clear();
  std::string pending;  // literal text since the last token
  auto flush = [&] {
    if (!pending.empty()) FTokens.push_back({LiteralToken, std::move(pending)});
    // A moved-from string has an unspecified value, so it is emptied before more literal text is
    // collected.
    pending.clear();
  };
  size_t i = 0;
  while (i < Format.size()) {
    const char c = Format[i];
    if (c == '\'' || c == '"') {
      flush();
      const size_t close = Format.find(c, i + 1);
      // A quote that is never closed takes the rest of the format as literal text.
      const size_t end = close == std::string_view::npos ? Format.size() : close;
      FTokens.push_back({LiteralToken, std::string(Format.substr(i + 1, end - i - 1))});
      i = close == std::string_view::npos ? Format.size() : close + 1;
      continue;
    }
    bool hit = false;
    for (size_t n = std::min(kLongestToken, Format.size() - i); n >= 1 && !hit; --n) {
      const std::string_view text = Format.substr(i, n);
      for (uint8_t kind = 0; kind < std::size(kTokens); ++kind)
        if (SameText(text, kTokens[kind].Text)) {
          // Literal text gathered so far must go in before the token to keep the order of the
          // format.
          flush();
          FTokens.push_back({kind, std::string(text)});
          i += n;
          hit = true;
          break;
        }
    }
    if (!hit) pending += Format[i++];
  }
  flush();
}

std::string TDateFormater::DateTimeToStr(TDateTime DateTime) const {
  const TDateTimeParts p = DecodeDateTime(DateTime);
  // Callers size their text by GetMaxTextLength, which holds for years 1-9999 only.
  if (p.Year < 1 || p.Year > 9999) throw ERangeError();
  std::string out;
  for (const TDateFormatToken& t : FTokens) {
    switch (t.Kind) {
      case tkYYYY: case tkYEAR: out += Padded(p.Year, 4); break;
      case tkYY: out += Padded(((p.Year % 100) + 100) % 100, 2); break;
      // Months 1-3 give 1 and 4-6 give 2; May is (5 - 1) / 3 + 1 = 2.
      case tkQ: out += std::to_string((p.Month - 1) / 3 + 1); break;
      case tkMONTH: out += kMonthNames[p.Month - 1]; break;
      case tkMON: out += std::string_view(kMonthNames[p.Month - 1]).substr(0, 3); break;
      case tkMM: out += Padded(p.Month, 2); break;
      case tkM: out += std::to_string(p.Month); break;
      case tkRM: out += kRoman[p.Month - 1]; break;
      case tkDDD: out += std::to_string(p.DayOfYear); break;
      case tkDD: out += Padded(p.Day, 2); break;
      case tkD: out += std::to_string(p.Day); break;
      // Day 1 is Monday, the first entry of the names.
      case tkDAY: out += kDayNames[p.DayOfWeek - 1]; break;
      case tkDY: out += std::string_view(kDayNames[p.DayOfWeek - 1]).substr(0, 3); break;
      case tkDW: out += std::to_string(p.DayOfWeek); break;
      // HH without a suffix is the 12-hour clock: hour 0 prints 12 and hour 13 prints 01. Only the
      // forms with 24 print the hour as it is.
      case tkHH12: case tkHH: out += Padded(Hour12(p.Hour), 2); break;
      case tkH12: case tkH: out += std::to_string(Hour12(p.Hour)); break;
      case tkHH24: out += Padded(p.Hour, 2); break;
      case tkH24: out += std::to_string(p.Hour); break;
      case tkNN: out += Padded(p.Minute, 2); break;
      case tkN: out += std::to_string(p.Minute); break;
      case tkSS: out += Padded(p.Second, 2); break;
      case tkS: out += std::to_string(p.Second); break;
      case tkZZZ: out += Padded(p.MilliSecond, 3); break;
      case tkZ: out += std::to_string(p.MilliSecond); break;
      case tkAMPM: out += p.Hour >= 12 ? "PM" : "AM"; break;
      default: out += t.Text; break;
    }
  }
  return out;
}

// When several tokens set the same field, the last one in the format wins.
TDateTime TDateFormater::StrToDateTime(std::string_view Text) const {
  int year = 0, month = 0, day = 0, dayOfYear = 0, hour = 0, minute = 0, second = 0, ms = 0;
  TScanner s(Text);
  for (const TDateFormatToken& t : FTokens) {
    switch (t.Kind) {
      case tkYYYY: case tkYEAR: year = s.FixedNumber(4); break;
      case tkYY: {
        const int y = s.FixedNumber(2);
        // Two-digit years pivot at 30: 29 is 2029 and 30 is 1930.
        year = y < 30 ? y + 2000 : y + 1900;
        break;
      }
      // A quarter stands for its first month, so 2 gives April. It sets no day, so a date still
      // needs one from another token.
      case tkQ: month = 3 * s.FixedNumber(1) - 2; break;
      case tkMONTH: month = s.Name(kMonthNames, 0) + 1; break;
      case tkMON: month = s.Name(kMonthNames, 3) + 1; break;
      case tkMM: case tkM: month = s.Number(2); break;
      case tkRM: month = s.Roman(); break;
      case tkDDD: dayOfYear = s.Number(3); break;
      case tkDD: case tkD: day = s.Number(2); break;
      // Weekday fields must be readable but are then dropped; they are not checked against the
      // date.
      case tkDAY: s.Name(kDayNames, 0); break;
      case tkDY: s.Name(kDayNames, 3); break;
      case tkDW: s.Number(1); break;
      case tkHH12: case tkHH24: case tkHH: case tkH12: case tkH24: case tkH: hour = s.Number(2); break;
      case tkNN: case tkN: minute = s.Number(2); break;
      case tkSS: case tkS: second = s.Number(2); break;
      case tkZZZ: case tkZ: ms = s.Number(3); break;
      // Adjusts the hour read so far, so it counts only when it follows the hour in the format. 3
      // PM becomes 15, 12 PM stays 12 and 12 AM becomes 0.
      case tkAMPM: {
        const std::string_view w = s.Fixed(2);
        if (SameText(w, "PM")) {
          if (hour < 12) hour += 12;
        } else if (SameText(w, "AM")) {
          if (hour == 12) hour = 0;
        } else {
          throw EZYRException::CreateFmt(30129, "AM/PM word expected, but '%s' found", std::string(w));
        }
        break;
      }
      default: s.Skip(t.Text.size()); break;
    }
  }
  // A day of the year places the date when month and day were not given.
  if (dayOfYear > 0 && year > 0 && month == 0 && day == 0 && dayOfYear <= (IsLeapYear(year) ? 366 : 365)) {
    int64_t y;
    // Day 1 is 1 January itself, hence the - 1. Day 60 is 29 February in 2024 and 1 March in 2023.
    CivilFromDayNumber(DayNumberFromCivil(year, 1, 1) + dayOfYear - 1, y, month, day);
  }
  TDateTime date = 0, time = 0;
  // With year, month or day still 0 the date part stays 0 and no error is raised, which lets a
  // format hold a time alone.
  if (year != 0 && month != 0 && day != 0 && !TryEncodeDate(year, month, day, date))
    throw EConvertError("Invalid argument to date encode");
  if (!TryEncodeTime(hour, minute, second, ms, time)) throw EConvertError("Invalid argument to time encode");
  // The fraction counts away from zero on days before day 0, so day -1 at 06:00 is -1.25, not
  // -0.75.
  return date < 0 ? date - time : date + time;
}

// An upper bound, summed from each literal's own length and each token's table maximum: "DD.MM"
// gives 2 + 1 + 2 = 5.
int32_t TDateFormater::GetMaxTextLength() const {
  int32_t n = 0;
  for (const TDateFormatToken& t : FTokens)
    n += t.Kind == LiteralToken ? static_cast<int32_t>(t.Text.size()) : kTokens[t.Kind].MaxLength;
  return n;
}

}  // namespace kv::engine
