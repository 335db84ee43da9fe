// Conversion of a raw value between base types by the conversion matrix, and
// promotion of two types to the type in which they are combined or compared.
#pragma once

#include <cstdint>

#include "engine/base/values/ZYRDataTypes.h"

namespace kv::engine {

// A new buffer holding the value at Source (of SourceType) in TargetType's
// encoding, its size in TargetSize. SourceSize bounds the bytes read (-1:
// the type's fixed size, or up to the terminator for text). A failure inside
// raises 30051, a pair without conversion or an empty text result 30052,
// both "Cannot cast from '%s' to '%s'".
TZYRBuffer ConvertValue(const void* Source, int SourceType, int TargetType, int32_t& TargetSize,
                        int32_t SourceSize = -1);
TZYRBuffer ConvertValueToNewBuffer(const void* Source, int SourceType, int TargetType,
                                   int32_t SourceSize = -1);

// The base type in which values of First and Second meet; 0 when they do not.
// Not symmetric: callers pass their own value's type first.
TZYRBaseFieldType CommonBaseType(int First, int Second);
// The same for advanced types: A or B when its base type is the common one,
// else the first advanced type of the common base type.
TZYRAdvancedFieldType CommonAdvancedType(int A, int B);

}  // namespace kv::engine
