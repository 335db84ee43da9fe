// Loading a memory table from a stream: random bytes, and valid streams
// (plain and zlib, of a table with indexes, BLOBs and deleted rows) with
// bytes flipped or cut. A refused stream must leave the table as it was; an
// accepted one must walk in physical and index order, save and load again.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/Endian.h"
#include "engine/base/runtime/ZYRBitRoutines.h"
#include "engine/base/streams/ZYRMemoryStream.h"
#include "engine/storage/catalogue/ZYRInternalFileFormat.h"
#include "engine/storage/definitions/ZYRBLOBData.h"
#include "engine/storage/definitions/ZYRConstraintDefUnique.h"
#include "engine/storage/definitions/ZYRConstraintDefs.h"
#include "engine/storage/definitions/ZYRFieldDefs.h"
#include "engine/storage/definitions/ZYRIndexDefs.h"
#include "engine/storage/managers/ZYRBaseIndexManager.h"
#include "engine/storage/memory/ZYRMemoryDatabaseData.h"
#include "engine/storage/memory/ZYRMemoryRecordManager.h"
#include "engine/storage/memory/ZYRMemoryTableData.h"
#include "engine/storage/rows/ZYRNavigationInfo.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/StorageFuzzSupport.h"
#include "tests/support/FieldList.h"

using namespace kv;
using namespace kv::engine;

namespace {

using TBytes = std::vector<uint8_t>;

// Checks that loading a table from a stream either succeeds fully or changes nothing. Seed streams
// are saved once from a filled table; each input then becomes a raw stream or a patched seed,
// which is loaded over a freshly filled table. After a refusal the table's saved bytes are
// compared with those taken before the load. After success the rows and indexes are walked, and
// the table is saved and loaded into an empty copy.
TBytes Save(TZYRMemoryTableData& Table, uint8_t Algorithm) {
  TZYRMemoryStream s;
  Table.SaveToStream(s, Algorithm, 1, 0);
  return TBytes(s.Memory(), s.Memory() + s.Size());
}

// A table of ID (primary key), Name (indexed) and Pic (BLOB) with 24 rows,
// every fifth deleted.
void Fill(TZYRMemoryTableData& T) {
  TZYRFieldDefs fields;
  kv::engine::testing::AddFieldList(fields, {{"ID", aftInteger, 0}, {"Name", aftChar, 10}, {"Pic", aftBLOB, 0}});
  TZYRIndexDefs indexes;
  auto index = [&](const char* Name, const char* Field, bool Primary) {
    TZYRIndexDef* d = indexes.AddIndexDef();
    d->SetName(Name);
    d->SetUnique(Primary);
    d->SetPrimary(Primary);
    d->SetColumnCount(1);
    d->GetColumn(0).SetFieldName(Field);
  };
  index("PK", "ID", true);
  index("IName", "Name", false);
  TZYRConstraintDefs constraints;
  TZYRConstraintDefUnique* pk = constraints.AddPrimary();
  pk->SetName("PK");
  pk->SetIndex("PK");
  pk->GetColumns().Add("ID");
  T.CreateTable(nullptr, fields, indexes, constraints);
  const TZYRFieldDefs& f = T.GetFieldDefs();
  std::vector<uint8_t> record(size_t(f.GetRecordBufferSize()));
  std::vector<TZYRRecordID> ids;
  for (int32_t n = 0; n < 24; ++n) {
    // One buffer serves all rows, so it is cleared first; otherwise a NULL bit or BLOB handle from
    // the previous row would carry over.
    std::memset(record.data(), 0, record.size());
    StoreLE32(record.data() + f.GetItem(0)->GetMemoryOffset(), uint32_t(n));
    std::memcpy(record.data() + f.GetItem(1)->GetMemoryOffset(), "name", 4);
    // Seven endings over 24 rows give IName duplicate keys: rows 0, 7, 14 and 21 are all "namea".
    record[size_t(f.GetItem(1)->GetMemoryOffset()) + 4] = uint8_t('a' + n % 7);
    if (n % 3 == 0) {
      // Bit 2 belongs to Pic, item 2 of the field list, so every third row has a NULL there and
      // gets no BLOB block.
      SetBitValue(true, 2, record.data());
    } else {
      const TBytes stored(size_t(n * 11), uint8_t(n));
      TZYRBLOBDataBlocks::SetHandle(record.data(), *f.GetItem(2), T.GetBLOBDataBlocks().Add({1, n * 20}, stored));
      SetBLOBDataMark(false, record.data(), *f.GetItem(2));
    }
    TZYRRecordID id;
    T.GetRecordManager()->InsertRecord(record.data(), id, 0);
    // The index entry needs the record ID, which the record manager's insert has just filled in.
    T.GetIndexManager()->InsertRecord(TZYRIndexedRow{0, false, record.data(), nullptr, id});
    ids.push_back(id);
  }
  // Removes rows 2, 7, 12, 17 and 22, leaving 19.
  for (size_t n = 2; n < ids.size(); n += 5) {
    T.GetIndexManager()->DeleteRecord(TZYRIndexedRow{0, false, record.data(), nullptr, ids[n]});
    T.GetRecordManager()->DeleteRecord(ids[n], 0);
  }
  T.GetMemoryPageManager().ApplyChanges(0);
  T.GetMemoryPageManager().ApplyChanges(SystemSessionID);
}

// Member order matters: Database is constructed from Services, so Services must come first. The
// table lives only inside the constructor; its saved bytes are what remains.
struct TSeeds {
  TNoServices Services;
  TZYRMemoryDatabaseData Database{Services};
  TBytes Plain, Zipped;
  TSeeds() {
    TZYRMemoryTableData table(&Database, 10);
    Fill(table);
    Plain = Save(table, 0);
    Zipped = Save(table, 1);
  }
};

// Rows in physical order, then each index walked through (stopping at the
// first error, which must be an engine one).
int64_t Walk(TZYRMemoryTableData& T) {
  // Without a record manager there is nothing to walk.
  if (T.GetRecordManager() == nullptr) return 0;
  std::vector<uint8_t> record(size_t(T.GetFieldDefs().GetRecordBufferSize()) + 16);
  int64_t rows = 0;
  TZYRNavigationInfo info;
  info.Mode = nmNext;
  info.BeforeFirst = true;
  info.RecordBuffer = record.data();
  for (T.GetRecordManager()->GetNextRecord(info); info.Status == nsRead; T.GetRecordManager()->GetNextRecord(info))
    ++rows;
  // The stored row count must agree with the rows actually reached.
  if (rows != T.GetTableRecordCount()) abort();
  const TZYRIndexDefs& defs = T.GetIndexDefs();
  for (int32_t i = 0; i < defs.GetCount(); ++i) {
    TZYRNavigationInfo step;
    step.Mode = nmNext;
    step.BeforeFirst = true;
    step.IndexID = defs.GetItem(i)->GetObjectID();
    step.RecordBuffer = record.data();
    try {
      // The bound ends the walk even if damaged index links form a loop: with 19 rows it makes at
      // most 21 steps.
      for (int64_t n = 0; n <= rows + 1; ++n) {
        T.GetIndexManager()->GetNextRecord(0, step);
        if (step.Status != nsRead) break;
      }
    } KV_FUZZ_EXPECTED_ERRORS
  }
  return rows;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Built on the first input and kept for the whole process. The load limit, 16 << 20 or
  // 16,777,216, is set before any table is loaded.
  static TSeeds* seeds = [] {
    TZYRMemoryTableData::SetMaxLoadBodySize(16 << 20);
    return new TSeeds;
  }();
  FuzzInput in{data, size};
  TBytes bytes;
  switch (in.Byte() % 3) {
    case 0:
      bytes.assign(in.Data, in.Data + in.Size);
      break;
    default: {
      // The parity of the input's size picks the seed, so no input byte is spent on it.
      bytes = size % 2 ? seeds->Plain : seeds->Zipped;
      const uint32_t cut = in.U32();
      // One cut value in four shortens the seed, to anything from nothing to its full length: for
      // 1000 bytes, a cut of 8000 gives 2000 % 1001 = 999.
      if (cut % 4 == 0) bytes.resize(cut / 4 % (bytes.size() + 1));
      // Each patch takes four bytes for the position and one to XOR in. The empty check prevents a
      // modulo by zero after a cut to nothing.
      while (in.Size >= 5 && !bytes.empty()) {
        const uint32_t at = in.U32() % uint32_t(bytes.size());
        bytes[at] ^= in.Byte();
      }
    }
  }
  TZYRMemoryTableData table(&seeds->Database, 10);
  // The table has content before the load, so a refused stream that had already altered something
  // would show in the comparison.
  Fill(table);
  const TBytes before = Save(table, 0);
  TZYRMemoryStream stream;
  FillStream(stream, bytes.data(), bytes.size());
  bool loaded = false;
  try {
    table.LoadFromStream(stream);
    loaded = true;
  } KV_FUZZ_EXPECTED_ERRORS
  if (!loaded) {
    // Refused: the table is exactly as it was.
    if (Save(table, 0) != before) abort();
    return 0;
  }
  Walk(table);
  // What was accepted saves and loads again.
  TBytes again;
  try {
    // If saving fails with an expected error, again stays empty and the run ends below.
    again = Save(table, 0);
  } KV_FUZZ_EXPECTED_ERRORS
  if (again.empty()) return 0;
  TZYRMemoryTableData copy(&seeds->Database, 10);
  TZYRMemoryStream s;
  FillStream(s, again.data(), again.size());
  // Deliberately outside a try block: bytes the engine has just saved must load, so an error here
  // fails the run.
  copy.LoadFromStream(s);
  if (copy.GetTableRecordCount() != table.GetTableRecordCount()) abort();
  return 0;
}
