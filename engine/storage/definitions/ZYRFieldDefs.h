// TZYRFieldDefs: a table's fields in record order, and the record layout
// they make.
//
// Record layout (CalcRecordLayout), for N fields: a memory record and a disk
// record both begin with a null bitmap of ceil(N / 8) bytes (bit i set:
// field i is NULL); then each field follows the one before it, at its memory
// data size in a memory record and its disk data size in a disk record. A
// cursor's record buffer keeps the 6-byte record identifier and one flag
// byte behind the memory record.
#pragma once

#include <cstdint>

#include "engine/base/runtime/ZYRRecordID.h"
#include "engine/storage/file/ZYRDatabaseFormat.h"
#include "engine/storage/definitions/ZYRFieldDef.h"
#include "engine/storage/definitions/ZYRMetaObjectDefs.h"

namespace kv::engine {

// Largest memory record, so that a cursor's record buffer still measures in 32 bits.
constexpr int32_t MaxRecordSize = INT32_MAX - TZYRRecordID::StoredSize - 1;

class TZYRFieldDefs : public TZYRMetaObjectDefsOf<TZYRFieldDef> {
 public:
  TZYRFieldDef* InternalAddCreated() override;
  TZYRFieldDef* AddFieldDef() { return InternalAddCreated(); }

  // The table's metadata format version, given to every field before it is
  // streamed; it decides the optional parts of the field streams.
  double GetFormatVersion() const { return FFormatVersion; }
  void SetFormatVersion(double V) { FFormatVersion = V; }

  // Computes every field's offsets, the record sizes and the three flags
  // below; a record larger than MaxRecordSize raises 10260.
  void CalcRecordLayout();

  int32_t GetNullBitmapSize() const { return FNullBitmapSize; }
  // Null bitmap and every field's memory data.
  int32_t GetMemoryRecordSize() const { return FMemoryRecordSize; }
  int32_t GetDiskRecordSize() const { return FDiskRecordSize; }
  // The memory record followed by its record identifier.
  int32_t GetRecordWithIDSize() const { return FMemoryRecordSize + TZYRRecordID::StoredSize; }
  // A cursor's record buffer: the record, its identifier and a flag byte.
  int32_t GetRecordBufferSize() const { return GetRecordWithIDSize() + 1; }

  // A field of base type 3, 4, 18, 19 or 20.
  bool GetHasOutOfRowFields() const { return FHasOutOfRowFields; }
  // A field of an autoincrement type.
  bool GetHasAutoIncFields() const { return FHasAutoIncFields; }
  // A field whose default value is not null.
  bool GetHasDefaultValues() const { return FHasDefaultValues; }

 protected:
  const char* ClassName() const override { return "TZYRFieldDefs"; }
  int64_t MinItemStreamSize() const override;
  void SaveItems(os::TStream& Stream) const override;
  void LoadItems(os::TStream& Stream, int32_t Count) override;

 private:
  double FFormatVersion = dbformat::kFormatVersion;
  int32_t FNullBitmapSize = 0;
  int32_t FMemoryRecordSize = 0;
  int32_t FDiskRecordSize = 0;
  bool FHasOutOfRowFields = false;
  bool FHasAutoIncFields = false;
  bool FHasDefaultValues = false;
};

}  // namespace kv::engine
