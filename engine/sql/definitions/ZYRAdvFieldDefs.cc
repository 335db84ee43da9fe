/*
 * Copies, deletes and searches the column definitions of the access layer.
 */
#include "engine/sql/definitions/ZYRAdvFieldDefs.h"

#include "engine/base/runtime/ZYRException.h"

namespace kv::engine::sql {

// Copies member by member because the class deletes its copy assignment. A member added to the
// class must be added here too, or copying a column list through TNamedDefList::Assign leaves it
// at its default.
void TZYRAdvFieldDef::Assign(const TZYRAdvFieldDef& Source) {
  if (&Source == this) return;
  Name = Source.Name;
  DataType = Source.DataType;
  Required = Source.Required;
  Size = Source.Size;
  DefaultValue.Assign(Source.DefaultValue);
  MinValue.Assign(Source.MinValue);
  MaxValue.Assign(Source.MaxValue);
  Increment = Source.Increment;
  InitialValue = Source.InitialValue;
  MinAutoIncValue = Source.MinAutoIncValue;
  MaxAutoIncValue = Source.MaxAutoIncValue;
  Cycled = Source.Cycled;
  BlobCompressionAlgorithm = Source.BlobCompressionAlgorithm;
  BlobCompressionMode = Source.BlobCompressionMode;
  BlobBlockSize = Source.BlobBlockSize;
}

void TZYRAdvFieldDefs::DeleteField(std::string_view Name) {
  const int32_t i = IndexOf(Name);
  // Checked before Delete so that the error names the field; Delete would raise a plain range
  // error for -1.
  if (i < 0) throw EZYRException::CreateFmt(30349, "Field '%s' not found", Name);
  Delete(i);
}

bool TZYRAdvFieldDefs::HasVarStringField() const {
  for (int32_t i = 0; i < GetCount(); ++i)
    if (GetItem(i).DataType == aftVarchar || GetItem(i).DataType == aftWideVarchar) return true;
  return false;
}

}  // namespace kv::engine::sql
