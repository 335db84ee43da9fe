/*
 * Picks the largest unit that gives at least one, in steps of 1024, and shows two decimals above
 * bytes.
 */
#include "organizer/maintenance/SizeText.h"

namespace kv::organizer {

QString SizeText(int64_t Bytes) {
  if (Bytes < 1024) return QString::number(Bytes) + QStringLiteral(" Bytes");
  const double kib = 1024.0;
  // 1023 stays "1023 Bytes", while 1536 becomes "1.50 KB".
  if (Bytes < int64_t(1) << 20) return QString::number(double(Bytes) / kib, 'f', 2) + QStringLiteral(" KB");
  if (Bytes < int64_t(1) << 30) return QString::number(double(Bytes) / (kib * kib), 'f', 2) + QStringLiteral(" MB");
  return QString::number(double(Bytes) / (kib * kib * kib), 'f', 2) + QStringLiteral(" GB");
}

}  // namespace kv::organizer
