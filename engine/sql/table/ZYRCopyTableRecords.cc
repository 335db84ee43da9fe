#include "engine/sql/table/ZYRCopyTableRecords.h"

#include <exception>
#include <optional>
#include <vector>

#include "common/Format.h"
#include "engine/base/values/ZYRDataTypes.h"
#include "engine/sql/cursor/ZYRLocalCursor.h"
#include "engine/sql/database/ZYRDatabase.h"
#include "engine/sql/table/ZYRTable.h"

namespace kv::engine::sql {

namespace {

template <class... A>
std::string Fmt(std::string_view Text, const A&... Args) {
  return FormatChecked(Text, Args...).value_or(std::string(Text));
}

// The extreme AUTOINC value copied into each target field, by field.
struct TAutoIncSlot {
  TZYRField* Field = nullptr;
  bool Descending = false;  // the sequence counts down
  std::optional<int64_t> Value;
};

// The transaction the copy runs in, when it opened one: committed at the
// end whatever happened, so rows posted before a failure or an abort stay
// as they would without it.
class TCopyTransaction {
 public:
  explicit TCopyTransaction(TZYRTable& Target) {
    TZYRDatabase* db = Target.GetDatabase();
    if (db == nullptr || Target.GetInMemory() || Target.GetTemporary() || !db->GetConnected() || db->InTransaction())
      return;
    db->StartTransaction();
    FDatabase = db;
  }
  void Commit() {
    if (FDatabase == nullptr) return;
    TZYRDatabase* db = FDatabase;
    FDatabase = nullptr;
    db->Commit(true);
  }
  ~TCopyTransaction() {
    if (FDatabase == nullptr) return;
    try {
      FDatabase->Commit(true);
    } catch (...) {
      // The failure that left the copy is what the caller hears of.
    }
  }

 private:
  TZYRDatabase* FDatabase = nullptr;
};

}  // namespace

void CopyTableRecords(TZYRDataSet& Source, TZYRTable& Target, bool ProgressFromSource, TZYRTableOperation Operation,
                      std::string& Log) {
  Log.clear();
  int64_t recordNo = 1;
  Source.CheckBrowseMode();
  const int64_t total = Source.GetRecordCount();
  auto* sourceTable = dynamic_cast<TZYRTable*>(&Source);
  auto progress = [&](double Percent) {
    bool abort = false;
    if (ProgressFromSource) {
      if (sourceTable != nullptr) sourceTable->DoProgress(Percent, Operation, abort);
    } else {
      Target.DoProgress(Percent, Operation, abort);
    }
    return abort;
  };
  if (progress(0)) {
    Log = "Operation aborted";
    return;
  }
  const TZYRBookmark kept = Source.GetBookmark();
  int64_t lastPercent = 0;

  // AUTOINC tracking (not for INSERT ... SELECT), one slot per target field.
  std::vector<TAutoIncSlot> slots(size_t(Target.GetFieldCount()));
  const bool trackAutoInc = Operation != toInsertSelect;
  // Target field of each source field by name; nil: none.
  std::vector<TZYRField*> targets;
  for (int32_t i = 0; i < Source.GetFieldCount(); ++i) targets.push_back(Target.FindField(Source.GetField(i).GetFieldName()));

  TCopyTransaction transaction(Target);
  auto finish = [&] {
    if (trackAutoInc) {
      for (const TAutoIncSlot& s : slots)
        if (s.Field != nullptr && s.Value) Target.SetAutoIncValue(s.Field->GetTableFieldNo(), *s.Value);
    }
    transaction.Commit();
    if (!TZYRDataSet::IsNilBookmark(kept)) {
      try {
        Source.GotoBookmark(kept);
      } catch (...) {
      }
    }
    progress(100);
  };

  try {
    Source.First();
  } catch (const std::exception&) {
    Log += "Cannot retrieve first record";
    finish();
    return;
  }
  while (!Source.GetEof() && !Source.IsEmpty()) {
    Target.Insert();
    for (int32_t i = 0; i < Source.GetFieldCount(); ++i) {
      TZYRField* to = targets[size_t(i)];
      if (to == nullptr) continue;
      TZYRField& from = Source.GetField(i);
      try {
        if (from.IsNull()) {
          to->Clear();
          continue;
        }
        const uint8_t type = to->GetDataType();
        if (type == aftLargeInt || type == aftAutoIncLargeInt) {
          to->SetAsLargeInt(from.GetAsLargeInt());
        } else if (IsBytesAdvancedType(type) || from.IsBLOB() || to->IsBLOB()) {
          to->SetAsBytes(from.GetAsBytes());
        } else {
          TZYRVariant v;
          from.GetValue(v);
          to->SetValue(v);
        }
        if (trackAutoInc && IsAutoIncAdvancedType(type)) {
          TAutoIncSlot& s = slots[size_t(to->GetFieldNo())];
          const int64_t x = from.GetAsLargeInt();
          if (s.Field == nullptr) {
            s.Field = to;
            s.Descending = Target.GetCursor()->GetFieldDefs().GetItem(to->GetTableFieldNo())->GetIncrement() < 0;
          }
          if (!s.Value || (s.Descending ? x < *s.Value : x > *s.Value)) s.Value = x;
        }
      } catch (const std::exception& e) {
        Log += Fmt("Error copying table. Record #%d, field '%s' was copied with Null value due to error: %s\r\n",
                   recordNo, from.GetFieldName(), std::string(e.what()));
        try {
          to->Clear();
        } catch (...) {
        }
      }
    }
    try {
      Target.Post();
    } catch (const std::exception& e) {
      Log += Fmt("Error copying table. Record #%d was not imported due to error: %s\r\n", recordNo,
                 std::string(e.what()));
      // The failed row goes: the next Insert must not post it again.
      try {
        Target.Cancel();
      } catch (...) {
      }
    }
    ++recordNo;
    try {
      Source.Next();
    } catch (const std::exception&) {
      Log += std::string("\r\n") + Fmt("Cannot retieve record #%d, operation aborted. %d records were successfully copied\r\n",
                                      recordNo, recordNo - 1);
      break;
    }
    // A table whose rows end before its count ends where one could not be
    // read (the data set takes that for its end): the rest are not copied.
    if (Source.GetEof() && sourceTable != nullptr && recordNo - 1 < total) {
      Log += std::string("\r\n") + Fmt("Cannot retieve record #%d, operation aborted. %d records were successfully copied\r\n",
                                        recordNo, recordNo - 1);
      break;
    }
    const double percent = total > 0 ? double(recordNo) * 100.0 / double(total) : 100.0;
    if (int64_t(percent) > lastPercent) {
      if (progress(percent)) {
        Log += "\r\nOperation aborted";
        break;
      }
      lastPercent = int64_t(percent);
    }
  }
  finish();
}

}  // namespace kv::engine::sql
