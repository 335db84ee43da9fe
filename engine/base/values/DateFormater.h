// TDateFormater: formats and parses platform date-times by a format string
// of tokens (YYYY, MON, DD, HH24, NN, SS, AMPM, ...), compiled once. Used by
// the SQL functions TOSTRING and TODATE, which also size their result by
// GetMaxTextLength. Month and weekday names are English; no locale is read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/values/ZYRDataTypesDateTime.h"

namespace kv::engine {

// One compiled element: a token kind 0-27 (see the table in the source) with
// the text as written, or kind 28 with literal text.
struct TDateFormatToken {
  uint8_t Kind;
  std::string Text;
};

class TDateFormater {
 public:
  static constexpr uint8_t LiteralToken = 28;

  explicit TDateFormater(std::string_view Format);

  std::string DateTimeToStr(TDateTime DateTime) const;
  // Raises EConvertError for a field that is no number or an impossible date
  // or time, and 30129 for a bad AM/PM word. A format without year, month or
  // day gives a time on 1899-12-30.
  TDateTime StrToDateTime(std::string_view Text) const;
  // The longest text DateTimeToStr can produce.
  int32_t GetMaxTextLength() const;

  const std::vector<TDateFormatToken>& Tokens() const { return FTokens; }

 private:
  void Compile(std::string_view Format);

  std::vector<TDateFormatToken> FTokens;  // the compiled format, in order
};

}  // namespace kv::engine
