// Connections that end badly: processes that die with sessions connected,
// tables open and locks held, more of them than the file has session slots.
// The file stays usable: the next connection gets a slot, opens the table
// exclusively (no lock of the dead is left) and reads it whole.
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/DiskTableOutsideSupport.h"

namespace kv::engine::outside {
namespace {

using testing::InChild;
using testing::NativeErrorOf;
using testing::ScratchDir;

const std::vector<TFieldShape> kFields = {{"ID", aftAutoInc}, {"Title", aftVarchar, 40}, {"Count", aftInteger}};
const std::vector<TIndexShape> kIndexes = {{"PK", {"ID"}, true}};

TEST(DatabaseDataOutside, ProcessesThatDieConnectedLeaveNoSlotOrLockBehind) {
  ScratchDir dir;
  const std::string file = dir.File("organizer.adb");
  CreateDatabase(file);
  TTableState before;
  {
    TConnection c(file);
    auto cursor = c.Cursor("Notes");
    TZYRDiskTableData& t = c.Table(*cursor);
    t.CreateTable(cursor.get(), *MakeFields(kFields), *MakeIndexes(kIndexes), TZYRConstraintDefs());
    t.OpenTable(cursor.get());
    cursor->Setup(t.TZYRTableData::GetFieldDefs());
    InsertRows(t, *cursor, 0, 4);
    t.CloseTable(cursor.get());
    before = ReadState(c, "Notes");
  }
  // How each dead process held the table when it died.
  const std::vector<std::pair<std::string, bool>> holds = {{"shared", false}, {"exclusive", true}};
  for (const auto& [what, exclusive] : holds) {
    SCOPED_TRACE(what);
    for (int k = 0; k < 6; ++k) {  // more than the file's session slots
      const int rc = InChild([&, exclusive = exclusive] {
        TConnection c(file);
        auto cursor = c.Cursor("Notes", exclusive);
        TZYRDiskTableData& t = c.Table(*cursor);
        t.OpenTable(cursor.get());
        t.BeginBatch(cursor.get());
        ::_exit(0);  // no close, no disconnect
        return 1;
      });
      ASSERT_EQ(rc, 0) << "process " << k << " could not connect and open the table";
    }
    TConnection c(file);
    EXPECT_EQ(ReadState(c, "Notes", true), before);
    // Every slot is free again: as many live connections as the file allows.
    std::vector<std::unique_ptr<TConnection>> live;
    for (int k = 0; k < 3; ++k) EXPECT_EQ(NativeErrorOf([&] { live.push_back(std::make_unique<TConnection>(file)); }), 0);
    EXPECT_NE(NativeErrorOf([&] { live.push_back(std::make_unique<TConnection>(file)); }), 0) << "a fifth of four slots";
  }
}

// The last session's disconnect closes the file; the table data objects
// stay with the database data. A new connection through the same object
// reaches the tables again through the file now open, and sees what
// another process changed meanwhile.
TEST(DatabaseDataOutside, ReconnectAfterTheFileWasClosed) {
  ScratchDir dir;
  const std::string file = dir.File("organizer.adb");
  CreateDatabase(file);
  testing::TSQLServicesDouble services;
  TZYRDiskDatabaseData data(services, file);
  TOutsideSession session(file);
  auto table = [&](TCursorDouble& C) -> TZYRDiskTableData& { return static_cast<TZYRDiskTableData&>(*data.OpenTableData(C)); };
  auto cursor = std::make_unique<TCursorDouble>();
  cursor->SetSession(&session);
  cursor->SetTableName("Notes");
  data.ConnectSession(session);
  table(*cursor).CreateTable(cursor.get(), *MakeFields(kFields), *MakeIndexes(kIndexes), TZYRConstraintDefs());
  table(*cursor).OpenTable(cursor.get());
  cursor->Setup(table(*cursor).TZYRTableData::GetFieldDefs());
  InsertRows(table(*cursor), *cursor, 0, 3);
  table(*cursor).CloseTable(cursor.get());
  data.DisconnectSession(session);

  // Meanwhile another process replaces the table with one of other rows.
  ASSERT_EQ(InChild([&] {
              TConnection other(file);
              auto k = other.Cursor("Notes");
              TZYRDiskTableData& t = other.Table(*k);
              t.CreateTable(k.get(), *MakeFields(kFields), *MakeIndexes(kIndexes), TZYRConstraintDefs());
              t.OpenTable(k.get());
              k->Setup(t.TZYRTableData::GetFieldDefs());
              InsertRows(t, *k, 0, 5);
              t.CloseTable(k.get());
              return 0;
            }),
            0);

  data.ConnectSession(session);
  TZYRDiskTableData& t = table(*cursor);
  t.OpenTable(cursor.get());
  cursor->Setup(t.TZYRTableData::GetFieldDefs());
  EXPECT_EQ(ReadRowsCount(t, *cursor), 5);
  InsertRows(t, *cursor, 5, 6);
  t.CloseTable(cursor.get());
  data.DisconnectSession(session);
  TConnection check(file);
  EXPECT_EQ(ReadState(check, "Notes").Rows, 6);
}

// Cursors still attached when the file closes under them: closing them
// afterwards, and destroying the database data, touch nothing freed.
TEST(DatabaseDataOutside, CursorsClosedAfterTheFileClosed) {
  ScratchDir dir;
  const std::string file = dir.File("organizer.adb");
  CreateDatabase(file);
  testing::TSQLServicesDouble services;
  auto data = std::make_unique<TZYRDiskDatabaseData>(services, file);
  TOutsideSession session(file);
  data->ConnectSession(session);
  auto a = std::make_unique<TCursorDouble>(), b = std::make_unique<TCursorDouble>();
  for (auto* c : {a.get(), b.get()}) {
    c->SetSession(&session);
    c->SetTableName("Notes");
  }
  b->SetExclusive(true);
  TZYRDiskTableData& t = static_cast<TZYRDiskTableData&>(*data->OpenTableData(*a));
  t.CreateTable(a.get(), *MakeFields(kFields), *MakeIndexes(kIndexes), TZYRConstraintDefs());
  t.OpenTable(a.get());
  a->Setup(t.TZYRTableData::GetFieldDefs());
  InsertRows(t, *a, 0, 3);
  NativeErrorOf([&] { data->DisconnectSession(session); });  // refused or not, the file is closed
  for (auto* c : {a.get(), b.get()}) {
    try {
      NativeErrorOf([&] { t.CloseTable(c); });
    } catch (const std::exception& e) {
      ADD_FAILURE() << "not an engine error: " << e.what();
    }
  }
  data.reset();
  TConnection check(file);
  EXPECT_EQ(ReadState(check, "Notes", true).Rows, 3);
}

}  // namespace
}  // namespace kv::engine::outside
