/*
 * Keeps a table's fields in order and turns that order into offsets and sizes for its memory and
 * disk records. A new field receives the collection's format version on creation, so LoadItems can
 * stream into it at once. CalcRecordLayout uses the data sizes the fields hold at that moment, so
 * it must run again after fields or their types change.
 */
#include "engine/storage/definitions/ZYRFieldDefs.h"

#include "engine/base/runtime/ZYRException.h"

namespace kv::engine {

TZYRFieldDef* TZYRFieldDefs::InternalAddCreated() {
  auto item = std::make_unique<TZYRFieldDef>();
  TZYRFieldDef* field = item.get();
  field->SetFormatVersion(FFormatVersion);
  AddItem(std::move(item));
  return field;
}

void TZYRFieldDefs::CalcRecordLayout() {
  const int32_t n = GetCount();
  // Rounds up to whole bytes: 8 fields need 1, 9 need 2. With 9 fields the first starts at offset
  // 2; if it takes 4 bytes, the second starts at 6.
  const int64_t bitmap = (int64_t(n) + 7) / 8;
  int64_t memory = bitmap, disk = bitmap;
  bool outOfRow = false, autoInc = false, defaults = false;
  for (int32_t i = 0; i < n; ++i) {
    TZYRFieldDef* f = GetItem(i);
    if (memory + f->GetMemoryDataSize() > MaxRecordSize || disk + f->GetDiskDataSize() > MaxRecordSize)
      throw EZYRException::CreateFmt(10260, "Error - record of the fields up to '%s' is larger than %d bytes",
                                     f->GetName(), MaxRecordSize);
    f->SetMemoryOffset(static_cast<int32_t>(memory));
    f->SetDiskOffset(static_cast<int32_t>(disk));
    memory += f->GetMemoryDataSize();
    disk += f->GetDiskDataSize();
    outOfRow = outOfRow || f->IsOutOfRow();
    autoInc = autoInc || f->IsAutoInc();
    defaults = defaults || !f->GetDefaultValue().IsNull();
  }
  FNullBitmapSize = static_cast<int32_t>(bitmap);
  FMemoryRecordSize = static_cast<int32_t>(memory);
  FDiskRecordSize = static_cast<int32_t>(disk);
  FHasOutOfRowFields = outOfRow;
  FHasAutoIncFields = autoInc;
  FHasDefaultValues = defaults;
}

// Meta object (5), types and size (6) and a null default value (2).
int64_t TZYRFieldDefs::MinItemStreamSize() const { return 13; }

void TZYRFieldDefs::SaveItems(os::TStream& Stream) const {
  for (int32_t i = 0; i < GetCount(); ++i) {
    // The collection's version may have changed since the field was added.
    GetItem(i)->SetFormatVersion(FFormatVersion);
    GetItem(i)->SaveToStream(Stream);
  }
}

void TZYRFieldDefs::LoadItems(os::TStream& Stream, int32_t Count) {
  for (int32_t i = 0; i < Count; ++i) AddFieldDef()->LoadFromStream(Stream);
}

}  // namespace kv::engine
