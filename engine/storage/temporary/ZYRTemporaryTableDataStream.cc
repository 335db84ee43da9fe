// TZYRTemporaryTableData, the table stream, written and read strictly in
// sequence: the field definitions, the index definitions with the page
// store's stream, the record part (TZYRTemporaryRecordManager), then the
// BLOB file's size (64-bit) and bytes. Embedded files travel in clear; the
// files they are loaded into are enciphered again. Constraints are not saved.
//
// Loading builds every part aside (a page store, managers and files of its
// own) and installs them only once the whole stream was read, so a refused
// stream leaves the table as it was.
#include <mutex>

#include "engine/base/runtime/ZYRException.h"
#include "engine/base/streams/ZYRStreamRoutines.h"
#include "engine/base/values/ZYRDataTypes.h"
#include "engine/storage/database/ZYRDatabaseData.h"
#include "engine/storage/definitions/ZYRConstraintDefs.h"
#include "engine/storage/definitions/ZYRFieldDefs.h"
#include "engine/storage/managers/ZYRBaseConstraintManager.h"
#include "engine/storage/managers/ZYRBaseFieldManager.h"
#include "engine/storage/managers/ZYRBaseIndexManager.h"
#include "engine/storage/managers/ZYRBaseSequenceManager.h"
#include "engine/storage/temporary/ZYRTemporaryRecordManager.h"
#include "engine/storage/temporary/ZYRTemporaryTableData.h"
#include "engine/storage/temporary/ZYRTemporaryTableFile.h"

namespace kv::engine {

namespace {

constexpr int32_t kWriteBLOBFileSize = 11194;
constexpr int32_t kReadBLOBFileSize = 11195;

}  // namespace

std::string TZYRTemporaryTableData::MakeLoadedTableName() const {
  for (;;) {
    std::string name = MakeUniqueName(LoadedTableNamePrefix);
    if (FDatabaseData == nullptr || !FDatabaseData->TableExists(name)) return name;
  }
}

void TZYRTemporaryTableData::SaveToStream(os::TStream& Stream) {
  std::lock_guard lock(FLock);
  CheckNotDropped();
  if (!FFieldManager || !FIndexManager || !FRecordManager) throw EZYRException(10133, "Nil pointer occured");
  FFieldManager->SaveToStream(Stream);
  FIndexManager->SaveToStream(Stream);
  FRecordManager->SaveToStream(Stream);
  const int64_t blobSize = FBLOBFile ? FBLOBFile->Size() : 0;
  WriteStreamI64(Stream, blobSize, kWriteBLOBFileSize);
  if (blobSize > 0) WriteEmbeddedFile(*FBLOBFile, Stream, kWriteBLOBFileSize);
}

void TZYRTemporaryTableData::LoadFromStream(os::TStream& Stream) {
  // Named before the table lock: the database's lock comes first.
  const std::string name = MakeLoadedTableName();
  std::lock_guard lock(FLock);

  auto fields = std::make_unique<TZYRBaseFieldManager>(this, nullptr);
  fields->LoadFromStream(Stream);
  TZYRFieldDefs& defs = fields->GetFieldDefs();
  defs.CalcRecordLayout();
  bool hasBLOBs = false;
  for (int32_t i = 0; i < defs.GetCount(); ++i) {
    const TZYRFieldDef& f = *defs.GetItem(i);
    if (!IsBLOBType(f.GetBaseType())) continue;
    if (f.GetBLOBBlockSize() <= 0)
      throw EZYRException::CreateFmt(11333, "BLOB block size should be > 0 for field %s", f.GetName());
    hasBLOBs = true;
  }

  // The index manager reads its pages into a store of its own, put in place
  // for the read and taken back when anything fails.
  auto pages = std::make_unique<TZYRTemporaryPageManager>(FIndexMemoryPages);
  std::swap(FPageManager, pages);
  std::unique_ptr<TZYRBaseIndexManager> indexes;
  std::unique_ptr<TZYRTemporaryRecordManager> rows;
  std::unique_ptr<TZYRStream> blobs;
  try {
    indexes = std::make_unique<TZYRBaseIndexManager>(this);
    indexes->LoadFromStream(Stream);
    ValidateDefinitions(defs, indexes->GetIndexDefs(), TZYRConstraintDefs());
    rows = std::make_unique<TZYRTemporaryRecordManager>(defs.GetMemoryRecordSize(), FWriteBufferRecords,
                                                        FMemoryGrowStep, FMemoryLimit);
    rows->LoadFromStream(Stream);
    const int64_t blobSize = ReadStreamI64(Stream, kReadBLOBFileSize);
    if (blobSize < 0 || (blobSize > 0 && !hasBLOBs))
      throw EZYRException::CreateFmt(kReadBLOBFileSize, "Error - invalid %s = %d in temporary table stream",
                                     "BLOB file size", blobSize);
    if (hasBLOBs) blobs = ReadEmbeddedFile(Stream, blobSize, kReadBLOBFileSize);
  } catch (...) {
    indexes.reset();
    std::swap(FPageManager, pages);
    throw;
  }
  // The old index manager goes while its store (now in pages) still exists.
  FTableName = name;
  FSequenceManager.reset();
  FFieldManager = std::move(fields);
  FConstraintManager = std::make_unique<TZYRBaseConstraintManager>(this);
  FIndexManager = std::move(indexes);
  FRecordManager = std::move(rows);
  FBLOBFile = std::move(blobs);
  FHasBLOBFields = hasBLOBs;
  // Cursors stay attached: searches read the new, maybe longer, rows into
  // the work buffer, so it is laid out for them.
  if (FWorkRecordBuffer.Data() != nullptr) FWorkRecordBuffer = TZYRMemoryBlock(defs.GetRecordBufferSize(), true);
  FDropped = false;
}

}  // namespace kv::engine
