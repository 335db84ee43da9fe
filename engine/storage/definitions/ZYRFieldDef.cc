/*
 * Keeps one column's definition consistent while it is set, copied and streamed. The advanced type
 * is the starting point: the base type follows from it, and the memory and disk sizes follow from
 * the base type and the declared size. SetFieldType and LoadFromStream both check type and size
 * before they call CalcDataSizes. Loading and saving must mirror each other value by value,
 * because the stream has no marker for its optional parts; type and format version alone decide
 * whether they are there.
 */
#include "engine/storage/definitions/ZYRFieldDef.h"

#include "engine/base/runtime/ZYRException.h"
#include "engine/base/runtime/ZYRRecordID.h"
#include "engine/base/streams/ZYRStreamRoutines.h"

namespace kv::engine {

namespace {

void CheckFieldType(int AdvancedType) {
  if (AdvancedTypeToBaseType(AdvancedType) == bftUnknown)
    throw EZYRException::CreateFmt(30007, "Unsuported data type '%s'", AdvancedTypeName(AdvancedType));
}

// Both ends are allowed: 0 up to 1073741822. The setter and the stream reader share this test but
// report different error numbers.
bool IsFieldSize(int32_t Size) { return Size >= 0 && Size <= MaxFieldSize; }

void CheckFieldSize(int32_t Size, std::string_view Name) {
  if (!IsFieldSize(Size))
    throw EZYRException::CreateFmt(10260, "Error - invalid size %d of field '%s'", Size, Name);
}

}  // namespace

void TZYRFieldDef::Assign(const TZYRMetaObjectDef& Source) {
  TZYRMetaObjectDef::Assign(Source);
  auto* s = dynamic_cast<const TZYRFieldDef*>(&Source);
  // A source of another class has passed on only its meta object part by now.
  if (s == nullptr || s == this) return;
  FBaseType = s->FBaseType;
  FAdvancedType = s->FAdvancedType;
  FSize = s->FSize;
  FDiskDataSize = s->FDiskDataSize;
  FMemoryDataSize = s->FMemoryDataSize;
  FDiskOffset = s->FDiskOffset;
  FMemoryOffset = s->FMemoryOffset;
  FSequenceObjectID = s->FSequenceObjectID;
  FDefaultValue.Assign(s->FDefaultValue, true);
  FBLOBCompressionAlgorithm = s->FBLOBCompressionAlgorithm;
  FBLOBCompressionMode = s->FBLOBCompressionMode;
  FBLOBBlockSize = s->FBLOBBlockSize;
  FIncrement = s->FIncrement;
  FInitialValue = s->FInitialValue;
  FMinimumValue = s->FMinimumValue;
  FMaximumValue = s->FMaximumValue;
  FCycled = s->FCycled;
}

// For example, a variable string streams no BLOB settings at version 2.0 but does at 2.099, while
// a BLOB does at both. The format version must therefore be set before loading or saving.
bool TZYRFieldDef::StreamsBLOBSettings() const {
  // The version is a stored float64; the margin keeps 2.099 itself inside.
  return IsBLOBType(FBaseType) || (IsVarStringType(FBaseType) && FFormatVersion >= StringBLOBSettingsVersion - 1e-9);
}

void TZYRFieldDef::LoadFromStream(os::TStream& Stream) {
  TZYRMetaObjectDef::LoadFromStream(Stream);
  FBaseType = ReadStreamU8(Stream, 10187);
  FAdvancedType = ReadStreamU8(Stream, 10188);
  FSize = ReadStreamI32(Stream, 10189);
  // Everything below depends on the types and the size, so a damaged one stops here.
  CheckFieldType(FAdvancedType);
  // The stored base type is redundant, so it serves as a cross-check: it must equal the one
  // derived from the advanced type.
  if (FBaseType != AdvancedTypeToBaseType(FAdvancedType))
    throw EZYRException::CreateFmt(10187, "Invalid base type %d of field '%s' of type '%s' in stream", FBaseType,
                                   GetName(), AdvancedTypeName(FAdvancedType));
  if (!IsFieldSize(FSize))
    throw EZYRException::CreateFmt(10189, "Invalid size %d of field '%s' in stream", FSize, GetName());
  // The stream of an autoincrement field carries no default value, so one left from earlier use of
  // this object has to be dropped here.
  FDefaultValue.Clear();
  // This test reads FBaseType, so it can only come after the types have been read.
  if (StreamsBLOBSettings()) {
    FBLOBCompressionAlgorithm = ReadStreamU8(Stream, 10192);
    FBLOBCompressionMode = ReadStreamU8(Stream, 10193);
    FBLOBBlockSize = ReadStreamI32(Stream, 10194);
  }
  if (IsAutoInc()) {
    FSequenceObjectID = ReadStreamI32(Stream, 10195);
    FIncrement = ReadStreamI64(Stream, 10690);
    FInitialValue = ReadStreamI64(Stream, 10691);
    FMinimumValue = ReadStreamI64(Stream, 10692);
    FMaximumValue = ReadStreamI64(Stream, 10693);
    FCycled = ReadStreamBool(Stream, 10694);
  } else {
    FDefaultValue.LoadFromStream(Stream);
  }
  // The data sizes are not in the stream and are recomputed; the offsets wait for the collection's
  // CalcRecordLayout.
  CalcDataSizes();
}

void TZYRFieldDef::SaveToStream(os::TStream& Stream) const {
  TZYRMetaObjectDef::SaveToStream(Stream);
  WriteStreamU8(Stream, FBaseType, 10170);
  WriteStreamU8(Stream, FAdvancedType, 10171);
  WriteStreamI32(Stream, FSize, 10172);
  if (StreamsBLOBSettings()) {
    WriteStreamU8(Stream, FBLOBCompressionAlgorithm, 10175);
    WriteStreamU8(Stream, FBLOBCompressionMode, 10176);
    WriteStreamI32(Stream, FBLOBBlockSize, 10177);
  }
  // Exactly one of the two parts is written, so a default value set on an autoincrement field is
  // not stored.
  if (IsAutoInc()) {
    WriteStreamI32(Stream, FSequenceObjectID, 10178);
    WriteStreamI64(Stream, FIncrement, 10685);
    WriteStreamI64(Stream, FInitialValue, 10686);
    WriteStreamI64(Stream, FMinimumValue, 10687);
    WriteStreamI64(Stream, FMaximumValue, 10688);
    WriteStreamBool(Stream, FCycled, 10689);
  } else {
    FDefaultValue.SaveToStream(Stream);
  }
}

void TZYRFieldDef::Validate() const {
  TZYRMetaObjectDef::Validate();
  CheckFieldType(FAdvancedType);
  CheckFieldSize(FSize, GetName());
}

void TZYRFieldDef::SetFieldType(int AdvancedType, int32_t Size) {
  // Both checks run before the first assignment, so a rejected type or size leaves the field
  // unchanged.
  CheckFieldType(AdvancedType);
  CheckFieldSize(Size, GetName());
  FAdvancedType = static_cast<uint8_t>(AdvancedType);
  FBaseType = AdvancedTypeToBaseType(AdvancedType);
  FSize = Size;
  CalcDataSizes();
}

void TZYRFieldDef::CalcDataSizes() {
  FMemoryDataSize = GetBaseFieldTypeDataSize(FBaseType, FSize);
  // An in-row field takes the same number of bytes on disk as in memory. An out-of-row one takes
  // StoredSize bytes on disk however large its declared size is.
  FDiskDataSize = IsOutOfRow() ? TZYRRecordID::StoredSize : FMemoryDataSize;
}

}  // namespace kv::engine
