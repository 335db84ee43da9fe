// TDateFormater: compilation, formatting against Python's strftime names and
// day counts, parsing back what formatting writes, and the parse errors.
#include "engine/base/values/DateFormater.h"

#include <gtest/gtest.h>

#include "tests/support/PythonLines.h"

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <sstream>

#include "engine/base/runtime/ZYRException.h"
#include "engine/base/runtime/ZYRPlatformErrors.h"

namespace kv::engine {
namespace {

// Encodes the two halves apart and adds them. The sum names the given moment from 1899-12-30 on,
// or at midnight on any date. Earlier days are negative, so day -10 plus 0.25 gives -9.75, which
// reads as day -9 at 18:00. A failed encode marks the test as failed but does not stop it.
TDateTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
  TDateTime date, time;
  EXPECT_TRUE(TryEncodeDate(y, mo, d, date));
  EXPECT_TRUE(TryEncodeTime(h, mi, s, ms, time));
  return date + time;
}

// Compares the tokens as pairs of kind and text. Kind 28 is literal text, whether a separator, a
// quoted run or a letter that starts no field, and neighbouring literals stay separate tokens. The
// longest field name wins: DDD is one token of kind 9, not DD followed by D.
TEST(DateFormater, Compile) {
  struct {
    const char* format;
    std::vector<std::pair<int, std::string>> tokens;
  } cases[] = {
      {"DD.MM.YYYY", {{10, "DD"}, {28, "."}, {6, "MM"}, {28, "."}, {0, "YYYY"}}},
      {"MONTH", {{4, "MONTH"}}},
      {"hh24:nn", {{16, "hh24"}, {28, ":"}, {21, "nn"}}},
      {"'Q'Q YYYY", {{28, "Q"}, {3, "Q"}, {28, " "}, {0, "YYYY"}}},
      {"\"it's\"''x", {{28, "it's"}, {28, ""}, {28, "x"}}},
      {"DDD", {{9, "DDD"}}},
  };
  for (const auto& c : cases) {
    const TDateFormater f(c.format);
    std::vector<std::pair<int, std::string>> got;
    for (const auto& t : f.Tokens()) got.emplace_back(t.Kind, t.Text);
    EXPECT_EQ(got, c.tokens) << c.format;
  }
  // The bound adds up the widest text of each token, here 2 + 1 + 3 + 1 + 4 = 11.
  EXPECT_EQ(TDateFormater("DD-MON-YYYY").GetMaxTextLength(), 11);
  EXPECT_EQ(TDateFormater("DAY").GetMaxTextLength(), 12);
  // The length holds for every date shown; a year outside 1-9999 is refused.
  const TDateFormater ymd("YYYY-MM-DD");
  EXPECT_EQ(ymd.DateTimeToStr(2958465).size(), 10u);  // 9999-12-31
  EXPECT_THROW(ymd.DateTimeToStr(2958466), ERangeError);
  EXPECT_THROW(ymd.DateTimeToStr(-693594), ERangeError);  // year 0
  // Far beyond a 32-bit day number, so a huge value must be refused too and not wrap round to a
  // day that looks valid.
  EXPECT_THROW(ymd.DateTimeToStr(1e14), ERangeError);
}

// Each row is checked in both directions. Rows without date fields use 1899-12-30, which is day 0,
// because that is the date parsing leaves when the text names none.
TEST(DateFormater, FormatAndParse) {
  struct {
    const char* format;
    TDateTime value;
    const char* text;
  } cases[] = {
      {"YYYY-MM-DD HH24:NN:SS", At(2004, 3, 9, 17, 5, 2), "2004-03-09 17:05:02"},
      {"HH:NN AMPM", At(1899, 12, 30, 12, 30), "12:30 PM"},  // noon reads 12 on a 12-hour clock
      {"HH:NN AMPM", At(1899, 12, 30, 0, 30), "12:30 AM"},
      {"H12 AMPM", At(1899, 12, 30, 15), "3 PM"},
      {"DD RM YYYY", At(2004, 9, 15), "15 IX 2004"},
      {"DD RM YYYY", At(2004, 8, 15), "15 VIII 2004"},
      {"DD-MON-YYYY", At(2004, 3, 9), "09-Mar-2004"},
      {"DAY, D MONTH YYYY", At(2004, 9, 15), "Wednesday, 15 September 2004"},
      {"DY DD/MM/YY", At(2029, 1, 2), "Tue 02/01/29"},
      {"DDD YYYY", At(2004, 12, 31), "366 2004"},
      {"DW DD.MM.YYYY", At(2004, 3, 7), "7 07.03.2004"},
      {"HH24:NN:SS.ZZZ", At(1899, 12, 30, 9, 15, 1, 7), "09:15:01.007"},
      {"H24.N.S.Z", At(1899, 12, 30, 9, 5, 1, 70), "9.5.1.70"},
  };
  for (const auto& c : cases) {
    const TDateFormater f(c.format);
    EXPECT_EQ(f.DateTimeToStr(c.value), c.text) << c.format;
    // 1e-9 of a day is about 0.09 ms, so rounding passes while an error of one millisecond (about
    // 1.16e-8) still fails.
    EXPECT_NEAR(f.StrToDateTime(c.text), c.value, 1e-9) << c.format << " <- " << c.text;
  }
  // The quarter sets the month but no day, so the date part stays 1899-12-30.
  const TDateFormater q("'Q'Q YYYY");
  EXPECT_EQ(q.DateTimeToStr(At(2004, 5, 1)), "Q2 2004");
  EXPECT_EQ(q.StrToDateTime("Q2 2004"), 0.0);
  // Two-digit years turn over between 29 and 30: 30 reads as 1930 here, while 29 in the table
  // above reads as 2029.
  EXPECT_EQ(TDateFormater("YY-MM-DD").StrToDateTime("30-01-01"), At(1930, 1, 1));
  // 9.25 hours / 24 = 0.3854166..., with no day part.
  EXPECT_NEAR(TDateFormater("HH24:NN").StrToDateTime("09:15"), 0.3854166666, 1e-9);
  // Parsing takes one digit for MM and DD, although formatting pads both to two.
  EXPECT_EQ(TDateFormater("MM/DD/YYYY").StrToDateTime("3/9/2004"), At(2004, 3, 9));
  EXPECT_EQ(TDateFormater("DD.MM.YYYY").StrToDateTime("09.03.1700") , At(1700, 3, 9));
}

TEST(DateFormater, ParseErrors) {
  // With HH24 the hour 13 is valid, so the first thing wrong in the text is the word after it.
  const TDateFormater ampm("HH24:NN AMPM");
  try {
    ampm.StrToDateTime("13:00 XM");
    FAIL();
  } catch (const EZYRException& e) {
    EXPECT_EQ(e.NativeError(), 30129);
    EXPECT_NE(std::string(e.what()).find("AM/PM word expected, but 'XM' found"), std::string::npos);
  }
  const TDateFormater f("DD.MM.YYYY HH24:NN");
  EXPECT_THROW(f.StrToDateTime("xx.03.2004 10:00"), EConvertError);
  // Each number is in its own range here; only the calendar shows that February has no day 31.
  EXPECT_THROW(f.StrToDateTime("31.02.2004 10:00"), EConvertError);
  EXPECT_THROW(f.StrToDateTime("01.02.2004 25:00"), EConvertError);
  EXPECT_THROW(f.StrToDateTime("01.02.2004"), EConvertError);  // the text ends early
  EXPECT_THROW(TDateFormater("MON").StrToDateTime("Xyz"), EConvertError);
  EXPECT_EQ(f.StrToDateTime("01.02.2004 10:00"), At(2004, 2, 1, 10));  // still usable

  // Any text gives a date-time or one of these errors.
  std::mt19937 rng(29);
  // The fields overlap on purpose: year, month and day can each be given several times and
  // contradict one another.
  const TDateFormater all("YYYY YY Q MONTH MON MM RM DDD DD DAY DY DW HH12 AMPM NN SS ZZZ 'x'");
  for (int k = 0; k < 3000; ++k) {
    std::string text;
    // Texts are 0 to 59 characters long. The literal holds 28 characters, so the index never
    // reaches its terminator; change both together.
    for (int n = rng() % 60; n > 0; --n) text += "0123456789 AMPVIXJanMonday:."[rng() % 28];
    try {
      all.StrToDateTime(text);
    } catch (const EConvertError&) {
    } catch (const EZYRException& e) {
      EXPECT_EQ(e.NativeError(), 30129);
    }
  }
}

// Names, week days and day counts of random dates against Python's strftime.
TEST(DateFormater, MatchesPythonStrftime) {
  std::mt19937 rng(17);
  std::vector<TDateTime> values;
  // Days stop at 28 so that every month accepts them. The order in which the arguments draw from
  // rng is up to the compiler, so the dates can differ between builds; the checks do not depend on
  // them.
  for (int k = 0; k < 200; ++k)
    values.push_back(At(1 + rng() % 9999, 1 + rng() % 12, 1 + rng() % 28, rng() % 24, rng() % 60,
                        rng() % 60));
  std::ostringstream script;
  // 17 significant digits bring a double back exactly, so Python works on the same values.
  script.precision(17);
  script << "import datetime\nfor x in [";
  for (TDateTime x : values) script << x << ",";
  // Before 1899-12-30 the date is the integral part and the time the fraction's magnitude.
  script << "]:\n n=int(x)\n d=datetime.datetime(1899,12,30)+datetime.timedelta(days=n,"
            "seconds=round(abs(x-n)*86400))\n"
            " print('%04d'%d.year,d.strftime('|%m|%d|%A|%a|%B|%b|%H|%I|%p|%M|%S|'),"
            "int(d.strftime('%j')),'|',d.isoweekday(),sep='')\n";
  const std::vector<std::string> printed = kv::test::RunPythonLines(script.str());
  // Must stop the test here, since the loop below indexes printed by the position of the value.
  ASSERT_EQ(printed.size(), values.size()) << "python3 failed";
  // The order and separators mirror the script's print. DDD is unpadded, hence the int() around %j
  // there, and DW counts Monday as 1 to Sunday as 7, as isoweekday does.
  const TDateFormater f("YYYY|MM|DD|DAY|DY|MONTH|MON|HH24|HH12|AMPM|NN|SS|DDD|DW");
  for (size_t i = 0; i < values.size(); ++i) {
    const std::string& want = printed[i];
    EXPECT_EQ(f.DateTimeToStr(values[i]), want);
    // Doubles near three million days are about 5e-10 apart, so the limit is wider than that but
    // still under a millisecond.
    EXPECT_NEAR(f.StrToDateTime(want), values[i], 1e-8) << want;
  }
}

}  // namespace
}  // namespace kv::engine
