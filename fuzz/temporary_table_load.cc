// Loading a temporary table from a stream: random bytes, and a valid stream
// (a table with an index, rows in memory and in the record file, BLOB file
// bytes) with bytes flipped or cut. A refused stream must leave the table as
// it was; an accepted one must walk in physical and index order and save again.
#include <cstring>
#include <vector>

#include "engine/base/runtime/ZYRBitRoutines.h"
#include "engine/base/runtime/ZYRException.h"
#include "engine/base/streams/ZYRMemoryStream.h"
#include "engine/storage/catalogue/ZYRInternalFileFormat.h"
#include "engine/storage/definitions/ZYRConstraintDefs.h"
#include "engine/storage/definitions/ZYRFieldDefs.h"
#include "engine/storage/definitions/ZYRIndexDefs.h"
#include "engine/storage/managers/ZYRBaseIndexManager.h"
#include "engine/storage/rows/ZYRNavigationInfo.h"
#include "engine/storage/temporary/ZYRTemporaryRecordManager.h"
#include "engine/storage/temporary/ZYRTemporaryTableData.h"
#include "fuzz/FuzzSupport.h"
#include "tests/support/FieldList.h"

using namespace kv;
using namespace kv::engine;

namespace {

using TBytes = std::vector<uint8_t>;

// A table of ID (indexed), Name and Pic (BLOB); rows past 4 on file.
std::unique_ptr<TZYRTemporaryTableData> MakeTable() {
  auto t = std::make_unique<TZYRTemporaryTableData>(nullptr, 3, 5, 4, 1);
  TZYRFieldDefs fields;
  kv::engine::testing::AddFieldList(fields, {{"ID", aftInteger, 0}, {"Name", aftChar, 10}, {"Pic", aftBLOB, 0}});
  t->CreateTable(nullptr, fields, TZYRIndexDefs(), TZYRConstraintDefs());
  return t;
}

const TBytes& Seed() {
  static const TBytes seed = [] {
    std::unique_ptr<TZYRTemporaryTableData> t = MakeTable();
    const TZYRFieldDefs& fields = t->GetFieldDefs();
    TBytes record(size_t(t->GetRecordBufferSize()));
    for (int32_t r = 0; r < 12; ++r) {
      std::memset(record.data(), 0, record.size());
      std::memcpy(record.data() + fields.GetItem(0)->GetMemoryOffset(), &r, 4);
      std::memcpy(record.data() + fields.GetItem(1)->GetMemoryOffset(), "name", 5);
      SetBitValue(true, 2, record.data());
      TZYRRecordID id;
      t->GetTemporaryRecordManager()->InsertRecord(record.data(), id, -1);
    }
    TZYRIndexDef index;
    index.SetName("ByID");
    index.SetColumnCount(1);
    index.GetColumn(0).SetFieldName("ID");
    t->GetIndexManager()->AddIndex(SystemSessionID, index);
    t->GetTemporaryPageManager().ApplyChanges(SystemSessionID);
    // Some BLOB file bytes, so that the embedded file is read too.
    t->GetBLOBFile()->Write("blob bytes", 10);
    TZYRMemoryStream s;
    t->SaveToStream(s);
    return TBytes(s.Memory(), s.Memory() + s.Size());
  }();
  return seed;
}

// Every row in physical order, then in the index's order when there is one.
int64_t Walk(TZYRTemporaryTableData& T) {
  TBytes buffer(size_t(T.GetRecordBufferSize()));
  TZYRNavigationInfo info;
  info.Mode = nmNext;
  info.BeforeFirst = true;
  info.RecordBuffer = buffer.data();
  int64_t rows = 0;
  for (T.GetRecordManager()->GetNextRecord(info); info.Status == nsRead; T.GetRecordManager()->GetNextRecord(info))
    ++rows;
  const TZYRIndexDefs& indexes = T.GetIndexManager()->GetIndexDefs();
  if (indexes.GetCount() > 0) {
    TZYRNavigationInfo step;
    step.Mode = nmNext;
    step.BeforeFirst = true;
    step.IndexID = indexes.GetItem(0)->GetObjectID();
    step.RecordBuffer = buffer.data();
    for (int64_t n = 0; n <= rows; ++n) {
      T.GetIndexManager()->GetNextRecord(SystemSessionID, step);
      if (step.Status != nsRead) break;
    }
  }
  return rows;
}

void Load(const TBytes& Bytes) {
  std::unique_ptr<TZYRTemporaryTableData> t = MakeTable();
  TZYRMemoryStream s;
  FillStream(s, Bytes.data(), Bytes.size());
  try {
    t->LoadFromStream(s);
  } catch (const EZYRException&) {
    // Refused: the table is the empty one it was.
    if (t->GetTableRecordCount() != 0 || t->GetTableName() != "") std::abort();
    return;
  }
  try {
    Walk(*t);
    TZYRMemoryStream again;
    t->SaveToStream(again);
  } catch (const EZYRException&) {
    // A loaded stream may name index pages that hold no tree: refused at use.
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  FuzzInput in{Data, Size};
  const uint8_t mode = in.Byte();
  if (mode % 3 == 0) {
    Load(TBytes(in.Data, in.Data + in.Size));
    return 0;
  }
  TBytes bytes = Seed();
  if (mode % 3 == 1) {
    // Flip some bytes of the valid stream.
    for (int i = 0; i < 4 && in.Size >= 5; ++i) {
      const uint32_t at = in.U32() % uint32_t(bytes.size());
      bytes[at] ^= in.Byte() | 1;
    }
  } else {
    bytes.resize(size_t(in.U32() % uint32_t(bytes.size() + 1)));
  }
  Load(bytes);
  return 0;
}
