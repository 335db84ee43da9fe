// Little-endian integer fields of the page stores' stream forms, each moved
// with its own native code so a short stream names the field that failed.
#pragma once

#include <cstdint>

#include "engine/base/streams/ZYRStreamRoutines.h"
#include "engine/storage/ZYRDatabaseFormat.h"

namespace kv::engine {

inline void WriteStreamI32(os::TStream& Stream, int32_t Value, int32_t Code) {
  uint8_t b[4];
  StoreLE32(b, Value);
  WriteStreamBuffer(b, 4, Stream, Code);
}
inline void WriteStreamU16(os::TStream& Stream, uint16_t Value, int32_t Code) {
  uint8_t b[2];
  StoreLE16(b, Value);
  WriteStreamBuffer(b, 2, Stream, Code);
}
inline int32_t ReadStreamI32(os::TStream& Stream, int32_t Code) {
  uint8_t b[4];
  ReadStreamBuffer(b, 4, Stream, Code);
  return LoadLE32s(b);
}
inline uint16_t ReadStreamU16(os::TStream& Stream, int32_t Code) {
  uint8_t b[2];
  ReadStreamBuffer(b, 2, Stream, Code);
  return LoadLE16(b);
}

}  // namespace kv::engine
