/*
 * Converts rows between the memory layout and the stored one, and orders each change so that rows
 * and items stay consistent. An insert or update runs through WriteRowItems, then the row pages,
 * then CommitBLOBFields; an update or delete finishes in FreeItems, working from the old row in
 * FOldRecord. Reads run the prepared FDecode steps over a disk record. FDiskRecord, FOldRecord,
 * FNewItems and FFreedFields are scratch shared between calls, so two row changes must not
 * overlap.
 */
#include "engine/storage/rows/ZYRDiskRecordManager.h"

#include <cstring>
#include <exception>
#include <mutex>

#include "engine/base/runtime/ZYRBitRoutines.h"
#include "engine/base/runtime/ZYRException.h"
#include "engine/base/values/ZYRDataTypes.h"
#include "engine/storage/definitions/ZYRBLOBData.h"
#include "engine/storage/items/ZYRStringItems.h"

namespace kv::engine {

namespace {

bool IsBLOBField(const TZYRFieldDef& F) { return IsBLOBType(F.GetBaseType()); }
bool IsStringItemField(const TZYRFieldDef& F) { return IsVarStringType(F.GetBaseType()); }

}  // namespace

TZYRDiskRecordManager::TZYRDiskRecordManager(int32_t PFSMapFirstPage, int32_t RecordBufferSize,
                                             int32_t DiskRecordBufferSize, TZYRPageManager* PageManager,
                                             TZYRDiskRecordTable* TableData)
    : TZYRBaseRecordManager(RecordBufferSize), FTableData(TableData), FPageManager(PageManager) {
  if (!TableData || !PageManager) throw EZYRException(10502, "Nil pointer occured");
  const int32_t id = TableData->GetTableID();
  FMaps = std::make_unique<TZYRTablePageMapsManager>(PageManager, id, TableData->GetRandomSearchRetryCount(),
                                                     TableData->GetPageVisibility());
  FRows = std::make_unique<TZYRDiskRowPages>(PageManager, FMaps.get(), id, TableData->GetTableName(),
                                             DiskRecordBufferSize, TableData->GetPageVisibility());
  // The count per page matters only for slot pages: 1 record per page is refused here, while a
  // table in large record mode passes whatever the count says.
  const TZYRDiskRowGeometry& g = FRows->GetGeometry();
  if (!g.GetLargeRecordMode() && g.GetRecordsPerPage() <= 1)
    throw EZYRException::CreateFmt(
        10522, "Error calculating records per page. RecordsPerPage = %d, DiskRecordBufferSize = %d, PageDataSize = %d",
        g.GetRecordsPerPage(), DiskRecordBufferSize, PageManager->GetPageDataSize());
  // Needs FRows in place, because the disk record size it checks against comes from the row
  // geometry.
  CheckFieldLayout();
  FItems = std::make_unique<TZYRDataItems>(PageManager, FMaps.get(), id, TableData->GetTableName(),
                                           TableData->GetPageVisibility());
  FDiskRecord = TZYRMemoryBlock(DiskRecordBufferSize, true);
  FOldRecord = TZYRMemoryBlock(DiskRecordBufferSize, true);
  // The map is opened last, so a table whose layout is refused never gets this far.
  FMaps->OpenMap(PFSMapFirstPage, TableData->GetOpenExclusive());
}

TZYRDiskRecordManager::~TZYRDiskRecordManager() = default;

TZYRDiskRecordManager::TChangeSpan::TChangeSpan(TZYRDiskRecordManager& Rows)
    : FMaps(Rows.FMaps->GetHeldPage()), FRows(Rows.FRows->GetHeldPage()), FItems(Rows.FItems->GetHeldPage()) {}

void TZYRDiskRecordManager::TChangeSpan::End() {
  std::exception_ptr first;
  // Ends in the reverse of the order the spans were taken: items, rows, page maps. A throw from
  // one does not keep the others from ending.
  for (TZYRHeldPage::TSpan* span : {&FItems, &FRows, &FMaps}) {
    try {
      span->End();
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  }
  if (first) std::rethrow_exception(first);
}

// Every copy between the two records trusts these offsets, so they are
// checked once against both buffers before any row is touched.
void TZYRDiskRecordManager::CheckFieldLayout() {
  const TZYRFieldDefs& defs = Fields();
  const int64_t diskSize = GetDiskRecordBufferSize();
  const int64_t bitmap = defs.GetNullBitmapSize();
  auto refuse = [](const std::string& Name, int32_t Base, int32_t Advanced, int64_t Memory, int64_t Disk) {
    return EZYRException::CreateFmt(10517,
                                    "Error - invalid field data size. FieldName = %s, BaseFieldType = %d, "
                                    "AdvancedFieldType = %d, MemoryDataSize = %d, DiskDataSize = %d",
                                    Name, Base, Advanced, Memory, Disk);
  };
  if (bitmap > diskSize || bitmap > FMemoryRecordSize) throw refuse("", 0, 0, FMemoryRecordSize, diskSize);
  for (int32_t i = 0; i < defs.GetCount(); ++i) {
    const TZYRFieldDef& f = *defs.GetItem(i);
    const int64_t disk = f.GetDiskDataSize(), mem = f.GetMemoryDataSize();
    // Both offsets must lie behind the null bitmap, which opens the memory record as well as the
    // disk record; a field overlapping it would overwrite NULL bits.
    bool ok = f.GetDiskOffset() >= bitmap && f.GetDiskOffset() + disk <= diskSize && f.GetMemoryOffset() >= bitmap &&
              f.GetMemoryOffset() + mem <= FMemoryRecordSize;
    // An out-of-row field keeps just a 6-byte reference on disk. A BLOB's memory slot needs at
    // least 8 bytes, the reference and 2 more, and a string's at least 1. In-row fields are copied
    // byte for byte, so their two sizes must be equal.
    if (f.IsOutOfRow())
      ok = ok && disk == TZYRRecordID::StoredSize && (IsBLOBField(f) ? mem >= disk + 2 : mem >= 1);
    else
      ok = ok && disk == mem;
    if (!ok) throw refuse(f.GetName(), f.GetBaseType(), f.GetAdvancedType(), mem, disk);
  }
  FDecode.clear();
  // Two passes put the copied fields and BLOBs ahead of the strings. With field 0 a string, 1 an
  // integer and 2 a BLOB, the steps come out as fields 1, 2, 0.
  for (const bool strings : {false, true})
    for (int32_t i = 0; i < defs.GetCount(); ++i) {
      const TZYRFieldDef& f = *defs.GetItem(i);
      if (IsStringItemField(f) != strings) continue;
      const auto kind = strings ? TDecodeStep::String : IsBLOBField(f) ? TDecodeStep::BLOB : TDecodeStep::Copy;
      FDecode.push_back({i, kind, strings ? f.GetBLOBCompressionAlgorithm() : uint8_t(0), f.GetMemoryOffset(),
                         f.GetDiskOffset(), int32_t(strings ? f.GetMemoryDataSize() : f.GetDiskDataSize())});
    }
  FDecodeDefs = &defs;
}

// Item reads go through here so that the flag is current at each read; writes and frees use FItems
// directly.
TZYRDataItems& TZYRDiskRecordManager::Items() {
  FItems->SetRepairRead(GetRepairRead());
  return *FItems;
}

int64_t TZYRDiskRecordManager::GetRecordCount() {
  // The count comes from the page maps, not from the base's FRecordCount.
  std::lock_guard lock(FLock);
  return FMaps->GetRowCount();
}

// Row pages and items were given the same page maps, so both go without a visit to any row.
void TZYRDiskRecordManager::EmptyTable(int32_t SessionID) { FMaps->FreeAllPages(SessionID); }

// Fills FDiskRecord in two passes: in-row values first, which cannot fail halfway through an item,
// then the out-of-row fields. The bytes of a NULL field are not written, so readers must consult
// the null bitmap before using a value.
void TZYRDiskRecordManager::WriteRowItems(int32_t SessionID, const uint8_t* Record, TNewItems& Items) {
  const TZYRFieldDefs& defs = Fields();
  uint8_t* disk = FDiskRecord.Data();
  std::memcpy(disk, Record, size_t(defs.GetNullBitmapSize()));
  for (int32_t i = 0; i < defs.GetCount(); ++i) {
    const TZYRFieldDef& f = *defs.GetItem(i);
    if (IsBitSet(i, Record) || f.IsOutOfRow()) continue;
    std::memcpy(disk + f.GetDiskOffset(), Record + f.GetMemoryOffset(), size_t(f.GetDiskDataSize()));
  }
  TNewItems& items = Items;
  items.clear();
  if (!HasItemFields()) return;
  try {
    for (int32_t i = 0; i < defs.GetCount(); ++i) {
      const TZYRFieldDef& f = *defs.GetItem(i);
      if (IsBitSet(i, Record) || !f.IsOutOfRow()) continue;
      if (IsStringItemField(f)) {
        items.push_back({WriteStringField(*FItems, SessionID, f, Record, disk), true, -1});
      } else if (IsBLOBDataAssigned(Record, f)) {
        // Record still holds the handle of a data block. The block's stored bytes go into a new
        // item, and the reference is put into the disk record only; Record keeps its handle until
        // CommitBLOBFields, so a failed change leaves the caller's BLOB intact.
        const TZYRMemoryBlock* block =
            FTableData->GetBLOBDataBlocks().Find(TZYRBLOBDataBlocks::GetHandle(Record, f));
        if (!block) throw EZYRException(10118, "Nil pointer occured");
        const TZYRBLOBDataHeader h = TZYRBLOBDataBlocks::ReadHeader(*block);
        const TZYRRecordID ref = FItems->WriteBlobItem(SessionID, {h.BlockCount, h.UncompressedSize, 0},
                                                       TZYRBLOBDataBlocks::StoredBytes(*block), false);
        items.push_back({ref, false, i});
        ref.Store(disk + f.GetDiskOffset());
      } else {
        // An unchanged BLOB already holds its reference in Record. Copying it writes no item, and
        // the equal reference is how UpdateRecord later sees that the old item is still in use.
        std::memcpy(disk + f.GetDiskOffset(), Record + f.GetMemoryOffset(), TZYRRecordID::StoredSize);
      }
    }
  } catch (...) {
    DropItems(SessionID, items);
    throw;
  }
}

// Runs inside catch blocks that rethrow the original failure, so nothing may escape from here.
void TZYRDiskRecordManager::DropItems(int32_t SessionID, const TNewItems& Items) noexcept {
  for (const TNewItem& item : Items) {
    try {
      FItems->FreeBlobItem(SessionID, item.Ref, item.StringItem, "");
    } catch (...) {
      // The change failed already; an item that cannot be freed stays unused.
    }
  }
}

void TZYRDiskRecordManager::CommitBLOBFields(uint8_t* Record, const TNewItems& Items) {
  for (const TNewItem& item : Items) {
    // A string needs no commit: its memory slot holds the text itself, not a reference.
    if (item.FieldNo < 0) continue;
    const TZYRFieldDef& f = *Fields().GetItem(item.FieldNo);
    // The handle has to be read and its block freed before the next line overwrites the slot with
    // the reference.
    FTableData->GetBLOBDataBlocks().Free(TZYRBLOBDataBlocks::GetHandle(Record, f));
    item.Ref.Store(Record + f.GetMemoryOffset());
    SetBLOBDataMark(false, Record, f);
  }
}

void TZYRDiskRecordManager::FreeItems(int32_t SessionID, const uint8_t* Disk, const std::vector<int32_t>& FieldNos) {
  std::exception_ptr first;
  for (int32_t i : FieldNos) {
    const TZYRFieldDef& f = *Fields().GetItem(i);
    try {
      FItems->FreeBlobItem(SessionID, TZYRRecordID::Load(Disk + f.GetDiskOffset()), IsStringItemField(f),
                           f.GetName());
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  }
  if (first) std::rethrow_exception(first);
}

// Unlike InsertRecord, this commits the BLOB slots without storing a row. The caller must store
// the disk record buffer afterwards, or the new items belong to no row.
void TZYRDiskRecordManager::MemoryToDiskRecord(int32_t SessionID, uint8_t* Record) {
  TNewItems items;
  WriteRowItems(SessionID, Record, items);
  CommitBLOBFields(Record, items);
}

void TZYRDiskRecordManager::DiskToMemoryRecord(int32_t SessionID, uint8_t* Record) {
  DiskToMemoryRecord(SessionID, FDiskRecord.Data(), Record);
}

void TZYRDiskRecordManager::DiskToMemoryRecord(int32_t SessionID, const uint8_t* Disk, uint8_t* Record,
                                               bool Strings) {
  const TZYRFieldDefs& defs = Fields();
  // Definitions put in place since the steps were made: the layout is checked again.
  if (&defs != FDecodeDefs || size_t(defs.GetCount()) != FDecode.size()) CheckFieldLayout();
  const uint8_t* disk = Disk;
  // The bitmap goes first because every step below tests it in Record, and because a step may then
  // set a bit there for a string it leaves out.
  std::memcpy(Record, disk, size_t(defs.GetNullBitmapSize()));
  for (const TDecodeStep& step : FDecode) {
    if (IsBitSet(step.FieldNo, Record)) continue;
    if (step.Kind == TDecodeStep::String) {
      if (!Strings) {
        SetBitValue(true, step.FieldNo, Record);
        continue;
      }
      // In a repair read a damaged string costs only its own field, which becomes NULL; otherwise
      // the failure goes to the caller with Record partly filled.
      try {
        ReadStringItem(Items(), SessionID, TZYRRecordID::Load(disk + step.DiskOffset), step.Algorithm,
                       Record + step.MemoryOffset, step.Size, &FItemBytes);
      } catch (const EZYRException&) {
        if (!GetRepairRead()) throw;
        SetBitValue(true, step.FieldNo, Record);
      }
      continue;
    }
    // No BLOB data is read here. The slot receives the reference, and the cleared mark makes a
    // later WriteRowItems copy that reference instead of looking for a data block.
    if (step.Kind == TDecodeStep::BLOB) SetBLOBDataMark(false, Record, *defs.GetItem(step.FieldNo));
    std::memcpy(Record + step.MemoryOffset, disk + step.DiskOffset, size_t(step.Size));
  }
}

void TZYRDiskRecordManager::ReadDiskRecord(int32_t SessionID, const TZYRRecordID& RecordID, uint8_t* Target) {
  FRows->ReadDiskRecord(SessionID, RecordID, Target);
}

bool TZYRDiskRecordManager::InsertRecord(uint8_t* Record, TZYRRecordID& RecordID, int32_t SessionID) {
  TNewItems items;
  WriteRowItems(SessionID, Record, items);
  TZYRRecordID id;
  try {
    id = FRows->InsertRecord(SessionID, FDiskRecord.Data());
  } catch (...) {
    DropItems(SessionID, items);
    throw;
  }
  // Record and RecordID change only once the row is stored; when the row pages refuse it, the
  // caller gets both back as they were.
  CommitBLOBFields(Record, items);
  RecordID = id;
  return true;
}

bool TZYRDiskRecordManager::UpdateRecord(uint8_t* Record, const TZYRRecordID& RecordID, int32_t SessionID) {
  // Reading the stored row first also checks a chain before any page of it is rewritten.
  const bool readOld = HasItemFields() || GetLargeRecordMode();
  // The old row is needed to find the items it refers to. In large record mode it is read even
  // without item fields, for the chain check alone.
  if (readOld) ReadDiskRecord(SessionID, RecordID, FOldRecord.Data());
  TNewItems& items = FNewItems;
  WriteRowItems(SessionID, Record, items);
  try {
    FRows->UpdateRecord(SessionID, RecordID, FDiskRecord.Data());
  } catch (...) {
    DropItems(SessionID, items);
    throw;
  }
  // The old row's items that the new row does not refer to: its strings
  // (always rewritten) and BLOBs that were changed or set to NULL.
  std::vector<int32_t>& stale = FFreedFields;
  stale.clear();
  if (HasItemFields()) {
    const TZYRFieldDefs& defs = Fields();
    const uint8_t* old = FOldRecord.Data();
    for (int32_t i = 0; i < defs.GetCount(); ++i) {
      const TZYRFieldDef& f = *defs.GetItem(i);
      // A field that was NULL in the old row owned no item, and its bytes there mean nothing.
      if (!f.IsOutOfRow() || IsBitSet(i, old)) continue;
      // New items were written while the old ones still existed, so an equal reference can only
      // mean the same item. A BLOB on page 40 before and page 52 after is stale, as is one now
      // NULL; a string is stale even when its text did not change.
      const bool kept = !IsStringItemField(f) && !IsBitSet(i, Record) &&
                        TZYRRecordID::Load(old + f.GetDiskOffset()) ==
                            TZYRRecordID::Load(FDiskRecord.Data() + f.GetDiskOffset());
      if (!kept) stale.push_back(i);
    }
  }
  // Record takes its new references before anything is freed, so a failure in FreeItems still
  // leaves it matching the stored row.
  CommitBLOBFields(Record, items);
  FreeItems(SessionID, FOldRecord.Data(), stale);
  return true;
}

bool TZYRDiskRecordManager::DeleteRecord(const TZYRRecordID& RecordID, int32_t SessionID) {
  // Without item fields DeleteReadRecord does not look at FOldRecord, so the read is saved.
  if (HasItemFields()) ReadDiskRecord(SessionID, RecordID, FOldRecord.Data());
  DeleteReadRecord(RecordID, SessionID);
  return true;
}

void TZYRDiskRecordManager::DeleteStoredRecord(const TZYRRecordID& RecordID, int32_t SessionID, uint8_t* Record,
                                               bool OutOfRow, const std::function<void()>& BeforeDelete) {
  // Without items the delete reads nothing of the row: the base's re-read is all.
  if (!HasItemFields())
    return TZYRBaseRecordManager::DeleteStoredRecord(RecordID, SessionID, Record, OutOfRow, BeforeDelete);
  // The re-read of the row (as GetNextRecord makes it), its disk record kept
  // for the delete, which would otherwise read it again.
  uint8_t* disk = FOldRecord.Data();
  // The read and the delete take the row's page, its page-map page and its items' page again.
  TChangeSpan span(*this);
  // Starting from Missing lets a failed lookup, swallowed below, count as a missing row.
  TZYRDiskRowPages::TLook look = TZYRDiskRowPages::TLook::Missing;
  {
    std::lock_guard lock(FLock);  // the strings' scratch, shared with steps
    try {
      look = FRows->LookUpRecord(SessionID, RecordID, disk);
    } catch (const EZYRException&) {
      // A page that cannot be fetched: no row to re-read, as a step finds.
    }
    // Copied means the disk record is already in place; otherwise ReadRow fetches it. OutOfRow
    // decides whether strings are read into Record: when false they become NULL there, while the
    // disk record keeps their references for the freeing.
    if (look != TZYRDiskRowPages::TLook::Missing)
      ReadRow(SessionID, RecordID, disk, look == TZYRDiskRowPages::TLook::Copied, Record, true, OutOfRow);
  }
  // For a missing row this second read has no catch around it, so its failure reaches the caller;
  // should it succeed, the delete goes on without the callback. BeforeDelete runs outside FLock
  // and must not start another row change here, since FOldRecord has to last until
  // DeleteReadRecord.
  if (look == TZYRDiskRowPages::TLook::Missing)
    ReadDiskRecord(SessionID, RecordID, disk);
  else
    BeforeDelete();
  DeleteReadRecord(RecordID, SessionID);
  // Ended explicitly so that a failure in giving the pages back is raised to the caller.
  span.End();
}

void TZYRDiskRecordManager::DeleteReadRecord(const TZYRRecordID& RecordID, int32_t SessionID) {
  // The list is made from FOldRecord before the row goes. With field 0 an integer, 1 a string and
  // 2 a NULL BLOB, it holds just field 1.
  std::vector<int32_t>& owned = FFreedFields;
  owned.clear();
  if (HasItemFields()) {
    const TZYRFieldDefs& defs = Fields();
    for (int32_t i = 0; i < defs.GetCount(); ++i)
      if (defs.GetItem(i)->IsOutOfRow() && !IsBitSet(i, FOldRecord.Data())) owned.push_back(i);
  }
  // The row goes first: should freeing an item fail, the row does not refer to freed pages.
  FRows->DeleteRecord(SessionID, RecordID);
  FreeItems(SessionID, FOldRecord.Data(), owned);
}

bool TZYRDiskRecordManager::RecordExists(const TZYRRecordID& RecordID, int32_t SessionID) {
  std::lock_guard lock(FLock);
  return FRows->RecordExists(SessionID, RecordID);
}

TZYRDataItemHeader TZYRDiskRecordManager::ReadBlobItem(int32_t SessionID, const TZYRRecordID& Ref,
                                                       std::vector<uint8_t>& Data) {
  std::lock_guard lock(FLock);  // not beside a step that reads through its copies
  return Items().ReadBlobItem(SessionID, Ref, Data);
}

uint32_t TZYRDiskRecordManager::LoadBLOBData(int32_t SessionID, const TZYRRecordID& Ref) {
  std::lock_guard lock(FLock);
  std::vector<uint8_t> data;
  const TZYRDataItemHeader h = Items().ReadBlobItem(SessionID, Ref, data);
  // Negative sizes in a stored header are refused before the block count is narrowed to 32 bits
  // and a block is made from them.
  if (h.BlockCount < 0 || h.UncompressedSize < 0)
    throw TZYRDataItems::BadDataSize(h.UncompressedSize, h.CompressedSize, FTableData->GetTableName(), Ref.PageNo);
  // The new block belongs to the table's block list, and the returned handle is the way to it; it
  // stays until freed, as CommitBLOBFields does once a row holding the handle is stored.
  return FTableData->GetBLOBDataBlocks().Add({int32_t(h.BlockCount), h.UncompressedSize}, data);
}

}  // namespace kv::engine
