// Shared by the fuzz targets: the errors a target expects from bad input.
// Anything else (bad_alloc, length_error, out_of_range, a sanitizer report)
// is a fault.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "engine/base/streams/ZYRMemoryStream.h"

#define KV_FUZZ_EXPECTED_ERRORS             \
  catch (const std::runtime_error&) {       \
  }                                         \
  catch (const std::invalid_argument&) {    \
  }                                         \
  catch (const std::domain_error&) {        \
  }

// Reads the fuzz input front to back.
struct FuzzInput {
  const uint8_t* Data;
  size_t Size;
  uint8_t Byte() {
    if (Size == 0) return 0;
    Size--;
    return *Data++;
  }
  uint32_t U32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; i++) v |= static_cast<uint32_t>(Byte()) << (8 * i);
    return v;
  }
};

// A memory stream holding the fuzz input, positioned at its start.
inline void FillStream(kv::engine::TZYRMemoryStream& stream, const uint8_t* data, size_t size) {
  stream.Write(data, static_cast<int64_t>(size));
  stream.Seek(0, 0);
}
