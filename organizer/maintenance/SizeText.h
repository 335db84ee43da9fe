// The size text lists and rows show: "512 Bytes", "1.50 KB", "2.00 MB", "1.25 GB".
#pragma once

#include <QString>
#include <cstdint>

namespace kv::organizer {

QString SizeText(int64_t Bytes);

}  // namespace kv::organizer
