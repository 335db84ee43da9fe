/*
 * Hands out the values of a counter and streams its state. GetNextValue works from FLastValue
 * alone and stores the new value there, so a sequence that is saved and loaded continues where it
 * stopped. It takes no lock of its own. Loading reads the fields in the order in which saving
 * writes them.
 */
#include "engine/storage/definitions/ZYRSequenceDef.h"

#include <limits>

#include "engine/base/runtime/ZYRException.h"
#include "engine/base/runtime/ZYRPlatformErrors.h"
#include "engine/base/streams/ZYRStreamRoutines.h"

namespace kv::engine {

namespace {

template <class T>
bool Fits(int64_t V) {
  // Both limits of T must survive the cast to int64_t; the maximum of an unsigned 64-bit type
  // would turn into -1.
  static_assert(sizeof(T) < sizeof(int64_t));
  return V >= static_cast<int64_t>(std::numeric_limits<T>::min()) &&
         V <= static_cast<int64_t>(std::numeric_limits<T>::max());
}

// Whether V can be stored in a field of base type B; types that are not
// integers take any 64-bit value.
bool FitsBaseType(int64_t V, int B) {
  switch (B) {
    case bftSignedInt8: return Fits<int8_t>(V);
    case bftSignedInt16: return Fits<int16_t>(V);
    case bftSignedInt32: return Fits<int32_t>(V);
    case bftUnsignedInt8: return Fits<uint8_t>(V);
    case bftUnsignedInt16: return Fits<uint16_t>(V);
    case bftUnsignedInt32: return Fits<uint32_t>(V);
    default: return true;
  }
}

}  // namespace

void TZYRSequenceDef::Assign(const TZYRMetaObjectDef& Source) {
  TZYRMetaObjectDef::Assign(Source);
  // A source of another class gives only its name and object id.
  if (auto* s = dynamic_cast<const TZYRSequenceDef*>(&Source)) {
    FBaseType = s->FBaseType;
    FMinimumValue = s->FMinimumValue;
    FMaximumValue = s->FMaximumValue;
    FLastValue = s->FLastValue;
    FIncrement = s->FIncrement;
    FCycled = s->FCycled;
  }
}

void TZYRSequenceDef::LoadFromStream(os::TStream& Stream) {
  TZYRMetaObjectDef::LoadFromStream(Stream);
  FBaseType = ReadStreamU8(Stream, 10212);
  FMinimumValue = ReadStreamI64(Stream, 10213);
  FMaximumValue = ReadStreamI64(Stream, 10214);
  FLastValue = ReadStreamI64(Stream, 10215);
  FIncrement = ReadStreamI64(Stream, 10216);
  FCycled = ReadStreamBool(Stream, 10217);
}

void TZYRSequenceDef::SaveToStream(os::TStream& Stream) const {
  // Goes first because it validates the definition before writing anything.
  TZYRMetaObjectDef::SaveToStream(Stream);
  WriteStreamU8(Stream, FBaseType, 10206);
  WriteStreamI64(Stream, FMinimumValue, 10207);
  WriteStreamI64(Stream, FMaximumValue, 10208);
  WriteStreamI64(Stream, FLastValue, 10209);
  WriteStreamI64(Stream, FIncrement, 10210);
  WriteStreamBool(Stream, FCycled, 10211);
}

int64_t TZYRSequenceDef::GetNextValue() {
  int64_t next;
  if (__builtin_add_overflow(FLastValue, FIncrement, &next)) throw EIntOverflow();
  // A restart drops the excess: with minimum 1, maximum 10, increment 4 and last value 9, the sum
  // 13 becomes 1, not 3.
  if (next > FMaximumValue) {
    if (!FCycled) {
      FLastValue = next;  // every later call fails the same way
      throw EZYRException::CreateFmt(30009, "Sequence '%s' overflow", GetName());
    }
    next = FMinimumValue;
  }
  // A value the field cannot hold would be stored cut, as a duplicate of an earlier one.
  if (!FitsBaseType(next, FBaseType)) throw EZYRException::CreateFmt(30009, "Sequence '%s' overflow", GetName());
  // Stored only after the type check. With a signed 8-bit type and the default bounds, 127 + 1 is
  // refused and FLastValue stays 127, so the next call is refused too.
  FLastValue = next;
  return next;
}

}  // namespace kv::engine
