// Transactions of a disk database session: commit and rollback over several
// tables (locks taken and given back, page changes kept or cancelled, tables
// told, cursors put back), the refusals and their errors, and lock conflicts
// with another real process.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "engine/storage/database/ZYRDiskDatabaseData.h"
#include "engine/storage/transactions/ZYRTransaction.h"
#include "tests/support/StorageTestSupport.h"
#include "tests/support/TableDataTestSupport.h"

namespace kv::engine::testing {
namespace {

constexpr TZYRLockParams kLocks{2, 5};

class TSession : public TSessionDouble {
 public:
  explicit TSession(const std::string& FileName) {
    SetDatabaseFileName(FileName);
    SetLockParams(kLocks);
    GetDatabaseOptions() = {3, 512, 8, 7};
  }
};

// A table that keeps its rows as working copies: a transaction's start
// takes a copy, its rollback reloads it (noting what the page store still
// held for the session then).
class TTxnTable : public TTableDouble {
 public:
  using TTableDouble::TTableDouble;
  void StartTransaction(int32_t Session) override {
    if (FailStart) throw EZYRException(10525, "Injected start failure");
    Calls.push_back("start " + std::to_string(Session));
    Saved = Rows().Rows;
  }
  void CommitTransaction(int32_t Session) override {
    if (FailCommit) throw EZYRException(10525, "Injected commit failure");
    Calls.push_back("commit " + std::to_string(Session));
  }
  void RollbackTransaction(int32_t Session) override {
    Calls.push_back("rollback " + std::to_string(Session));
    DirtyAtRollback = GetPageManager()->GetDirtyPageCount(Session);
    Rows().Rows = Saved;
  }

  std::vector<std::string> Calls;
  std::map<int32_t, std::vector<uint8_t>> Saved;
  size_t DirtyAtRollback = size_t(-1);
  bool FailStart = false;
  bool FailCommit = false;
};

// Disk database data whose tables are TTxnTables over its page store; an
// unlock of RefuseUnlock answers false.
class TTxnDatabase : public TZYRDiskDatabaseData {
 public:
  using TZYRDiskDatabaseData::TZYRDiskDatabaseData;
  std::unique_ptr<TZYRTableData> CreateTableData(TZYRCursor& Cursor) override {
    return std::make_unique<TTxnTable>(this, Cursor.GetTableName(), GetDiskPageManager());
  }
  bool UnlockTable(const std::string& Table, int32_t Session, TZYRTableLockCounters* Counters) override {
    if (Table == RefuseUnlock) return false;
    return TZYRDiskDatabaseData::UnlockTable(Table, Session, Counters);
  }
  std::string RefuseUnlock;
};

const char* const kTables[] = {"Orders", "Items"};

// A database with two tables, sessions A and B, and one cursor of A on each
// table holding IS as an open cursor does, on row 1 (ID 1) of each.
struct TFixture {
  ScratchDir Dir;
  std::string Name = Dir.File("txn.adb");
  TSQLServicesDouble Services;
  TTxnDatabase Data{Services, Name};
  TSession A{Name}, B{Name};
  TCursorDouble Cursors[2];
  TTxnTable* Tables[2] = {};

  TFixture() {
    TSession creator(Name);
    Data.CreateDatabase(creator);
    AddTablesToFile(Name, kLocks, {kTables[0], kTables[1]});
    Data.ConnectSession(A);
    Data.ConnectSession(B);
    TZYRFieldDefs fields;
    for (auto [name, type, size] : {std::tuple{"ID", aftInteger, 0}, std::tuple{"Name", aftChar, 12}}) {
      TZYRFieldDef* f = fields.AddFieldDef();
      f->SetName(name);
      f->SetFieldType(type, size);
    }
    TZYRIndexDefs indexes;
    TZYRIndexDef* pk = indexes.AddIndexDef();
    pk->SetName("PK");
    pk->SetUnique(true);
    pk->SetPrimary(true);
    pk->SetColumnCount(1);
    pk->GetColumn(0).SetFieldName("ID");
    for (int t = 0; t < 2; ++t) {
      TCursorDouble& c = Cursors[t];
      c.SetSession(&A);
      c.SetTableName(kTables[t]);
      Tables[t] = static_cast<TTxnTable*>(Data.OpenTableData(c));
      Tables[t]->CreateTable(&c, fields, indexes, TZYRConstraintDefs());
      c.Setup(Tables[t]->GetFieldDefs());
      Tables[t]->OpenTable(&c);
      EXPECT_TRUE(Data.LockTable(kTables[t], A.GetSessionID(), TableLockIS, nullptr));
      Insert(t, 1, "first");
    }
    Store().ApplyChanges(SystemSessionID);
    Store().ApplyChanges(A.GetSessionID());
  }
  ~TFixture() {
    // The tables go before the page store they keep pages in.
    for (int t = 0; t < 2; ++t) {
      Tables[t]->CloseTable(&Cursors[t]);
      Data.ExtractTableData(*Tables[t]).reset();
    }
    Data.ReleaseSessionLocks(A.GetSessionID());
    Data.ReleaseSessionLocks(B.GetSessionID());
    Data.DisconnectSession(B);
    Data.DisconnectSession(A);
  }

  TZYRDiskPageManager& Store() { return *Data.GetDiskPageManager(); }
  // A row through A's cursor, which stays on it.
  void Insert(int t, int32_t ID, const std::string& Text) {
    const TZYRFieldDefs& f = Tables[t]->GetFieldDefs();
    uint8_t* r = Cursors[t].GetRecordBuffer().Data();
    SetInt(f, r, 0, ID);
    SetText(f, r, 1, Text);
    Tables[t]->InsertRecord(&Cursors[t]);
  }
  // IDs in the primary index as Session sees them.
  std::vector<int32_t> IDs(int t, int32_t Session) {
    return WalkIndex(*Tables[t], Session, Tables[t]->GetIndexDefs().GetItem(0)->GetObjectID());
  }
  int32_t CursorID(int t) { return GetInt(Tables[t]->GetFieldDefs(), Cursors[t].GetRecordBuffer().Data(), 0); }
  // What the session holds on a table, all owners counted.
  TZYRTableLockCounters Held(const std::string& Table, int32_t Session) {
    std::vector<TZYRTableLockItemForSession> list;
    Data.GetLockedTables(Session, list);
    for (const auto& item : list)
      if (item.TableName == Table) return item.Counters;
    return {};
  }
  bool Locks(int32_t Session, const std::string& Table, TZYRTableLockMode Mode) {
    return Data.LockTable(Table, Session, Mode, nullptr);
  }
};

TEST(Transaction, CommitAndRollbackAcrossTables) {
  TFixture f;
  const int32_t a = f.A.GetSessionID(), b = f.B.GetSessionID();
  for (bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "commit" : "rollback");
    for (TTxnTable* t : f.Tables) t->Calls.clear();
    TZYRTransaction txn(f.A, f.Data);
    EXPECT_EQ(NativeErrorOf([&] { txn.CheckFinished(); }), 10819);
    ASSERT_EQ(txn.GetTransactionLocks().size(), 2u);
    for (const char* table : kTables) {
      // The cursor's IS stays the session's; the transaction adds IS and S.
      EXPECT_EQ(f.Held(table, a).ISCount, 2);
      EXPECT_EQ(f.Held(table, a).SCount, 1);
      EXPECT_FALSE(f.Locks(b, table, TableLockRW)) << "another session could commit to " << table;
      EXPECT_TRUE(f.Locks(b, table, TableLockS));
      f.Data.UnlockTable(table, b, nullptr);
    }
    for (int t = 0; t < 2; ++t) {
      EXPECT_EQ(f.Tables[t]->Calls, std::vector<std::string>{"start " + std::to_string(a)});
      txn.AddWriteLock(kTables[t]);
      txn.AddWriteLock(kTables[t]);  // once is enough
      EXPECT_EQ(f.Held(kTables[t], a).IRWCount, 1);
      f.Insert(t, 2, "second");
      EXPECT_EQ(f.IDs(t, a), (std::vector<int32_t>{1, 2}));
      EXPECT_EQ(f.IDs(t, b), std::vector<int32_t>{1}) << "uncommitted pages seen by another session";
    }
    if (commit)
      txn.Commit(true);
    else
      txn.Rollback();
    EXPECT_TRUE(txn.GetFinished());
    EXPECT_NO_THROW(txn.CheckFinished());
    EXPECT_TRUE(txn.GetTransactionLocks().empty());
    EXPECT_EQ(f.Store().GetDirtyPageCount(a), 0u);
    const std::vector<int32_t> rows = commit ? std::vector<int32_t>{1, 2} : std::vector<int32_t>{1};
    for (int t = 0; t < 2; ++t) {
      const std::string table = kTables[t];
      EXPECT_EQ(f.IDs(t, b), rows) << table;
      EXPECT_EQ(f.IDs(t, a), rows) << table;
      EXPECT_EQ(f.Tables[t]->Calls.back(), (commit ? "commit " : "rollback ") + std::to_string(a));
      // Back on row 1 after a rollback; a commit leaves the cursor on its new row.
      EXPECT_EQ(f.CursorID(t), commit ? 2 : 1);
      if (!commit) {
        EXPECT_EQ(f.Tables[t]->DirtyAtRollback, 0u) << "reloaded before the pages were cancelled";
        EXPECT_EQ(f.Cursors[t].GetRecordID().PageNo, 1);
      }
      const TZYRTableLockCounters held = f.Held(table, a);
      EXPECT_EQ(held.ISCount, 1);
      EXPECT_EQ(held.SCount + held.IRWCount + held.RWCount + held.XCount, 0);
      EXPECT_TRUE(f.Locks(b, table, TableLockRW));
      f.Data.UnlockTable(table, b, nullptr);
    }
    // A second end would take back or commit what the session does next.
    EXPECT_EQ(NativeErrorOf([&] { txn.Commit(false); }), 10816);
    EXPECT_EQ(NativeErrorOf([&] { txn.Rollback(); }), 10818);
  }
  {
    // Neither committed nor rolled back: it goes rolled back.
    TZYRTransaction left(f.A, f.Data);
    left.AddWriteLock("Orders");
    f.Insert(0, 9, "left");
  }
  EXPECT_EQ(f.Store().GetDirtyPageCount(a), 0u);
  EXPECT_EQ(f.IDs(0, a), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(f.Held("Orders", a).IRWCount + f.Held("Orders", a).SCount, 0);
  {
    // Two transactions on one table: the first to change it is its writer.
    TZYRTransaction first(f.A, f.Data), second(f.B, f.Data);
    second.AddTableLock("Orders", false);  // opened inside the transaction
    first.AddWriteLock("Orders");
    EXPECT_EQ(NativeErrorOf([&] { second.AddWriteLock("Orders"); }), 10831);
    first.Rollback();
    second.Commit(false);
  }
  // A table the session holds exclusively stays exclusive in the transaction.
  ASSERT_TRUE(f.Locks(a, "Items", TableLockX));
  {
    TZYRTransaction exclusive(f.A, f.Data);
    const auto& items = exclusive.GetTransactionLocks()[1];
    EXPECT_EQ(items.TableName, "Items");
    EXPECT_EQ(items.Counters.XCount, 1);
    EXPECT_EQ(items.Counters.ISCount + items.Counters.SCount, 0);
    exclusive.Rollback();
  }
  EXPECT_EQ(f.Held("Items", a).XCount, 1);
  f.Data.UnlockTable("Items", a, nullptr);
  f.Locks(a, "Items", TableLockIS);
  // Nothing changed: the commit takes no RW and the state stays.
  const int32_t state = f.Store().GetStateCounter();
  f.Locks(b, "Orders", TableLockS);  // would refuse RW
  TZYRTransaction quiet(f.A, f.Data);
  EXPECT_NO_THROW(quiet.Commit(false));
  EXPECT_EQ(f.Store().GetStateCounter(), state);
}

TEST(Transaction, RefusalsAndTheirErrors) {
  struct TCase {
    const char* What;
    std::function<void(TFixture&)> Before;          // before the transaction starts
    std::function<void(TFixture&, TZYRTransaction&)> During;  // nil: the start itself fails
    int32_t Code;
    const char* Message;
    bool EndsRolledBack = false;  // the change to Items is taken back
  };
  auto a = [](TFixture& f) { return f.A.GetSessionID(); };
  auto b = [](TFixture& f) { return f.B.GetSessionID(); };
  const TCase cases[] = {
      {"session holds S", [&](TFixture& f) { f.Locks(a(f), "Items", TableLockS); }, nullptr, 10824,
       "Cannot start transaction due to remaining table locks in table 'Items'"},
      {"session holds IRW", [&](TFixture& f) { f.Locks(a(f), "Items", TableLockIRW); }, nullptr, 10824, nullptr},
      {"session holds a record",
       [&](TFixture& f) { f.Data.GetTableLocksManager()->LockRecord("Items", a(f), {1, 0}); }, nullptr, 10824,
       nullptr},
      {"a table refuses to start", [](TFixture& f) { f.Tables[1]->FailStart = true; }, nullptr, 10525, nullptr},
      {"X refused", [&](TFixture& f) { f.Locks(b(f), "Orders", TableLockIS); },
       [](TFixture&, TZYRTransaction& t) { t.AddTableLock("Orders", true); }, 10827,
       "Error - cannot lock table in 'X' mode, table name = 'Orders'"},
      {"IS refused",
       [&](TFixture& f) {
         f.Data.UnlockTable("Orders", a(f), nullptr);
         f.Locks(b(f), "Orders", TableLockX);
       },
       [](TFixture&, TZYRTransaction& t) { t.AddTableLock("Orders", false); }, 10828,
       "Error - cannot lock table in 'IS' mode, table name = 'Orders'"},
      {"S refused",
       [&](TFixture& f) {
         f.Data.UnlockTable("Orders", a(f), nullptr);
         f.Locks(b(f), "Orders", TableLockRW);
       },
       [](TFixture&, TZYRTransaction& t) { t.AddTableLock("Orders", false); }, 10829,
       "Error - cannot lock table in 'S' mode, table name = 'Orders'"},
      {"unknown table", nullptr, [](TFixture&, TZYRTransaction& t) { t.AddTableLock("Missing", false); }, 10828,
       nullptr},
      {"write intent on a table not opened", nullptr,
       [](TFixture&, TZYRTransaction& t) { t.AddWriteLock("Missing"); }, 10830, "Error - table 'Missing' is not opened"},
      {"IRW refused", [&](TFixture& f) { f.Locks(b(f), "Items", TableLockIRW); },
       [](TFixture&, TZYRTransaction& t) { t.AddWriteLock("Items"); }, 10831,
       "Error - cannot lock table in 'IRW' mode, table name = 'Items'"},
      {"RW refused at commit", nullptr,
       [&](TFixture& f, TZYRTransaction& t) {
         t.AddWriteLock("Items");
         f.Insert(1, 5, "new");
         f.Locks(b(f), "Items", TableLockS);
         t.Commit(false);
       },
       10826,
       "Commit operation failed - rollback called. Some of modified tables are locked by other sessions", true},
      {"a table fails to commit", nullptr,
       [&](TFixture& f, TZYRTransaction& t) {
         t.AddWriteLock("Items");
         f.Insert(1, 5, "new");
         f.Tables[1]->FailCommit = true;
         t.Commit(false);
       },
       10525, nullptr, true},
      {"unlock refused", nullptr,
       [](TFixture& f, TZYRTransaction& t) {
         f.Data.RefuseUnlock = "Orders";
         t.Rollback();
       },
       10825, "Cannot unlock table 'Orders' in transaction"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TFixture f;
    if (c.Before) c.Before(f);
    const TZYRTableLockCounters before[2] = {f.Held("Orders", a(f)), f.Held("Items", a(f))};
    std::unique_ptr<TZYRTransaction> txn;
    try {
      txn = std::make_unique<TZYRTransaction>(f.A, f.Data);
      if (c.During) c.During(f, *txn);
      ADD_FAILURE() << "nothing raised";
    } catch (const EZYRException& e) {
      EXPECT_EQ(e.NativeError(), c.Code);
      if (c.Message) {
        EXPECT_EQ(std::string(e.what()).rfind(std::string(c.Message) + " - Native error", 0), 0u) << e.what();
      }
    }
    if (!c.During) {
      // A start refused takes back whatever it did.
      EXPECT_EQ(txn, nullptr);
      for (int t = 0; t < 2; ++t) {
        EXPECT_EQ(f.Held(kTables[t], a(f)).ISCount, before[t].ISCount);
        EXPECT_EQ(f.Held(kTables[t], a(f)).SCount, before[t].SCount);
        // Only a table that started is rolled back.
        const auto& calls = f.Tables[t]->Calls;
        EXPECT_TRUE((calls.empty() || calls == std::vector<std::string>{"start 0", "rollback 0"})) << kTables[t];
        EXPECT_EQ(f.Tables[t]->Rows().Rows.size(), 1u);
        EXPECT_FALSE(f.Cursors[t].HasSavedRecord());
      }
      continue;
    }
    ASSERT_NE(txn, nullptr);
    if (!txn->GetFinished()) txn->Rollback();
    // Every table but a refused one is given back, and the list is empty.
    EXPECT_TRUE(txn->GetTransactionLocks().empty());
    EXPECT_EQ(f.Held("Items", a(f)).ISCount, 1);
    EXPECT_EQ(f.Held("Items", a(f)).SCount, 0);
    if (c.EndsRolledBack) {
      EXPECT_TRUE(txn->GetFinished());
      EXPECT_EQ(f.IDs(1, b(f)), std::vector<int32_t>{1});
      EXPECT_EQ(f.CursorID(1), 1) << "cursor not put back after the refused commit";
      EXPECT_EQ(f.Store().GetDirtyPageCount(a(f)), 0u);
    }
  }
}

// Another process with a session on the database, taking and giving back
// table locks on command; each command answers 1 or 0.
class TPeer {
 public:
  enum : int32_t { Lock, UnlockAll };
  explicit TPeer(const std::string& Name)
      : FServer(3, [Name]() -> kv::test::ChildServer::Handler {
          struct TOpened {
            TSQLServicesDouble Services;
            TZYRDiskDatabaseData Data;
            TSession Session;
            explicit TOpened(const std::string& N) : Data(Services, N), Session(N) { Data.ConnectSession(Session); }
          };
          auto db = std::make_shared<TOpened>(Name);
          return [db](const int32_t* c) -> int32_t {
            const std::string table = kTables[c[1]];
            const int32_t id = db->Session.GetSessionID();
            return c[0] == Lock ? db->Data.LockTable(table, id, TZYRTableLockMode(c[2]), nullptr)
                                : db->Data.UnlockTable(table, id, nullptr);
          };
        }) {}
  int32_t Do(int32_t Op, int32_t Table, TZYRTableLockMode Mode = 0) {
    const int32_t answer = FServer.Ask({Op, Table, Mode});
    if (answer == -1) ADD_FAILURE() << "peer process is gone";
    return answer;
  }

 private:
  kv::test::ChildServer FServer;
};

TEST(Transaction, LockConflictsWithAnotherProcess) {
  TFixture f;
  TPeer peer(f.Name);
  const int orders = 0, items = 1;
  {
    // The peer reads the changed table: the commit cannot take RW and ends
    // rolled back.
    TZYRTransaction txn(f.A, f.Data);
    txn.AddWriteLock("Orders");
    f.Insert(orders, 2, "second");
    EXPECT_EQ(peer.Do(TPeer::Lock, orders, TableLockS), 1);
    EXPECT_EQ(NativeErrorOf([&] { txn.Commit(false); }), 10826);
    EXPECT_TRUE(txn.GetFinished());
    EXPECT_EQ(f.IDs(orders, f.A.GetSessionID()), std::vector<int32_t>{1});
    EXPECT_EQ(f.CursorID(orders), 1);
    EXPECT_EQ(peer.Do(TPeer::UnlockAll, orders), 1);
  }
  {
    // The peer writes Items: this transaction may not; it commits Orders
    // while the peer waits for RW on it.
    EXPECT_EQ(peer.Do(TPeer::Lock, items, TableLockIRW), 1);
    TZYRTransaction txn(f.A, f.Data);
    EXPECT_EQ(NativeErrorOf([&] { txn.AddWriteLock("Items"); }), 10831);
    txn.AddWriteLock("Orders");
    f.Insert(orders, 3, "third");
    EXPECT_EQ(peer.Do(TPeer::Lock, orders, TableLockRW), 0) << "the peer could commit to a table read here";
    const int32_t state = f.Store().GetStateCounter();
    txn.Commit(false);
    EXPECT_GT(f.Store().GetStateCounter(), state);
    EXPECT_EQ(f.IDs(orders, f.B.GetSessionID()), (std::vector<int32_t>{1, 3}));
    EXPECT_EQ(peer.Do(TPeer::Lock, orders, TableLockRW), 1);
  }
}

}  // namespace
}  // namespace kv::engine::testing
