// How the organizer writes a size in bytes for people: below 1024 the byte
// count and " Bytes", else KB, MB or GB with two decimals and "." as the
// decimal separator, whatever the locale. Sizes are 64-bit throughout: a
// collection's pages and archives pass 4 GiB.
#pragma once

#include <QString>
#include <cstdint>

namespace kv::organizer {

inline constexpr int64_t kGigabyte = int64_t(1) << 30;

// "512 Bytes", "1.50 KB", "3.25 MB", "2.00 GB".
QString SizeText(int64_t Bytes);

// Bytes in gigabytes with two decimals ("1.22"), without a unit.
QString GigabyteNumber(int64_t Bytes);

// Value with two decimals and "." ("12.50").
QString TwoDecimals(double Value);

}  // namespace kv::organizer
