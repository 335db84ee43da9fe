// Stepping through a disk table's rows in physical order, and the rows'
// physical numbers: TablePFS order of the rows pages, then slot order.
#include <mutex>

#include "engine/base/runtime/ZYRException.h"
#include "engine/storage/rows/ZYRDiskRecordManager.h"

namespace kv::engine {

void TZYRDiskRecordManager::GetNextRecord(TZYRNavigationInfo& Info) {
  std::lock_guard lock(FLock);
  // A scan reads many rows off one rows page and their strings off one items
  // page: the step uses copies of them while nothing can have changed them.
  FUseCopies = !GetRepairRead() &&
               TZYRCommittedReadKey::Take(*FPageManager, FTableData->GetPageVisibility(), Info.SessionID, FReadKey);
  struct TCopiesOff {
    TZYRDiskRecordManager& Rows;
    ~TCopiesOff() {
      Rows.FUseCopies = false;
      Rows.FItems->UseCopies(nullptr);
    }
  } copiesOff{*this};
  if (FUseCopies) FItems->UseCopies(&FReadKey);
  // Without item fields the memory record is the disk record.
  const bool items = HasItemFields();
  uint8_t* target = items ? FDiskRecord.Data() : Info.RecordBuffer;
  const bool copied = Navigate(Info, target);
  if (Info.Status == nsRead) ReadNavigatedRow(Info, target, copied, items);
}

// The first (Ascending) or last used slot of the rows page PageNo, or of
// the rows pages after (before) it when SamePage is false or it has none
// past the position.
bool TZYRDiskRecordManager::StepFromPage(TZYRNavigationInfo& Info, int32_t PageNo, bool Ascending, bool SamePage,
                                         uint8_t* Target) {
  const int32_t session = Info.SessionID;
  const bool large = GetLargeRecordMode();
  if (SamePage && !large) {
    const int32_t from = Info.RecordID.ItemNo + (Ascending ? 1 : -1);
    int32_t s = -1;
    if (FUseCopies && FRowsCopy.Holds(PageNo, FReadKey)) {
      // Copied when it was one of the table's rows pages holding rows, as it still is.
      s = FRows->FindUsedSlotIn(FRowsCopy.GetData(), from, Ascending, Target);
    } else {
      // Only while the page is still one of the table's rows pages are its slots worth looking at.
      uint8_t kind = 0;
      uint16_t value = 0;
      if (PageNo >= 0 && PageNo < FMaps->GetMap().TrackedPageCount)
        FMaps->GetPageInfo(session, PageNo, kind, value, FUseCopies ? &FReadKey : nullptr);
      if (kind == PFSKindRows && value != 0 && value != TZYRTablePageMapsManager::kNoPage)
        s = FRows->FindUsedSlot(session, PageNo, from, Ascending, Target, FUseCopies ? &FRowsCopy : nullptr,
                                &FReadKey);
    }
    if (s != -1) {
      Info.RecordID = {PageNo, uint16_t(s)};
      Info.Status = nsRead;
      return true;
    }
  }
  const int32_t page = !SamePage && PageNo == -1
                           ? (Ascending ? FMaps->GetFirstRowsPage(session) : FMaps->GetLastRowsPage(session))
                           : (Ascending ? FMaps->GetNextRowsPage(session, PageNo)
                                        : FMaps->GetPriorRowsPage(session, PageNo));
  if (page == -1) {
    Info.Status = Ascending ? nsAfterLast : nsBeforeFirst;
    return false;
  }
  // A repair read that fails on this page stands on it, so that the repair
  // can step past the page instead of meeting it again.
  if (GetRepairRead()) Info.RecordID = {page, uint16_t(Ascending ? 0 : GetRecordsPerPage() - 1)};
  const int32_t slot =
      large ? 0 : FRows->FindUsedSlot(session, page, Ascending ? 0 : GetRecordsPerPage() - 1, Ascending, Target);
  if (slot == -1) {
    Info.Status = nsNotFound;
    return false;
  }
  Info.RecordID = {page, uint16_t(slot)};
  Info.Status = nsRead;
  return !large;
}

bool TZYRDiskRecordManager::Navigate(TZYRNavigationInfo& Info, uint8_t* Target) {
  const uint8_t mode = Info.Mode;
  bool copied = false;
  try {
    if (Info.BeforeFirst) {
      if (mode == nmNext)
        copied = StepFromPage(Info, -1, true, false, Target);
      else
        Info.Status = mode == nmPrior ? nsBeforeFirst : nsNotFound;
      if (Info.Status == nsRead) Info.BeforeFirst = false;
    } else if (Info.AfterLast) {
      if (mode == nmPrior)
        copied = StepFromPage(Info, -1, false, false, Target);
      else
        Info.Status = mode == nmNext ? nsAfterLast : nsNotFound;
      if (Info.Status == nsRead) Info.AfterLast = false;
    } else if (mode == nmCurrent) {
      // A row deleted meanwhile is no row, not a read error. The row is
      // copied in the same look at its page when it can be.
      const TZYRDiskRowPages::TLook look =
          FRows->LookUpRecord(Info.SessionID, Info.RecordID, Target, FUseCopies ? &FReadKey : nullptr);
      Info.Status = look == TZYRDiskRowPages::TLook::Missing ? nsNotFound : nsRead;
      copied = look == TZYRDiskRowPages::TLook::Copied;
    } else {
      copied = StepFromPage(Info, Info.RecordID.PageNo, mode == nmNext, true, Target);
    }
  } catch (const EZYRException&) {
    Info.Status = nsNotFound;  // a page that cannot be fetched
    copied = false;
  }
  return copied;
}

void TZYRDiskRecordManager::ReadNavigatedRow(TZYRNavigationInfo& Info, uint8_t* Target, bool Copied, bool Items) {
  ReadRow(Info.SessionID, Info.RecordID, Target, Copied, Info.RecordBuffer, Items);
}

void TZYRDiskRecordManager::ReadRow(int32_t SessionID, const TZYRRecordID& RecordID, uint8_t* Disk, bool Copied,
                                    uint8_t* Record, bool Items, bool Strings) {
  try {
    if (!Copied) ReadDiskRecord(SessionID, RecordID, Disk);
    if (Items) DiskToMemoryRecord(SessionID, Disk, Record, Strings);
  } catch (const EZYRException&) {
    throw EZYRException::CreateFmt(Items ? 10519 : 10518,
                                   "Error loading record. TableName = %s, SessionID = %d, PageNo = %d, ItemNo = %d",
                                   FTableData->GetTableName(), SessionID, RecordID.PageNo, int32_t(RecordID.ItemNo));
  }
}

int64_t TZYRDiskRecordManager::GetApproxRecNo(const TZYRRecordID& RecordID, int32_t SessionID) {
  std::lock_guard lock(FLock);
  const int64_t before = FMaps->GetRowsBeforePage(SessionID, RecordID.PageNo);
  return before < 0 ? 0 : before + 1;
}

int64_t TZYRDiskRecordManager::GetPhysicalRecNo(const TZYRRecordID& RecordID, int32_t SessionID) {
  std::lock_guard lock(FLock);
  const int64_t before = FMaps->GetRowsBeforePage(SessionID, RecordID.PageNo);
  if (before < 0) return before;
  if (GetLargeRecordMode()) return before + 1;
  const int32_t s = FRows->FindUsedSlot(SessionID, RecordID.PageNo, RecordID.ItemNo, true);
  return before + FRows->CountUsedSlots(SessionID, RecordID.PageNo, s == -1 ? GetRecordsPerPage() - 1 : s);
}

TZYRRecordID TZYRDiskRecordManager::FindPhysicalRecNo(int32_t SessionID, int64_t N) {
  std::lock_guard lock(FLock);
  int32_t page = -1;
  uint16_t ordinal = 0;
  FMaps->FindPhysicalRow(SessionID, N - 1, page, ordinal);
  if (page == -1) return {-1, 0};
  if (GetLargeRecordMode()) return {page, 0};
  const int32_t s = FRows->NthUsedSlot(SessionID, page, ordinal);
  return s == -1 ? TZYRRecordID{-1, 0} : TZYRRecordID{page, uint16_t(s)};
}

}  // namespace kv::engine
