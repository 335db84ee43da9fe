// Autoincrement values of a disk table inside a transaction: reading or
// setting the last value never brings back the stored copy of the
// sequences, which the transaction's own values are ahead of, so values
// handed out in a transaction never repeat; a rollback takes them back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/storage/rows/ZYRNavigationInfo.h"
#include "tests/support/DiskTableTestSupport.h"
#include "tests/support/StorageTestSupport.h"

namespace kv::engine {
namespace {

using namespace disktest;
using testing::ScratchDir;

TEST(DiskTableAutoInc, ValuesOfATransactionNeverRepeat) {
  for (bool exclusive : {false, true})
    for (bool commit : {false, true}) {
      SCOPED_TRACE(std::string(exclusive ? "exclusive" : "shared") + (commit ? ", commit" : ", rollback"));
      ScratchDir dir;
      const std::string file = dir.File("autoinc.adb");
      CreateDatabase(file, "");
      TConnection c(file, "");
      c.Data.GetDiskPageManager()->SetSyncCommits(false);
      const TSchema schema{"T", {{"ID", aftAutoInc}, {"Title", aftVarchar, 20}}, {{"ByID", "ID"}}};
      auto cursor = c.Cursor("T", exclusive);
      TZYRDiskTableData& t = c.Table(*cursor);
      t.CreateTable(cursor.get(), *MakeFields(schema), *MakeIndexes(schema), TZYRConstraintDefs());
      t.OpenTable(cursor.get());
      cursor->Setup(t.TZYRTableData::GetFieldDefs());
      // Inserts a row and answers the ID it got.
      auto insert = [&] {
        uint8_t* record = cursor->GetRecordBuffer().Data();
        cursor->InitRecord(record, false);
        t.ApplyDefaultValues(cursor.get(), record, true);
        t.InsertRecord(cursor.get());
        return std::stoi(ReadValue(t, record, 0, cursor->GetSessionID()));
      };
      EXPECT_EQ(insert(), 1);
      c.Session.StartTransaction();
      std::vector<int> ids{insert(), insert()};
      // Reads in between keep the transaction's copy too.
      EXPECT_EQ(t.GetRecordCount(cursor.get(), false), 3);
      cursor->SetToBegin();
      EXPECT_EQ(t.GetNextRecord(cursor.get(), nmNext), nsRead);
      EXPECT_EQ(t.GetLastAutoIncValue(0, cursor.get()), 3);
      ids.push_back(insert());
      t.SetAutoIncValue(0, cursor.get(), 100);
      ids.push_back(insert());
      EXPECT_EQ(t.GetLastAutoIncValue(0, cursor.get()), 101);
      ids.push_back(insert());
      EXPECT_EQ(ids, (std::vector<int>{2, 3, 4, 101, 102}));
      if (commit)
        c.Session.Commit(true);
      else
        c.Session.Rollback();
      EXPECT_EQ(insert(), commit ? 103 : 2);
      t.CloseTable(cursor.get());
    }
}

}  // namespace
}  // namespace kv::engine
