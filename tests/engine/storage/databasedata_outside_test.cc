// Connections that end badly: processes that die with sessions connected,
// tables open and locks held, more of them than the file has session slots.
// The file stays usable: the next connection gets a slot, opens the table
// exclusively (no lock of the dead is left) and reads it whole.
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/engine/storage/DiskTableOutsideSupport.h"

namespace kv::engine::outside {
namespace {

using testing::InChild;
using testing::NativeErrorOf;
using testing::ScratchDir;

const std::vector<TFieldSpec> kFields = {{"ID", aftAutoInc}, {"Title", aftVarchar, 40}, {"Count", aftInteger}};
const std::vector<TIndexSpec> kIndexes = {{"PK", {"ID"}, true}};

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

}  // namespace
}  // namespace kv::engine::outside
