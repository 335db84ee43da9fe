// TZYRSequenceDef: a 64-bit counter that hands out the values of an
// autoincrement field (and the database's object ids).
//
// A value is handed out only when it lies inside both the sequence's bounds
// and the range of its base type, so a counter never wraps silently into
// values that a narrower field would store as duplicates.
#pragma once

#include <cstdint>

#include "engine/base/values/ZYRDataTypes.h"
#include "engine/storage/definitions/ZYRMetaObjectDef.h"

namespace kv::engine {

class TZYRSequenceDef : public TZYRMetaObjectDef {
 public:
  void Assign(const TZYRMetaObjectDef& Source) override;
  // Meta object, uint8 base type, int64 minimum, maximum, last value and
  // increment, uint8 cycled.
  void LoadFromStream(os::TStream& Stream) override;
  void SaveToStream(os::TStream& Stream) const override;

  // Last value + increment; past the maximum a cycled sequence restarts at
  // its minimum and any other raises 30009 "Sequence '%s' overflow" (and
  // keeps failing so). A value outside the base type's range raises 30009
  // too, and a 64-bit overflow the platform's integer overflow error.
  int64_t GetNextValue();

  uint8_t GetBaseType() const { return FBaseType; }
  void SetBaseType(uint8_t BaseType) { FBaseType = BaseType; }
  int64_t GetMinimumValue() const { return FMinimumValue; }
  void SetMinimumValue(int64_t V) { FMinimumValue = V; }
  int64_t GetMaximumValue() const { return FMaximumValue; }
  void SetMaximumValue(int64_t V) { FMaximumValue = V; }
  int64_t GetLastValue() const { return FLastValue; }
  void SetLastValue(int64_t V) { FLastValue = V; }
  int64_t GetIncrement() const { return FIncrement; }
  void SetIncrement(int64_t V) { FIncrement = V; }
  bool GetCycled() const { return FCycled; }
  void SetCycled(bool V) { FCycled = V; }

 private:
  uint8_t FBaseType = bftUnsignedInt32;  // storage type of the values handed out
  int64_t FMinimumValue = 0;             // where a cycled sequence restarts
  int64_t FMaximumValue = 4294967295;    // largest value handed out
  int64_t FLastValue = 0;                // the value handed out last
  int64_t FIncrement = 1;                // step
  bool FCycled = true;                   // restart at the minimum instead of failing
};

}  // namespace kv::engine
