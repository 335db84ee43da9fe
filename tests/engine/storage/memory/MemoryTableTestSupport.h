// A memory table's stream in the memory table tests: loading one, the size
// of its record section, and a BLOB written through the table.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/base/streams/ZYRMemoryStream.h"
#include "engine/storage/managers/ZYRBaseConstraintManager.h"
#include "engine/storage/managers/ZYRBaseFieldManager.h"
#include "engine/storage/managers/ZYRBaseIndexManager.h"
#include "engine/storage/memory/ZYRMemoryTableData.h"
#include "engine/storage/memory/ZYRMemoryTableStreamFormat.h"
#include "tests/support/TableChangesTestSupport.h"

namespace kv::engine::testing {

// Loads the table of C from Bytes, read from offset At.
inline void Load(TTableClient<TZYRMemoryTableData>& C, const std::vector<uint8_t>& Bytes, size_t At = 0) {
  TZYRMemoryStream s;
  s.Write(Bytes.data(), int64_t(Bytes.size()));
  s.Seek(int64_t(At), os::soBeginning);
  C.Table->LoadFromStream(s);
}

// The bytes of a saved table before its records: header, name, length and definitions.
inline int64_t RecordSection(TTableClient<TZYRMemoryTableData>& C) {
  TZYRMemoryStream defs;
  C.Table->SaveSequences(defs);
  C.Table->GetFieldManager()->SaveToStream(defs);
  C.Table->GetConstraintManager()->SaveToStream(defs);
  C.Table->GetIndexManager()->SaveToStream(defs);
  return zys::kHeaderSize + int64_t(C.Table->GetTableName().size()) + 8 + defs.Size();
}

inline void WriteBLOB(TTableClient<TZYRMemoryTableData>& C, int32_t FieldNo, const std::vector<uint8_t>& Bytes) {
  auto stream = C.Table->OpenBLOBStream(&C.Cursor, false, FieldNo, TZYRLocalBLOBStream::bmWrite);
  if (!Bytes.empty()) stream->Write(Bytes.data(), int64_t(Bytes.size()));
  stream->SetModified(true);
  C.Table->CloseBLOBStream(&C.Cursor, FieldNo, *stream);
}

}  // namespace kv::engine::testing
