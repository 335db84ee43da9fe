// Local cursors on the real SQL services: an engine with one session on
// "MEMORY", "TEMP" or a disk file, a people table (ID, NAME, AGE, NOTES), and
// rows written and read through cursors.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/values/ZYRVariant.h"
#include "engine/sql/cursor/ZYRLocalBLOBStream.h"
#include "engine/sql/cursor/ZYRLocalCursor.h"
#include "engine/sql/services/ZYREngine.h"
#include "engine/sql/session/ZYRLocalSession.h"
#include "engine/storage/definitions/ZYRConstraintDefs.h"
#include "engine/storage/definitions/ZYRFieldDefs.h"
#include "engine/storage/definitions/ZYRIndexDefs.h"
#include "tests/engine/sql/SqlEngineTestSupport.h"
#include "tests/support/FieldList.h"
#include "tests/support/TempDir.h"

namespace kv::engine::sql::cursortest {

enum TWhere { wMemory, wTemporary, wDisk };

// The people table's definitions; Indexes: a primary key on ID, and
// optionally indexes on NAME (case-insensitive when asked) and AGE.
struct TPeople {
  TZYRFieldDefs Fields;
  TZYRIndexDefs Indexes;
  TZYRConstraintDefs Constraints;

  explicit TPeople(bool Keys = true, bool MoreIndexes = false, bool CaseInsensitiveName = false) {
    kv::engine::testing::AddFieldList(
        Fields, {{"ID", aftInteger, 0}, {"NAME", aftVarchar, 10}, {"AGE", aftInteger, 0}, {"NOTES", aftBLOB, 0}});
    if (Keys) kv::engine::testing::AddPrimaryKey(Indexes, Constraints, "PK_PEOPLE", "ID");
    if (MoreIndexes) {
      AddIndex("IX_NAME", "NAME", CaseInsensitiveName, false);
      AddIndex("IX_AGE", "AGE", false, true);
    }
  }
  void AddIndex(const std::string& Name, const std::string& Field, bool CaseInsensitive, bool Descending) {
    TZYRIndexDef* ix = Indexes.AddIndexDef();
    ix->SetName(Name);
    ix->SetColumnCount(1);
    ix->GetColumn(0).SetFieldName(Field);
    ix->GetColumn(0).SetCaseInsensitive(CaseInsensitive);
    ix->GetColumn(0).SetDescending(Descending);
  }
};

struct TDb {
  kv::test::TempDir Dir;
  std::unique_ptr<TZYREngine> Engine = sqltest::MakeEngine();
  std::unique_ptr<TZYRLocalSession> Session;
  TWhere Where;

  // A disk database is made in File, or in a folder of its own; Existing
  // opens the one File holds.
  explicit TDb(TWhere W = wMemory, std::string File = {}, bool Existing = false) : Where(W) {
    Session = std::make_unique<TZYRLocalSession>(*Engine);
    if (W == wDisk) {
      const std::string file = File.empty() ? Dir.File("people.adb") : File;
      if (!Existing) sqltest::NewDatabaseFile(*Engine, file);
      Session->SetDatabaseName("db");
      Session->SetDatabaseFileName(file);
      Session->SetLockParams({3, 5});
      Session->GetDatabaseOptions() = {367, 1024, 8, 10};
    } else {
      Session->SetDatabaseName(W == wMemory ? "MEMORY" : "TEMP");
    }
    Session->SetConnected(true);
  }
  ~TDb() { Session->SetConnected(false); }

  std::unique_ptr<TZYRLocalCursor> Cursor(const std::string& Table = "PEOPLE") {
    auto c = std::make_unique<TZYRLocalCursor>();
    c->SetSession(Session.get());
    c->SetTableName(Table);
    c->SetInMemory(Where == wMemory);
    c->SetTemporary(Where == wTemporary);
    return c;
  }
  void Create(const TPeople& P, const std::string& Table = "PEOPLE") {
    Cursor(Table)->CreateTable(P.Fields, P.Indexes, P.Constraints);
  }
  std::unique_ptr<TZYRLocalCursor> Open(const std::string& Table = "PEOPLE") {
    auto c = Cursor(Table);
    c->Open();
    c->InitFieldDefs();
    return c;
  }
};

// Sets a field of the current record; nullopt makes it NULL.
inline void SetInt(TZYRCursor& C, int32_t No, std::optional<int32_t> V) {
  TZYRVariant v;
  if (V) v.SetAsInteger(*V);
  else v.Clear(bftSignedInt32);
  C.CursorSetFieldValue(v, No, nullptr, true);
}
inline void SetText(TZYRCursor& C, int32_t No, std::optional<std::string> V) {
  TZYRVariant v;
  if (V) v.SetAsString(*V);
  else v.Clear(bftString);
  C.CursorSetFieldValue(v, No, nullptr, true);
}

// Inserts a row; the cursor's status tells how it went.
inline void Insert(TZYRLocalCursor& C, int32_t Id, std::optional<std::string> Name, std::optional<int32_t> Age) {
  C.InitRecord(C.GetRecordBuffer().Data(), true);
  SetInt(C, 0, Id);
  SetText(C, 1, std::move(Name));
  SetInt(C, 2, Age);
  C.Post(true);
}

// The current record as "id|name|age", NULL as "-".
inline std::string Row(TZYRCursor& C) {
  std::string out;
  for (int32_t no = 0; no < 3; ++no) {
    TZYRVariant v;
    C.GetFieldValue(v, no, true, true);
    if (no) out += "|";
    out += v.IsNull() ? "-" : v.GetAsString();
  }
  return out;
}

// Every row the cursor sees, in its order.
inline std::vector<std::string> Rows(TZYRCursor& C) {
  std::vector<std::string> out;
  C.SetToBegin();
  while (C.GetNextRecord(TZYRCursor::gmNext) == TZYRCursor::grOK) out.push_back(Row(C));
  return out;
}

// The people table's NOTES of the current record, read or written whole
// through a BLOB stream (Close false leaves the written stream open).
constexpr int32_t kNotes = 3;
inline std::string ReadNotes(TZYRLocalCursor& C) {
  engine::TZYRLocalBLOBStream* s = C.OpenBLOB(false, kNotes, engine::TZYRLocalBLOBStream::bmRead);
  std::string out;
  char chunk[4096];
  for (int64_t n; (n = s->Read(chunk, sizeof chunk)) > 0;) out.append(chunk, size_t(n));
  C.CloseBLOB(kNotes);
  return out;
}
inline void WriteNotes(TZYRLocalCursor& C, const std::string& Text, bool Close = true) {
  engine::TZYRLocalBLOBStream* s = C.OpenBLOB(true, kNotes, engine::TZYRLocalBLOBStream::bmWrite);
  s->Write(Text.data(), int64_t(Text.size()));
  if (Close) C.CloseBLOB(kNotes);
}

// The ids of the rows the cursor sees.
inline std::vector<int32_t> Ids(TZYRCursor& C) {
  std::vector<int32_t> out;
  C.SetToBegin();
  while (C.GetNextRecord(TZYRCursor::gmNext) == TZYRCursor::grOK) {
    TZYRVariant v;
    C.GetFieldValue(v, 0, true, true);
    out.push_back(v.GetAsInteger());
  }
  return out;
}

}  // namespace kv::engine::sql::cursortest
