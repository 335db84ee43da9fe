/*
 * Reads in chunks and counts the bytes as they come, so the bound also holds for sequential
 * devices, whose size is not known ahead.
 */
#include "platform/ui/sheetgrid/codec/BoundedRead.h"

namespace kv::ui::grid {

std::optional<QByteArray> ReadBounded(QIODevice& Device, qint64 Max) {
  QByteArray Out;
  if (!Device.isSequential()) {
    if (Device.size() - Device.pos() > Max) return std::nullopt;
    Out.reserve(Device.size() - Device.pos());
  }
  char Buf[65536];
  for (;;) {
    const qint64 N = Device.read(Buf, sizeof Buf);
    if (N <= 0) break;
    if (Out.size() + N > Max) return std::nullopt;
    Out.append(Buf, N);
  }
  return Out;
}

}  // namespace kv::ui::grid
