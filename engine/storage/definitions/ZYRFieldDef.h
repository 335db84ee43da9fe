// TZYRFieldDef: one column of a table: its types and declared size, where it
// sits in memory and disk records, its default value, the BLOB compression
// settings and, for autoincrement columns, the settings of its sequence.
//
// The base type always follows from the advanced type, and the data sizes
// from both and the size: SetFieldType and LoadFromStream keep them so. The
// offsets are given by the collection's record layout (TZYRFieldDefs).
#pragma once

#include <cstdint>

#include "engine/base/values/ZYRVariant.h"
#include "engine/storage/file/ZYRDatabaseFormat.h"
#include "engine/storage/definitions/ZYRMetaObjectDef.h"

namespace kv::engine {

// Largest declared size: a wide string of it still measures its memory in 32 bits.
constexpr int32_t MaxFieldSize = INT32_MAX / 2 - 1;
// Bytes per compressed block of a new BLOB field.
constexpr int32_t DefaultBLOBBlockSize = 102400;
// Metadata format version from which string fields carry BLOB settings too.
constexpr double StringBLOBSettingsVersion = 2.099;

// Whether a field of base type B is kept outside the disk record, which holds a 6-byte reference instead.
inline bool IsOutOfRowBaseType(int B) { return IsVarStringType(B) || IsBLOBType(B); }

class TZYRFieldDef : public TZYRMetaObjectDef {
 public:
  // Copies everything but the source field number and the format version;
  // the default value is copied, not shared.
  void Assign(const TZYRMetaObjectDef& Source) override;
  // Meta object; uint8 base type, uint8 advanced type, int32 size; the BLOB
  // settings (BLOB types always, variable strings from StringBLOBSettingsVersion
  // on); then the sequence settings of an autoincrement field or else the
  // default value. The format version decides the optional part and is not stored.
  void LoadFromStream(os::TStream& Stream) override;
  void SaveToStream(os::TStream& Stream) const override;
  // A type with no base type raises 30007, a size outside 0..MaxFieldSize 10260.
  void Validate() const override;

  // Stores the advanced type, its base type and Size and computes the data
  // sizes; raises 30007 "Unsuported data type '%s'" for a type without a base
  // type and 10260 for a size outside 0..MaxFieldSize.
  void SetFieldType(int AdvancedType, int32_t Size);
  // Memory data size from the type table; on disk a variable string or BLOB
  // takes a 6-byte reference.
  void CalcDataSizes();

  uint8_t GetBaseType() const { return FBaseType; }
  uint8_t GetAdvancedType() const { return FAdvancedType; }
  int32_t GetSize() const { return FSize; }
  int32_t GetDiskDataSize() const { return FDiskDataSize; }
  int32_t GetMemoryDataSize() const { return FMemoryDataSize; }
  int32_t GetDiskOffset() const { return FDiskOffset; }
  void SetDiskOffset(int32_t V) { FDiskOffset = V; }
  int32_t GetMemoryOffset() const { return FMemoryOffset; }
  void SetMemoryOffset(int32_t V) { FMemoryOffset = V; }
  bool IsAutoInc() const { return IsAutoIncAdvancedType(FAdvancedType); }
  bool IsOutOfRow() const { return IsOutOfRowBaseType(FBaseType); }

  int32_t GetSourceFieldNo() const { return FSourceFieldNo; }
  void SetSourceFieldNo(int32_t V) { FSourceFieldNo = V; }
  int32_t GetSequenceObjectID() const { return FSequenceObjectID; }
  void SetSequenceObjectID(int32_t V) { FSequenceObjectID = V; }
  TZYRVariant& GetDefaultValue() { return FDefaultValue; }
  const TZYRVariant& GetDefaultValue() const { return FDefaultValue; }

  uint8_t GetBLOBCompressionAlgorithm() const { return FBLOBCompressionAlgorithm; }
  void SetBLOBCompressionAlgorithm(uint8_t V) { FBLOBCompressionAlgorithm = V; }
  uint8_t GetBLOBCompressionMode() const { return FBLOBCompressionMode; }
  void SetBLOBCompressionMode(uint8_t V) { FBLOBCompressionMode = V; }
  int32_t GetBLOBBlockSize() const { return FBLOBBlockSize; }
  void SetBLOBBlockSize(int32_t V) { FBLOBBlockSize = V; }

  int64_t GetIncrement() const { return FIncrement; }
  void SetIncrement(int64_t V) { FIncrement = V; }
  int64_t GetInitialValue() const { return FInitialValue; }
  void SetInitialValue(int64_t V) { FInitialValue = V; }
  int64_t GetMinimumValue() const { return FMinimumValue; }
  void SetMinimumValue(int64_t V) { FMinimumValue = V; }
  int64_t GetMaximumValue() const { return FMaximumValue; }
  void SetMaximumValue(int64_t V) { FMaximumValue = V; }
  bool GetCycled() const { return FCycled; }
  void SetCycled(bool V) { FCycled = V; }

  double GetFormatVersion() const { return FFormatVersion; }
  void SetFormatVersion(double V) { FFormatVersion = V; }

 private:
  // Whether the stream carries the BLOB settings for this type and version.
  bool StreamsBLOBSettings() const;

  uint8_t FBaseType = bftUnknown;           // storage type, from the advanced type
  uint8_t FAdvancedType = aftUnknown;       // declared type
  int32_t FSize = 0;                        // characters or bytes as declared, else 0
  int32_t FDiskDataSize = 0;                // bytes in a disk record
  int32_t FMemoryDataSize = 0;              // bytes in a memory record
  int32_t FDiskOffset = 0;                  // from the record layout
  int32_t FMemoryOffset = 0;                // from the record layout
  int32_t FSourceFieldNo = 0;               // the cursor layer's; neither stored nor copied
  int32_t FSequenceObjectID = NoObjectID;   // the sequence of an autoincrement field
  TZYRVariant FDefaultValue;                // null when the field has none
  uint8_t FBLOBCompressionAlgorithm = 0;    // 0 none
  uint8_t FBLOBCompressionMode = 0;         // level or mode of the algorithm
  int32_t FBLOBBlockSize = DefaultBLOBBlockSize;
  int64_t FIncrement = 1;                   // autoincrement settings, copied into the sequence
  int64_t FInitialValue = 0;                // the sequence's first last value
  int64_t FMinimumValue = 0;
  int64_t FMaximumValue = INT64_MAX;
  bool FCycled = false;
  double FFormatVersion = dbformat::kFormatVersion;  // given by the collection; not stored
};

}  // namespace kv::engine
