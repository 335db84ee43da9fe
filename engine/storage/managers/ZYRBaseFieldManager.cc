/*
 * Carries a table's field definitions to and from streams and fills new records with default and
 * autoincrement values. The format version is handed to the definitions before each load or save,
 * so it must be set beforehand.
 */
#include "engine/storage/managers/ZYRBaseFieldManager.h"

#include <cstring>

#include "common/Endian.h"
#include "engine/base/runtime/ZYRBitRoutines.h"
#include "engine/base/runtime/ZYRException.h"
#include "engine/storage/managers/ZYRBaseSequenceManager.h"

namespace kv::engine {

TZYRBaseFieldManager::TZYRBaseFieldManager(TZYRTableData* TableData, TZYRBaseSequenceManager* SequenceManager)
    : FTableData(TableData), FSequenceManager(SequenceManager) {}

TZYRBaseFieldManager::~TZYRBaseFieldManager() = default;

void TZYRBaseFieldManager::LoadFromStream(os::TStream& Stream) {
  FFieldDefs.SetFormatVersion(FFormatVersion);
  FFieldDefs.LoadFromStream(Stream);
}

void TZYRBaseFieldManager::SaveToStream(os::TStream& Stream) {
  FFieldDefs.SetFormatVersion(FFormatVersion);
  FFieldDefs.SaveToStream(Stream);
}

void TZYRBaseFieldManager::ApplyDefaultValues(TZYRBaseSession* Session, uint8_t* Record, bool WithAutoInc) {
  // Spares the walk over the fields when none of them could supply a value.
  if (!FFieldDefs.GetHasDefaultValues() && !FFieldDefs.GetHasAutoIncFields()) return;
  for (int32_t i = 0; i < FFieldDefs.GetCount(); ++i) {
    TZYRFieldDef& f = *FFieldDefs.GetItem(i);
    uint8_t* at = Record + f.GetMemoryOffset();
    const TZYRVariant& d = f.GetDefaultValue();
    if (!d.IsNull()) {
      // The value goes in as the field's own type, and never past the field:
      // a default of another type is converted, and the field's bytes are
      // cleared first so a shorter string keeps its terminator.
      TZYRVariant v;
      // Conversion is done on this local variant, and the definition is only read.
      v.Assign(d, true);
      if (v.DataType() != f.GetBaseType()) v.SetDataType(f.GetBaseType());
      std::memset(at, 0, size_t(f.GetMemoryDataSize()));
      v.GetBuffer(at, f.GetMemoryDataSize());
      SetBitValue(false, i, Record);
    }
    // Runs after the default, so a field with both ends up with the sequence value.
    if (WithAutoInc && f.IsAutoInc()) {
      if (FSequenceManager == nullptr || Session == nullptr) throw EZYRException(10015, "Nil pointer occured");
      const int64_t v = FSequenceManager->GetNextValue(*Session, f.GetSequenceObjectID());
      uint8_t bytes[8];
      StoreLE64(bytes, static_cast<uint64_t>(v));
      // Low bytes come first, so a 4-byte field takes the low half: 258 is stored as 02 01 00 00.
      // The limit of 8 keeps the copy inside bytes.
      std::memcpy(at, bytes, size_t(std::min(f.GetMemoryDataSize(), 8)));
      SetBitValue(false, i, Record);
    }
  }
}

}  // namespace kv::engine
