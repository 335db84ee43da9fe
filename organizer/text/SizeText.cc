/*
 * Formats byte counts with the largest fitting unit up to GB.
 */
#include "organizer/text/SizeText.h"

namespace kv::organizer {

QString TwoDecimals(double Value) { return QString::number(Value, 'f', 2); }

QString GigabyteNumber(int64_t Bytes) { return TwoDecimals(double(Bytes) / double(kGigabyte)); }

QString SizeText(int64_t Bytes) {
  constexpr int64_t kKilo = 1024, kMega = kKilo * 1024;
  // The unit is chosen from the exact count, before rounding: 1536 gives "1.50 KB", and 1048575 is
  // still below a megabyte and reads "1024.00 KB".
  if (Bytes < kKilo) return QString::number(Bytes) + QStringLiteral(" Bytes");
  if (Bytes < kMega) return TwoDecimals(double(Bytes) / double(kKilo)) + QStringLiteral(" KB");
  if (Bytes < kGigabyte) return TwoDecimals(double(Bytes) / double(kMega)) + QStringLiteral(" MB");
  return GigabyteNumber(Bytes) + QStringLiteral(" GB");
}

}  // namespace kv::organizer
