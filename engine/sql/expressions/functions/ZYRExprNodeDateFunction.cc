/*
 * Reads the clock or converts between dates and text, as the operator selects, and leaves the
 * result in FValue, which is cleared to the result's type before a value is stored. A date-time is
 * a single number whose whole part is the date and whose fraction is the time of day. TODATE and
 * TOSTRING go through FFormatter, so they need the constructor that takes a format.
 */
#include "engine/sql/expressions/functions/ZYRExprNodeDateFunction.h"

#include <cmath>
#include <ctime>

#include "engine/base/runtime/ZYRException.h"

namespace kv::engine::sql {

TDateTime LocalNow() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  std::tm tm{};
  localtime_r(&ts.tv_sec, &tm);
  TDateTime date = 0, time = 0;
  TryEncodeDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, date);
  // tm_sec reaches 60 in a leap second, hence the cap at 59.
  TryEncodeTime(tm.tm_hour, tm.tm_min, std::min(tm.tm_sec, 59), static_cast<int>(ts.tv_nsec / 1000000), time);
  return date + time;
}

TZYRVariant& TZYRExprNodeDateFunction::Evaluate() {
  switch (FOperator) {
    case eoSysDate:
      FValue.Clear(bftDateTime);
      FValue.SetAsDateTime(LocalNow());
      break;
    case eoCurrentDate:
      FValue.Clear(bftDate);
      FValue.SetAsDate(std::floor(LocalNow()));
      break;
    case eoCurrentTime: {
      // One reading serves both terms below; two readings around midnight could pair different
      // days.
      const TDateTime now = LocalNow();
      FValue.Clear(bftTime);
      FValue.SetAsTime(now - std::floor(now));
      break;
    }
    case eoToDate: {
      const TZYRVariant& v = FOperands[0]->Evaluate();
      FValue.Clear(bftDateTime);
      if (v.IsNull()) break;
      const TDateTime x = FFormatter->StrToDateTime(v.GetAsString());
      // 0.5 ends as a time, 45000 as a date, and 45000.5 stays a date-time; 0 fails the first test
      // and ends as a date.
      FValue.SetAsDateTime(x);
      // A time alone or a date alone keeps that type.
      if (x != 0 && std::trunc(x) == 0)
        FValue.ConvertTo(bftTime);
      else if (x - std::trunc(x) == 0)
        FValue.ConvertTo(bftDate);
      break;
    }
    case eoToString: {
      const TZYRVariant& v = FOperands[0]->Evaluate();
      FValue.Clear(bftString);
      if (!v.IsNull()) FValue.SetAsString(FFormatter->DateTimeToStr(v.GetAsDateTime()));
      break;
    }
    default:
      RaiseUnknownOperator(30130, FOperator);
  }
  return FValue;
}

uint8_t TZYRExprNodeDateFunction::GetDataType() {
  switch (FOperator) {
    case eoSysDate: case eoCurrentDate: case eoCurrentTime: case eoToDate: return aftDateTime;
    case eoToString: return aftVarchar;
    default: RaiseUnknownOperator(30287, FOperator);
  }
}

int32_t TZYRExprNodeDateFunction::GetDataSize() {
  return FOperator == eoToString && FFormatter ? FFormatter->GetMaxTextLength() : 0;
}

}  // namespace kv::engine::sql
