// A table's stored definitions over random bytes: field, index and
// constraint collections read from the input are checked as a new table's
// would be; whatever the checks accept must install without an error, and
// the installed sequences must stream and load back.
#include <cstdlib>

#include "engine/base/streams/ZYRMemoryStream.h"
#include "engine/storage/pages/ZYRMemoryPageManager.h"
#include "engine/storage/database/ZYRDatabaseData.h"
#include "engine/storage/definitions/ZYRConstraintDefs.h"
#include "engine/storage/definitions/ZYRFieldDefs.h"
#include "engine/storage/definitions/ZYRIndexDefs.h"
#include "engine/storage/managers/ZYRBaseSequenceManager.h"
#include "engine/storage/tabledata/ZYRTableData.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/StorageFuzzSupport.h"

using namespace kv::engine;

namespace {

// The source of object ids.
class TFuzzDatabase : public TZYRDatabaseData {
 public:
  explicit TFuzzDatabase(TZYRSQLServices& Services) : TZYRDatabaseData(Services, "MEMORY") {}
  std::unique_ptr<TZYRTableData> CreateTableData(TZYRCursor&) override { return nullptr; }
};

// A table kind with index pages in memory and no rows.
class TFuzzTable : public TZYRTableData {
 public:
  explicit TFuzzTable(TZYRDatabaseData* Database) : TZYRTableData(Database) { SetTableName("Fuzzed"); }
  TZYRPageManager* GetPageManager() override { return &FPages; }
  void CreateRecordManager() override {}
  void CreateTable(TZYRCursor*, const TZYRFieldDefs& F, const TZYRIndexDefs& I, const TZYRConstraintDefs& C) override {
    ValidateDefinitions(F, I, C);
    try {
      InstallDefinitions(F, I, C, true);
    } catch (...) {
      abort();  // the checks let through what the installs refuse
    }
  }
  int64_t RecordIDToPosition(const TZYRRecordID&) override { return 0; }
  TZYRRecordID PositionToRecordID(int64_t) override { return {}; }
  int CompareRecordIDs(const TZYRRecordID&, const TZYRRecordID&) override { return 0; }
  void InsertRecord(TZYRCursor*) override {}
  void DeleteRecord(TZYRCursor*) override {}
  void UpdateRecord(TZYRCursor*) override {}
  void GotoPhysicalRecNo(TZYRCursor*, int64_t) override {}
  int64_t GetPhysicalRecNo(TZYRCursor*) override { return 0; }
  int64_t GetTableRecordCount() override { return 0; }

 private:
  TZYRMemoryPageManager FPages;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TZYRMemoryStream stream;
  FillStream(stream, data, size);
  TZYRFieldDefs fields;
  TZYRIndexDefs indexes;
  TZYRConstraintDefs constraints;
  try {
    fields.LoadFromStream(stream);
    indexes.LoadFromStream(stream);
    constraints.LoadFromStream(stream);
  } KV_FUZZ_EXPECTED_ERRORS
  TNoServices services;
  TFuzzDatabase database(services);
  TFuzzTable table(&database);
  try {
    table.CreateTable(nullptr, fields, indexes, constraints);
  } KV_FUZZ_EXPECTED_ERRORS
  if (table.GetSequenceManager() == nullptr) return 0;
  // Installed: the sequences stream and load back as many.
  TZYRMemoryStream sequences;
  table.SaveSequences(sequences);
  sequences.Seek(0, 0);
  const int32_t count = table.GetSequenceManager()->GetSequenceDefs().GetCount();
  table.LoadSequences(sequences);
  if (table.GetSequenceManager()->GetSequenceDefs().GetCount() != count) abort();
  return 0;
}
