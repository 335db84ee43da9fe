// TZYRLocalCursor, table repair: a damaged table is rebuilt from the rows
// that can still be read.
//
// Invariants:
// - every row that can be read reaches the new table, and every row or
//   value that cannot is named in the log: a bad row never ends the copy;
//   a rows page that cannot be read is stepped over (a repair read leaves
//   the cursor on it), and when the table's page maps stop the forward
//   pass, a backward pass reads from the end until it meets a row already
//   copied;
// - the rows are copied in one transaction of the target's session;
// - the source table is only replaced once the new one is complete: the old
//   table is renamed aside, the new one takes its name, and only then the
//   old one is dropped. Any failure before leaves the source as it was and
//   drops the new table.
#include <cstring>
#include <stdexcept>
#include <unordered_set>

#include "engine/base/runtime/ZYRBitRoutines.h"
#include "engine/base/runtime/ZYRException.h"
#include "engine/base/values/ZYRDataTypes.h"
#include "engine/base/values/ZYRVariant.h"
#include "engine/sql/cursor/ZYRLocalCursor.h"
#include "engine/sql/services/CurrentMessage.h"
#include "engine/sql/session/ZYRLocalSession.h"

namespace kv::engine::sql {

namespace {

const char* const kCRLF = "\r\n";

// A closed cursor on Name in Session, for table-level operations.
std::unique_ptr<TZYRLocalCursor> TableCursor(TZYRBaseSession* Session, const std::string& Name) {
  auto c = std::make_unique<TZYRLocalCursor>();
  c->SetSession(Session);
  c->SetTableName(Name);
  c->SetExclusive(true);
  return c;
}

// Drops a table the repair made, ignoring its own failure (the repair has
// already failed and says so).
void DropQuietly(TZYRBaseSession* Session, const std::string& Name) noexcept {
  try {
    TableCursor(Session, Name)->DeleteTable(true);
  } catch (...) {
  }
}

// A free name Base + a random number in Session's database.
std::string FreeTableName(TZYRBaseSession& Session, const std::string& Base) {
  std::string name = MakeUniqueName(Base);
  while (Session.TableExists(name)) name = MakeUniqueName(Base);
  return name;
}

bool TiedByForeignKeys(const TZYRConstraintDefs& Defs) {
  for (int32_t i = 0; i < Defs.GetCount(); ++i)
    if (Defs.GetItem(i)->GetKind() == ctForeignKey || Defs.GetItem(i)->GetKind() == ctForeignKeyAction) return true;
  return false;
}

// The constraints a rebuilt table is made with: its own, without the two
// sides of foreign keys, which tie it to other tables (a rebuild into
// another database adds them once every table is there).
void OwnConstraints(const TZYRConstraintDefs& Source, TZYRConstraintDefs& Target) {
  Target.Assign(Source);
  for (int32_t i = Target.GetCount() - 1; i >= 0; --i)
    if (Target.GetItem(i)->GetKind() == ctForeignKey || Target.GetItem(i)->GetKind() == ctForeignKeyAction)
      Target.Delete(i);
}

uint64_t Key(const TZYRRecordID& Id) { return Id.AsInt64(); }

// The extreme value copied into each AUTOINC field that does not cycle.
struct TAutoIncExtremes {
  struct TSlot {
    int32_t FieldNo;
    bool Descending;  // the sequence counts down: the smallest value counts
    bool Seen = false;
    int64_t Value = 0;
  };
  std::vector<TSlot> Slots;

  explicit TAutoIncExtremes(const TZYRFieldDefs& Fields) {
    for (int32_t i = 0; i < Fields.GetCount(); ++i) {
      const TZYRFieldDef& f = *Fields.GetItem(i);
      if (f.IsAutoInc() && !f.GetCycled()) Slots.push_back({i, f.GetIncrement() < 0});
    }
  }
  void Note(TZYRCursor& Posted) {
    for (TSlot& s : Slots) {
      TZYRVariant v;
      Posted.GetFieldValue(v, s.FieldNo, true, true);
      if (v.IsNull()) continue;
      const int64_t x = v.GetAsLargeInt();
      if (!s.Seen || (s.Descending ? x < s.Value : x > s.Value)) s.Value = x;
      s.Seen = true;
    }
  }
  void Apply(TZYRCursor& Target) const {
    for (const TSlot& s : Slots)
      if (s.Seen) Target.SetAutoIncValue(s.FieldNo, s.Value);
  }
};

}  // namespace

bool TZYRLocalCursor::RepairTable(std::string& Log, TZYRBaseSession* TargetSession) {
  if (GetInMemory() || GetTemporary()) return true;
  if (!GetExclusive())
    throw EZYRException::CreateFmt(11165, "Error - table '%s' is not opened in exclusive mode", GetTableName());
  try {
    // Rows are read in the order they are stored: no index pages are needed.
    SetIndexName("");
    Open();
    InitFieldDefs();
  } catch (...) {
    return false;
  }
  TZYRBaseSession* ownSession = GetSession();
  TZYRBaseSession* target = TargetSession != nullptr ? TargetSession : ownSession;
  const bool sameDatabase = target == ownSession;
  // In its own database a table tied to others by foreign keys cannot be
  // dropped and replaced by a copy: the table component's repair keeps the
  // keys of both sides.
  if (sameDatabase && TiedByForeignKeys(GetConstraintDefs())) {
    Log += "Error - repair table failed. Table '" + GetTableName() + "' is tied to other tables by foreign keys" +
           kCRLF;
    Close();
    return false;
  }

  std::string newName;
  std::unique_ptr<TZYRLocalCursor> copy;
  try {
    newName = FreeTableName(*target, GetTableName() + "_REPAIRED_");
    copy = TableCursor(target, newName);
    TZYRFieldDefs fields;
    fields.Assign(GetFieldDefs());
    TZYRIndexDefs indexes;
    indexes.Assign(GetIndexDefs());
    TZYRConstraintDefs constraints;
    OwnConstraints(GetConstraintDefs(), constraints);
    copy->CreateTable(fields, indexes, constraints);
  } catch (...) {
    Log += "Error - repair table failed. Cannot create new table: " + newName + kCRLF;
    Close();
    return false;
  }
  try {
    copy->Open();
    copy->InitFieldDefs();
    CopyRecords(*copy, Log);
  } catch (...) {
    Log += "Error - repair table failed. Cannot copy records to new table: " + newName + kCRLF + CurrentMessage() +
           kCRLF;
    copy.reset();
    Close();
    DropQuietly(target, newName);
    return false;
  }
  copy->Close();
  Close();

  const std::string name = GetTableName();
  if (!sameDatabase) {
    try {
      copy->RenameTable(name);
    } catch (...) {
      Log += "Error - repair table failed. Cannot rename new table: " + newName + kCRLF + CurrentMessage() + kCRLF;
      DropQuietly(target, newName);
      return false;
    }
    return true;
  }
  // The old table goes aside, the new one takes its name, then the old one
  // is dropped: at every step one of them holds the table's rows.
  std::string aside;
  try {
    aside = FreeTableName(*target, name + "_OLD_");
    TableCursor(ownSession, name)->RenameTable(aside);
  } catch (...) {
    Log += "Error - repair table failed. Cannot rename table: " + name + kCRLF + CurrentMessage() + kCRLF;
    DropQuietly(target, newName);
    return false;
  }
  try {
    copy->RenameTable(name);
  } catch (...) {
    Log += "Error - repair table failed. Cannot rename new table: " + newName + kCRLF + CurrentMessage() + kCRLF;
    try {
      TableCursor(ownSession, aside)->RenameTable(name);
      DropQuietly(target, newName);
    } catch (...) {
      Log += "The table's rows stay in table " + aside + kCRLF;
    }
    return false;
  }
  try {
    TableCursor(ownSession, aside)->DeleteTable(false);
  } catch (...) {
    Log += "Error - cannot delete old table: " + aside + kCRLF + CurrentMessage() + kCRLF;
  }
  return true;
}

int64_t TZYRLocalCursor::CopyRecords(TZYRLocalCursor& Target, std::string& Log) {
  // Both cursors read and write through buffers of their own; what they
  // had comes back at the end, also on failure.
  struct TBuffers {
    TZYRLocalCursor& Source;
    TZYRLocalCursor& Target;
    TZYRMemoryBlock SourceOwn, TargetOwn;
    TBuffers(TZYRLocalCursor& S, TZYRLocalCursor& T) : Source(S), Target(T) {
      SourceOwn = std::move(S.GetRecordBuffer());
      TargetOwn = std::move(T.GetRecordBuffer());
      S.GetRecordBuffer() = S.AllocRecordBuffer();
      T.GetRecordBuffer() = T.AllocRecordBuffer();
      S.SetRepair(true);
    }
    ~TBuffers() {
      Source.SetRepair(false);
      try {
        Source.FreeBLOBs(false);
        Target.FreeBLOBs(false);
      } catch (...) {
      }
      Source.GetRecordBuffer() = std::move(SourceOwn);
      Target.GetRecordBuffer() = std::move(TargetOwn);
    }
  } buffers(*this, Target);

  TZYRBaseSession* session = Target.GetSession();
  const bool ownTransaction = session != nullptr && !session->InTransaction();
  if (ownTransaction) session->StartTransaction();
  int64_t copied = 0;
  TAutoIncExtremes autoInc(GetFieldDefs());
  std::unordered_set<uint64_t> seen;  // rows read by the forward pass
  // No loop runs longer than the table has rows and pages to fail on.
  int64_t budget = 1 << 20;
  try {
    budget += 4 * GetRecordCount();
  } catch (...) {
  }

  // One pass in Mode; answers whether it reached its end (else it got stuck
  // where the table cannot be read past).
  auto pass = [&](int32_t Mode, bool Forward) -> bool {
    const int32_t end = Forward ? grEOF : grBOF;
    bool failed = false;      // the last step failed at FailedAt
    bool skipped = false;     // and the page there was stepped over already
    TZYRRecordID failedAt;
    while (budget-- > 0) {
      int32_t result = grError;
      std::string message;
      try {
        result = GetNextRecord(Mode);
      } catch (...) {
        message = CurrentMessage();
      }
      if (result == end) return true;
      if (result == grOK) {
        failed = skipped = false;
        if (Forward) {
          seen.insert(Key(GetRecordID()));
        } else if (seen.count(Key(GetRecordID())) != 0) {
          return true;  // the forward pass copied the rest
        }
        if (CopyRecord(Target, Log)) {
          ++copied;
          autoInc.Note(Target);
        }
        continue;
      }
      const TZYRRecordID at = GetRecordID();
      if (message.empty())
        message = EZYRException::CreateFmt(Forward ? 11167 : 11168,
                                           "Error during table repairing. Cannot get record, PageNo = %d, "
                                           "PageItemNo = %d, talbeName = %s",
                                           at.PageNo, int32_t(at.ItemNo), GetTableName())
                      .what();
      const bool again = failed && at == failedAt;
      if (!again)
        Log += std::string("Error during table repairing. Cannot get records from ") + (Forward ? "first" : "last") +
               ", table: " + GetTableName() + kCRLF + message + kCRLF;
      // Nothing to step from, or the page there was stepped over already.
      if (GetBeforeFirst() || GetAfterLast() || (again && skipped)) return false;
      if (again) {
        // The next step fails where this one did: step over the whole page.
        SetRecordID({at.PageNo, uint16_t(Forward ? 0xFFFF : 0)});
        skipped = true;
      }
      failed = true;
      failedAt = at;
    }
    return false;
  };

  try {
    SetToBegin();
    if (!pass(gmNext, true)) {
      CursorSetToEnd();
      pass(gmPrior, false);
    }
    if (copied > 0) autoInc.Apply(Target);
    if (ownTransaction) session->Commit(true);
  } catch (...) {
    if (ownTransaction && session->InTransaction()) {
      try {
        session->Rollback();
      } catch (...) {
      }
    }
    throw;
  }
  return copied;
}

bool TZYRLocalCursor::CopyRecord(TZYRLocalCursor& Target, std::string& Log) {
  try {
    uint8_t* to = Target.GetRecordBuffer().Data();
    const uint8_t* from = GetRecordBuffer().Data();
    std::memcpy(to, from, size_t(std::min(GetRecordDataSize(), Target.GetRecordDataSize())));
    Target.Insert();
    const TZYRFieldDefs& fields = GetFieldDefs();
    bool streams = false;
    for (int32_t i = 0; i < fields.GetCount(); ++i) {
      const TZYRFieldDef& f = *fields.GetItem(i);
      if (!IsBLOBType(f.GetBaseType())) continue;
      if (IsBitSet(i, from)) continue;  // a null value stays null
      streams = true;
      engine::TZYRLocalBLOBStream* out = Target.OpenBLOB(true, i, TZYRLocalBLOBStream::bmWrite);
      try {
        engine::TZYRLocalBLOBStream* in = OpenBLOB(false, i, TZYRLocalBLOBStream::bmRead);
        std::vector<uint8_t> chunk(65536);
        for (int64_t n; (n = in->Read(chunk.data(), int64_t(chunk.size()))) > 0;) out->Write(chunk.data(), n);
        out->SetModified(true);
      } catch (...) {
        // The row is kept without the value that cannot be read.
        Log += "Error during table repairing. Cannot read BLOB field '" + f.GetName() + "', table: " +
               GetTableName() + kCRLF + CurrentMessage() + kCRLF;
        out->SetSize(0);
        out->SetModified(true);
      }
      Target.CloseBLOB(i);
      CloseBLOB(i);
    }
    Target.Post(true);
    if (streams) FreeBLOBs(false);
    if (Target.GetStatus() != lsOK) throw std::runtime_error(Target.GetStatusMessage());
    return true;
  } catch (...) {
    Log += "Error during table repairing. Cannot insert recird, table:" + GetTableName() + kCRLF + CurrentMessage() +
           kCRLF;
    try {
      FreeBLOBs(false);
      Target.FreeBLOBs(false);
    } catch (...) {
    }
    return false;
  }
}

}  // namespace kv::engine::sql
