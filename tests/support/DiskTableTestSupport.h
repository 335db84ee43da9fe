// Disk tables for tests: a database file made for a test, one process's
// connection to it (database data and session), table schemas built from
// short descriptions, and record buffers filled and read by row number.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/Endian.h"
#include "engine/base/runtime/ZYRBitRoutines.h"
#include "engine/storage/database/ZYRDiskDatabaseData.h"
#include "engine/storage/definitions/ZYRBLOBData.h"
#include "engine/storage/disktable/ZYRDiskTableData.h"
#include "engine/storage/managers/ZYRBaseIndexManager.h"
#include "engine/storage/rows/ZYRDiskRecordManager.h"
#include "engine/storage/transactions/ZYRTransaction.h"
#include "tests/support/FieldList.h"
#include "tests/support/TableTestSupport.h"
#include "tests/support/doubles/CursorDouble.h"
#include "tests/support/doubles/SQLServicesDouble.h"

namespace kv::engine::disktest {

using testing::TCursorDouble;

inline constexpr TZYRLockParams kLocks{3, 5};

// What a session of the file File is given before it connects.
inline void SetFile(TZYRBaseSession& S, const std::string& File, const TZYRLockParams& Locks = kLocks,
                    int32_t MaxSessions = 4) {
  S.SetDatabaseFileName(File);
  S.SetLockParams(Locks);
  S.GetDatabaseOptions() = {MaxSessions, 1024, 8, 7};
}

// A session whose transactions are real ones on Database (set by its connection).
class TSession : public testing::TSessionDouble {
 public:
  TSession(const std::string& FileName, const std::string& Password) {
    SetFile(*this, FileName);
    if (!Password.empty()) {
      GetCryptoInfo().CryptoAlgorithm = craRijndael_128;
      GetCryptoInfo().Password = Password;
    }
  }
  bool InTransaction() override { return FTransaction != nullptr; }
  void StartTransaction() override { FTransaction = std::make_unique<TZYRTransaction>(*this, *Database); }
  void Commit(bool Flush) override { End(true, Flush); }
  void Rollback() override { End(false, false); }
  TZYRTransaction* GetTransaction() override { return FTransaction.get(); }

  TZYRDatabaseData* Database = nullptr;

 private:
  void End(bool Commit, bool Flush) {
    std::unique_ptr<TZYRTransaction> transaction = std::move(FTransaction);
    if (Commit)
      transaction->Commit(Flush);
    else
      transaction->Rollback();
  }
  std::unique_ptr<TZYRTransaction> FTransaction;
};

inline void CreateDatabase(const std::string& File, const std::string& Password) {
  testing::TSQLServicesDouble services;
  TZYRDiskDatabaseData data(services, File);
  TSession creator(File, Password);
  data.CreateDatabase(creator);
}

// One process's connection to the file: its services, database data and
// session (TSessionType is made from the file name and SessionArgs). The
// connection proper (what it links and how it connects) is the derived one's.
template <class TSessionType>
struct TConnectionBase {
  template <class... TArgs>
  explicit TConnectionBase(const std::string& File, const TArgs&... SessionArgs)
      : Data(Services, File), Session(File, SessionArgs...) {}

  std::unique_ptr<TCursorDouble> Cursor(const std::string& Table, bool Exclusive = false) {
    return testing::MakeCursor(Session, Table, Exclusive);
  }
  TZYRDiskTableData& Table(TZYRCursor& Cursor) { return static_cast<TZYRDiskTableData&>(*Data.OpenTableData(Cursor)); }
  int32_t UsedPages() { return Data.GetTotalPageCount(Session) - Data.GetFreePageCount(Session); }

  testing::TSQLServicesDouble Services;
  TZYRDiskDatabaseData Data;
  TSessionType Session;
};

// One process's connection to the file, with real transactions.
struct TConnection : TConnectionBase<TSession> {
  TConnection(const std::string& File, const std::string& Password) : TConnectionBase(File, Password) {
    Session.Database = &Data;
    Services.SetDatabase(&Data);  // internal cursors (foreign keys) open its tables
    Data.ConnectSession(Session);
  }
  ~TConnection() { Data.DisconnectSession(Session); }
};

struct TFieldShape {
  std::string Name;
  int Type;
  int32_t Size = 0;
};

struct TSchema {
  std::string Name;
  std::vector<TFieldShape> Fields;
  std::vector<std::vector<std::string>> Indexes;  // name, then its fields
};

inline std::vector<TSchema> Schemas() {
  TSchema wide{"Wide", {}, {{"ByC0", "C0"}}};
  for (int i = 0; i < 12; ++i) wide.Fields.push_back({"C" + std::to_string(i), aftChar, 120});  // rows span pages
  return {
      {"Notes", {{"ID", aftAutoInc}, {"Serial", aftAutoInc}, {"Title", aftVarchar, 40}, {"Body", aftBLOB}},
       {{"PK", "ID"}}},
      {"Kontakte \xC3\xBC", {{"Name", aftChar, 20}, {"Age", aftInteger}, {"Memo", aftVarchar, 3000}},
       {{"ByName", "Name"}, {"ByAgeName", "Age", "Name"}}},
      wide,
  };
}

inline std::unique_ptr<TZYRFieldDefs> MakeFieldDefs(const std::vector<TFieldShape>& Shapes) {
  auto defs = std::make_unique<TZYRFieldDefs>();
  for (const TFieldShape& f : Shapes) {
    TZYRFieldDef* d = defs->AddFieldDef();
    d->SetName(f.Name);
    d->SetFieldType(f.Type, f.Size);
  }
  return defs;
}

inline std::unique_ptr<TZYRFieldDefs> MakeFields(const TSchema& S) { return MakeFieldDefs(S.Fields); }

inline std::unique_ptr<TZYRIndexDefs> MakeIndexes(const TSchema& S) {
  auto defs = std::make_unique<TZYRIndexDefs>();
  for (const auto& ix : S.Indexes)
    testing::AddIndex(*defs, ix[0], {ix.begin() + 1, ix.end()}, ix[0] == "PK", ix[0] == "PK");
  return defs;
}

// The value of field F in row R, as text (BLOBs: their stored bytes).
inline std::string Value(const TZYRFieldDef& F, int R, int32_t FieldNo) {
  if (IsBLOBType(F.GetBaseType())) return std::string(size_t(R * 397 % 2500), char('a' + R % 26));
  if (IsVarStringType(F.GetBaseType()) || F.GetBaseType() == bftChar) {
    std::string s = "r" + std::to_string(R) + "f" + std::to_string(FieldNo);
    if (F.GetSize() > 1000) s += std::string(size_t(R * 131 % 2900), 'x');
    return s.substr(0, size_t(F.GetSize()));
  }
  return std::to_string(R * 10 + FieldNo);
}

inline void FillRecord(TZYRDiskTableData& T, uint8_t* Record, int R) {
  const TZYRFieldDefs& fields = T.TZYRTableData::GetFieldDefs();
  std::memset(Record, 0, size_t(fields.GetMemoryRecordSize()));
  for (int32_t i = 0; i < fields.GetCount(); ++i) {
    const TZYRFieldDef& f = *fields.GetItem(i);
    const std::string v = Value(f, R, i);
    uint8_t* at = Record + f.GetMemoryOffset();
    SetBitValue(false, i, Record);
    if (IsBLOBType(f.GetBaseType())) {
      const uint32_t handle = T.GetBLOBDataBlocks().Add(
          {1, int64_t(v.size())}, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(v.data()), v.size()));
      TZYRBLOBDataBlocks::SetHandle(Record, f, handle);
      SetBLOBDataMark(true, Record, f);
    } else if (IsVarStringType(f.GetBaseType()) || f.GetBaseType() == bftChar) {
      std::memcpy(at, v.data(), v.size());
    } else {
      StoreLE32(at, uint32_t(std::stoi(v)));
    }
  }
}

inline std::string ReadValue(TZYRDiskTableData& T, const uint8_t* Record, int32_t FieldNo, int32_t Session) {
  const TZYRFieldDef& f = *T.TZYRTableData::GetFieldDefs().GetItem(FieldNo);
  if (IsBitSet(FieldNo, Record)) return "<null>";
  const uint8_t* at = Record + f.GetMemoryOffset();
  if (IsBLOBType(f.GetBaseType())) {
    std::vector<uint8_t> stored;
    T.GetDiskRecordManager()->ReadBlobItem(Session, TZYRRecordID::Load(at), stored);
    return std::string(stored.begin(), stored.end());
  }
  if (IsVarStringType(f.GetBaseType()) || f.GetBaseType() == bftChar)
    return std::string(reinterpret_cast<const char*>(at), strnlen(reinterpret_cast<const char*>(at), size_t(f.GetSize())));
  return std::to_string(LoadLE32s(at));
}

// Rows go in the way a row change stores them: page maps loaded, the row
// (filled by Fill(Record, R)) and its index keys, the maps and the
// most-updated file saved, one commit.
template <class TFill>
void InsertRowsWith(TZYRDiskTableData& T, TCursorDouble& C, int From, int To, TFill Fill) {
  const int32_t s = C.GetSessionID();
  T.LoadPFSMap(s);
  for (int r = From; r < To; ++r) {
    uint8_t* record = C.GetRecordBuffer().Data();
    Fill(record, r);
    TZYRRecordID id;
    T.GetRecordManager()->InsertRecord(record, id, s);
    C.SetRecordID(id);
    T.GetIndexManager()->InsertRecord(&C);
  }
  T.SavePFSMap(s);
  T.SaveMostUpdated(s);
  T.GetPageManager()->ApplyChanges(s);
}

// Rows filled by FillRecord.
inline void InsertRows(TZYRDiskTableData& T, TCursorDouble& C, int From, int To) {
  InsertRowsWith(T, C, From, To, [&](uint8_t* Record, int R) { FillRecord(T, Record, R); });
}

// Visit(Record) for every row of an open table, in physical order.
template <class TVisit>
void ForEachRow(TZYRDiskTableData& T, TCursorDouble& C, TVisit Visit) {
  T.LoadPFSMap(C.GetSessionID());
  testing::ForEachStoredRow(T, C.GetSessionID(), C.GetRecordBuffer().Data(),
                            [&](const TZYRNavigationInfo& Info) { Visit(Info.RecordBuffer); });
}

}  // namespace kv::engine::disktest
