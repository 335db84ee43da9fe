// The database data base: sessions, table data found by name or made once,
// object ids, the base answers of a storage kind, the registry it leaves,
// and the checks an owner makes before freeing it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/runtime/ZYRPlatformErrors.h"
#include "engine/storage/database/ZYRDatabaseDataRegistry.h"
#include "tests/support/doubles/CursorDouble.h"
#include "tests/support/doubles/SQLServicesDouble.h"
#include "tests/support/TableDataTestSupport.h"
#include "tests/support/NativeError.h"
#include "tests/support/TempDir.h"

namespace kv::engine {
namespace {

using test::NativeErrorOf;
using testing::TCursorDouble;
using testing::TDatabaseDouble;
using testing::TSessionDouble;
using testing::TSQLServicesDouble;

// Each test builds its own fixture, so Made() starts at 0 and object ids at 1 whatever ran before.
struct DatabaseData : ::testing::Test {
  // The cursor dies on return. The pointer stays usable because data owns the table object until
  // ExtractTableData hands it over.
  TZYRTableData* Open(const std::string& Table) {
    TCursorDouble c;
    c.SetTableName(Table);
    return data.OpenTableData(c);
  }
  size_t Made() { return data.GetTableDatas().size(); }
  TDatabaseDouble data;
};

TEST_F(DatabaseData, TablesAreFoundByNameWithoutRegardToCase) {
  EXPECT_NE(dynamic_cast<TSQLServicesDouble*>(&data.GetSQLServices()), nullptr) << "the factory its creator gave it";
  TZYRTableData* items = Open("Items");
  // Three spellings must give one pointer, so together with Other the count below is 2, not 4.
  EXPECT_EQ(Open("ITEMS"), items);
  EXPECT_EQ(Open("items"), items);
  TZYRTableData* other = Open("Other");
  EXPECT_NE(other, items);
  EXPECT_EQ(Made(), 2u);

  TCursorDouble c;
  c.SetTableName("OTHER");
  EXPECT_EQ(data.FindTableData(c), other);
  c.SetTableName("missing");
  // Unlike OpenTableData, which makes a table object for an unknown name, the lookup answers null.
  EXPECT_EQ(data.FindTableData(c), nullptr);
  EXPECT_EQ(Made(), 2u) << "a lookup makes nothing";

  std::vector<std::string> names;
  data.GetTableNames(names);
  // The list keeps the spelling of the first open, although later calls used capitals.
  EXPECT_EQ(names, (std::vector<std::string>{"Items", "Other"}));
  EXPECT_TRUE(data.TableExists("iTEMS"));
  // A prefix of a known name is no match; the whole name has to agree.
  EXPECT_FALSE(data.TableExists("Item"));

  // Ownership moves to taken, which keeps *items alive for the second extraction below. That one
  // finds no entry and returns null.
  std::unique_ptr<TZYRTableData> taken = data.ExtractTableData(*items);
  EXPECT_EQ(taken.get(), items);
  EXPECT_FALSE(data.TableExists("Items"));
  EXPECT_EQ(data.ExtractTableData(*items), nullptr);
}

TEST_F(DatabaseData, ThreadsOpeningOneTableShareOneObject) {
  // Sized before the threads start, so each thread writes only its own element and the vector
  // needs no lock.
  std::vector<TZYRTableData*> got(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < got.size(); ++i)
    threads.emplace_back([&, i] { got[i] = Open(i % 2 ? "shared" : "SHARED"); });
  for (auto& t : threads) t.join();
  // Comparing with got[0] also counts got[0] itself, so 8 means that all threads received the same
  // object.
  EXPECT_EQ(std::count(got.begin(), got.end(), got[0]), 8);
  EXPECT_EQ(Made(), 1u);
}

TEST_F(DatabaseData, SessionsConnectAndDisconnect) {
  TSessionDouble a, b;
  data.ConnectSession(a);
  data.ConnectSession(b);
  // Sessions are listed in the order they connected.
  EXPECT_EQ(data.GetSessions(), (std::vector<TZYRBaseSession*>{&a, &b}));
  data.DisconnectSession(a);
  data.DisconnectSession(a);  // no longer there: nothing
  EXPECT_EQ(data.GetSessions(), (std::vector<TZYRBaseSession*>{&b}));
  EXPECT_EQ(data.GetSessionCount(), 1);
}

TEST_F(DatabaseData, ObjectIDsAreUniqueAcrossThreadsAndStayIn32Bits) {
  // One list per thread keeps the threads from sharing anything but the id sequence under test.
  std::vector<int32_t> ids[4];
  std::vector<std::thread> threads;
  for (auto& list : ids)
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i) list.push_back(data.NewObjectID());
    });
  for (auto& t : threads) t.join();
  std::vector<int32_t> all;
  for (auto& list : ids) all.insert(all.end(), list.begin(), list.end());
  std::sort(all.begin(), all.end());
  // Four threads draw 500 ids each. With no duplicates among 2000 sorted values, a first of 1 and
  // a last of 2000 leave no room for a gap.
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
  EXPECT_EQ(all.front(), 1);
  EXPECT_EQ(all.back(), 2000);

  // One id is left below the limit: the next call returns INT32_MAX, and the one after must throw
  // instead of wrapping to a negative id.
  data.GetIDSequence().SetLastValue(INT32_MAX - 1);
  EXPECT_EQ(data.NewObjectID(), INT32_MAX);
  EXPECT_THROW(data.NewObjectID(), ERangeError);
}

TEST_F(DatabaseData, BaseAnswersOfAStorageKind) {
  TSessionDouble s;
  EXPECT_EQ(data.GetFormatVersion(s), 0.0);
  EXPECT_EQ(data.GetTotalPageCount(s), 0);
  EXPECT_EQ(data.GetFreePageCount(s), 0);
  EXPECT_FALSE(data.IsEncrypted(s));
  // Protection and encryption are separate answers: the base says yes to the first and no to the
  // second.
  EXPECT_TRUE(data.IsPasswordProtected(s));
  EXPECT_TRUE(data.IsPasswordValid(s));
  EXPECT_FALSE(data.IsDatabaseFile(s));
  // No table "t" was ever opened here, so the base grants locks without looking for the table.
  EXPECT_TRUE(data.LockTable("t", 1, 3, nullptr));
  EXPECT_TRUE(data.UnlockTable("t", 1, nullptr));
  EXPECT_EQ(data.GetPageManager(), nullptr);
  EXPECT_EQ(data.GetDatabaseFileName(), "MEMORY");
}

TEST_F(DatabaseData, AttachedCursorsAreReportedBeforeTheObjectGoes) {
  TCursorDouble c;
  c.SetTableName("t");
  TZYRTableData* t = data.OpenTableData(c);
  TZYRFieldDefs fields;
  fields.AddFieldDef()->SetFieldType(aftInteger, 0);
  fields.GetItem(0)->SetName("a");
  TZYRIndexDefs indexes;
  TZYRConstraintDefs constraints;
  t->CreateTable(&c, fields, indexes, constraints);
  t->OpenTable(&c);
  // OpenTable attached the cursor, which makes CheckUnused raise 20017. After CloseTable the same
  // call must return quietly, or its exception fails the test.
  EXPECT_EQ(NativeErrorOf([&] { data.CheckUnused(); }), 20017);
  t->CloseTable(&c);
  data.CheckUnused();
}

TEST(DatabaseDataRegistry, AFileIsKnownByItsDeviceAndInodeNotItsSpelling) {
  test::TempDir dir;
  std::ofstream(dir / "db.kvd") << "x";
  std::filesystem::create_directory(dir / "sub");
  std::filesystem::create_symlink(dir / "db.kvd", dir / "link.kvd");
  std::ofstream(dir / "other.kvd") << "y";
  const std::string key = TZYRDatabaseDataRegistry::KeyOfFile(dir / "db.kvd");
  // A missing file has an empty key, so without this check the equalities below could hold between
  // two empty strings.
  ASSERT_FALSE(key.empty());
  EXPECT_EQ(TZYRDatabaseDataRegistry::KeyOfFile(dir / "sub/../db.kvd"), key);
  EXPECT_EQ(TZYRDatabaseDataRegistry::KeyOfFile(dir / "link.kvd"), key);
  EXPECT_NE(TZYRDatabaseDataRegistry::KeyOfFile(dir / "other.kvd"), key);
  EXPECT_EQ(TZYRDatabaseDataRegistry::KeyOfFile(dir / "missing.kvd"), "");
}

TEST(DatabaseDataRegistry, ADestroyedDatabaseLeavesTheRegistry) {
  TZYRDatabaseDataRegistry registry;
  // On the heap so that it can be destroyed midway. The registry is declared first and therefore
  // outlives both databases, which keep a pointer to it.
  auto memory = std::make_unique<TDatabaseDouble>();
  TDatabaseDouble temp;
  registry.Add("MEMORY", *memory);
  registry.Add("TEMP", temp);
  EXPECT_EQ(registry.Find("MEMORY"), memory.get());
  EXPECT_EQ(memory->GetRegistry(), &registry);
  memory.reset();
  // Nobody called Remove: the database's own destruction took the entry out, leaving only TEMP.
  EXPECT_EQ(registry.Find("MEMORY"), nullptr);
  EXPECT_EQ(registry.Count(), 1);
  registry.Remove(temp);
  registry.Remove(temp);  // absent: nothing
  EXPECT_EQ(temp.GetRegistry(), nullptr);
  EXPECT_EQ(registry.Count(), 0);
}

}  // namespace
}  // namespace kv::engine
