// Compacting, repairing and changing the settings of a database: every
// table and key is copied into a new file that replaces the old one only
// when complete. Aborted at any progress call or killed at any write, the
// database opens wholly old or wholly new, and no new file is left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include "engine/sql/services/DatabaseError.h"
#include "tests/engine/sql/table/TableTestSupport.h"
#include "tests/engine/storage/DbFileReaderSupport.h"
#include "tests/support/CrashHook.h"
#include "tests/support/NativeError.h"

namespace kv::engine::sql::tabletest {
namespace {

namespace fs = std::filesystem;
using kv::test::NativeErrorOf;

// ORDERS (Count rows, every other one deleted again so the file has room
// to win back) and LINES with a key to ORDERS and one line per order left.
void MakeSchema(TFixture& F, int Count) {
  auto orders = F.CreateOrders();
  orders->Open();
  F.Db->StartTransaction();
  for (int i = 1; i <= Count; ++i) TFixture::Add(*orders, i % 5, std::string(20, char('a' + i % 26)), i);
  for (orders->First(); !orders->GetEof();) {
    if (orders->FieldByName("ID").GetAsInteger() % 2 == 0)
      orders->Delete();
    else
      orders->Next();
  }
  F.Db->Commit();
  orders->Close();
  auto lines = F.Table("LINES");
  lines->GetFieldDefs().Add("ID", ftInteger);
  lines->GetFieldDefs().Add("ORDERID", ftInteger);
  lines->GetIndexDefs().Add("PK_LINES", "ID", ixPrimary | ixUnique);
  lines->CreateTable();
  TZYRForeignKeyDef fk;
  fk.Name = "FK_ORDER";
  fk.ReferencedTable = "ORDERS";
  fk.FieldNames = "ORDERID";
  lines->AddForeignKey(fk);
  lines->Open();
  F.Db->StartTransaction();
  for (int i = 1; i <= Count; i += 2) {
    lines->Append();
    lines->FieldByName("ID").SetAsInteger(i);
    lines->FieldByName("ORDERID").SetAsInteger(i);
    lines->Post();
  }
  F.Db->Commit();
  lines->Close();
  F.Db->Close();
}

// Every table's rows and foreign keys, as text, through a component of its own.
std::map<std::string, std::vector<std::string>> Contents(TFixture& F, const std::string& Password = "") {
  TZYRDatabase db(*F.Engine);
  sqltest::SetUp(db, F.File, "reader");
  if (!Password.empty()) {
    db.GetCryptoParams().SetCryptoAlgorithm(craRijndael_128);
    db.GetCryptoParams().SetPassword(Password);
  }
  std::map<std::string, std::vector<std::string>> out;
  std::vector<std::string> names;
  db.GetTableNames(&names);
  for (const std::string& name : names) {
    TZYRTable t(*F.Engine);
    t.SetDatabaseName("reader");
    t.SetTableName(name);
    t.Open();
    std::vector<std::string>& rows = out[name];
    for (t.First(); !t.GetEof() && !t.IsEmpty(); t.Next()) {
      std::string row;
      for (int32_t i = 0; i < t.GetFieldCount(); ++i) row += (i ? ":" : "") + t.GetField(i).GetAsString();
      rows.push_back(row);
    }
    for (int32_t k = 0; k < t.GetForeignKeyDefs().GetCount(); ++k)
      rows.push_back("key " + t.GetForeignKeyDefs().GetItem(k)->Name + " " +
                     t.GetForeignKeyDefs().GetItem(k)->ReferencedTable);
    std::sort(rows.begin(), rows.end());
  }
  return out;
}

// Files of the folder other than the database and its journal.
std::vector<std::string> Strays(TFixture& F) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(F.Dir.Path())) {
    const std::string name = e.path().filename().string();
    if (name != "tables.adb" && name != "tables.adb-journal") out.push_back(name);
  }
  return out;
}

TEST(Maintenance, CompactKeepsEveryTableRowAndKeyInASmallerFile) {
  TFixture f;
  MakeSchema(f, 200);
  const auto before = Contents(f);
  const auto size = fs::file_size(f.File);
  std::vector<double> progress;
  f.Db->SetExclusive(true);
  f.Db->OnProgress = [&](TZYRDatabase&, double P, TZYRDatabaseOperation Op, bool&) {
    EXPECT_EQ(Op, dboCompact);
    progress.push_back(P);
  };
  f.Db->CompactDatabase();
  EXPECT_FALSE(f.Db->GetConnected());
  EXPECT_EQ(progress, (std::vector<double>{0, 50, 100, 100}));
  EXPECT_LT(fs::file_size(f.File), size);
  EXPECT_EQ(Contents(f), before);
  EXPECT_EQ(Strays(f), std::vector<std::string>{});
}

TEST(Maintenance, RefusalsAndAnEmptyDatabase) {
  TFixture f;
  f.Db->Open();
  std::string log;
  EXPECT_THROW(f.Db->CompactDatabase(), EDatabaseError) << "connected";
  f.Db->Close();
  EXPECT_EQ(NativeErrorOf([&] { f.Db->RepairDatabase(log, false); }), 10743) << "not exclusive";
  struct {
    const char* Name;
    int32_t Code;
    std::function<void(TZYRDatabase&)> Run;
  } const memory[] = {
      {"compact", 10740, [](TZYRDatabase& D) { D.CompactDatabase(); }},
      {"repair", 10741, [&](TZYRDatabase& D) { D.RepairDatabase(log, false); }},
      {"settings", 50029, [](TZYRDatabase& D) { D.ChangeDatabaseSettings(D.GetOptions(), D.GetCryptoParams()); }},
  };
  TZYRDatabase mem(*f.Engine);
  mem.SetDatabaseName("MEMORY");
  mem.SetExclusive(true);
  for (const auto& m : memory) EXPECT_EQ(NativeErrorOf([&] { m.Run(mem); }), m.Code) << m.Name;

  // No tables: the new, empty file takes the old one's place.
  std::vector<double> progress;
  f.Db->SetExclusive(true);
  f.Db->OnProgress = [&](TZYRDatabase&, double P, TZYRDatabaseOperation, bool&) { progress.push_back(P); };
  EXPECT_TRUE(f.Db->RepairDatabase(log, false)) << log;
  EXPECT_EQ(progress, (std::vector<double>{0, 100}));
  EXPECT_EQ(Contents(f).size(), 0u);
}

TEST(Maintenance, AnAbortAtAnyProgressCallLeavesTheOldDatabase) {
  TFixture f;
  MakeSchema(f, 20);
  const auto before = Contents(f);
  f.Db->SetExclusive(true);
  for (int at = 1; at <= 3; ++at) {
    int call = 0;
    f.Db->OnProgress = [&](TZYRDatabase&, double, TZYRDatabaseOperation, bool& Abort) { Abort = ++call == at; };
    try {
      f.Db->CompactDatabase();
      ADD_FAILURE() << "no abort at " << at;
    } catch (const EZYRException& e) {
      EXPECT_EQ(e.NativeError(), 10739);
      EXPECT_NE(std::string(e.what()).find("Operation aborted"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(f.Db->GetConnected());
    EXPECT_EQ(Contents(f), before) << at;
    EXPECT_EQ(Strays(f), std::vector<std::string>{}) << at;
  }
}

TEST(Maintenance, NewSettingsEncipherTheDatabaseAndTakeItBackOut) {
  TFixture f;
  MakeSchema(f, 20);
  const auto before = Contents(f);
  f.Db->SetExclusive(true);
  TZYROptionsEditor options;
  options.Assign(f.Db->GetOptions());
  TZYRCryptoParamsEditor crypto("");
  crypto.SetCryptoAlgorithm(craRijndael_128);
  crypto.SetPassword("secret");
  ASSERT_TRUE(f.Db->ChangeDatabaseSettings(options, crypto));
  EXPECT_TRUE(f.Db->IsPasswordProtected());
  f.Db->GetCryptoParams().Assign(crypto);
  EXPECT_TRUE(f.Db->IsPasswordValid());
  EXPECT_EQ(Contents(f, "secret"), before);
  EXPECT_ANY_THROW(Contents(f)) << "no longer readable without the password";

  ASSERT_TRUE(f.Db->ChangeDatabaseSettings(options, TZYRCryptoParamsEditor("")));
  EXPECT_FALSE(f.Db->IsPasswordProtected());
  EXPECT_EQ(Contents(f), before);
}

// Damaged rows pages of ORDERS: the repair keeps every other row, and the
// damaged file beside the repaired one.
TEST(Maintenance, RepairKeepsEveryReadableRowAndTheDamagedFile) {
  TFixture f;
  MakeSchema(f, 300);
  const auto before = Contents(f);
  auto out = kv::engine::testing::RunDbFileReader(f.File, "--catalogue --rows");
  std::string id;
  for (const auto& t : out.at("table"))
    if (t.at(0) == "ORDERS") id = t.at(1);
  std::vector<int32_t> rowsPages;
  for (const auto& t : out.at("tablepfs"))
    for (size_t i = 1; t.at(0) == id && i < t.size(); ++i)
      if (t[i].substr(t[i].find(':'), 3) == ":0:") rowsPages.push_back(std::stoi(t[i]));
  ASSERT_GE(rowsPages.size(), 3u);
  const int32_t lost = rowsPages[1];
  size_t lostRows = 0;
  for (const auto& r : out.at("row")) lostRows += r.at(0) == id && std::stoi(r.at(1)) == lost;
  {
    std::fstream file(f.File, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(std::stoll(out.at("pages_start").at(0).at(0)) +
               int64_t(lost) * std::stoll(out.at("page_size").at(0).at(0)) + 8);
    file.write("\x55\x55", 2);
  }
  const auto damagedBytes = fs::file_size(f.File);
  f.Db->SetExclusive(true);
  std::string log;
  for (bool pageByPage : {false, true}) {
    SCOPED_TRACE(pageByPage);
    ASSERT_TRUE(f.Db->RepairDatabase(log, pageByPage)) << log;
    if (!pageByPage) {
      EXPECT_FALSE(log.empty()) << "the rows that could not be read are logged";
      const auto after = Contents(f);
      EXPECT_EQ(after.at("ORDERS").size(), before.at("ORDERS").size() - lostRows) << log;
      // The lines keep their rows; their key to the orders lost comes back only with those orders.
      std::vector<std::string> lines = after.at("LINES"), expected = before.at("LINES");
      std::erase_if(lines, [](const std::string& L) { return L.rfind("key ", 0) == 0; });
      std::erase_if(expected, [](const std::string& L) { return L.rfind("key ", 0) == 0; });
      EXPECT_EQ(lines, expected);
      EXPECT_NE(log.find("Cannot add foreign key 'FK_ORDER' to table 'LINES'"), std::string::npos) << log;
      const std::string kept = f.Db->GetRepairedFromFileName();
      ASSERT_FALSE(kept.empty());
      EXPECT_EQ(fs::file_size(kept), damagedBytes);
      fs::remove(kept);
    } else {
      EXPECT_EQ(log, "") << "a repaired file repairs without loss";
      fs::remove(f.Db->GetRepairedFromFileName());
    }
    EXPECT_EQ(Strays(f), std::vector<std::string>{});
  }
}

// A child killed at every write of a compaction, a repair and a settings
// change: the database opens and holds its tables, under the old settings
// or the new; the next run removes what the killed one left.
TEST(Maintenance, AKillAtAnyWriteLeavesTheOldOrTheNewDatabase) {
  TFixture f;
  MakeSchema(f, 12);
  const auto before = Contents(f);
  f.Db.reset();
  const std::string file = f.File;
  enum { kCompact, kRepair, kSettings };
  for (int what : {kCompact, kRepair, kSettings}) {
    SCOPED_TRACE(what);
    auto work = [&](int Progress) {
      auto engine = sqltest::MakeEngine();
      TZYRDatabase db(*engine);
      sqltest::SetUp(db, file, "db");
      db.SetExclusive(true);
      std::string log;
      TZYRCryptoParamsEditor crypto("");
      crypto.SetCryptoAlgorithm(craRijndael_128);
      crypto.SetPassword("new");
      (void)::write(Progress, "b", 1);
      if (what == kCompact) db.CompactDatabase();
      if (what == kRepair && !db.RepairDatabase(log, false)) throw std::runtime_error(log);
      if (what == kSettings && !db.ChangeDatabaseSettings(db.GetOptions(), crypto)) throw std::runtime_error("settings");
      (void)::write(Progress, "e", 1);
    };
    int begun = 0, ended = 0;
    int changed = 0;
    // Every write of the settings change; the other two run the same
    // routine and are killed at every third.
    const int stride = what == kSettings ? 1 : 3;
    for (int at = 1;; at += stride) {
      const int rc = kv::test::RunCrashChild(at, work, &begun, &ended);
      ASSERT_TRUE(rc == kv::test::kCrashedExitCode || rc == 0) << at << " " << rc;
      const bool done = rc == 0;
      // Under the new password once the new file took the old one's place.
      std::map<std::string, std::vector<std::string>> now;
      bool asNew = false;
      try {
        now = Contents(f);
      } catch (const std::exception&) {
        ASSERT_EQ(what, kSettings) << at;
        now = Contents(f, "new");
        asNew = true;
      }
      EXPECT_EQ(now, before) << "event " << at;
      changed += asNew;
      if (done) {
        EXPECT_TRUE(what != kSettings || asNew);
        break;
      }
      EXPECT_EQ(ended, 0);
      if (asNew) {
        // Back to the old settings for the next kill.
        auto engine = sqltest::MakeEngine();
        TZYRDatabase db(*engine);
        sqltest::SetUp(db, file, "db");
        db.GetCryptoParams().SetCryptoAlgorithm(craRijndael_128);
        db.GetCryptoParams().SetPassword("new");
        db.SetExclusive(true);
        ASSERT_TRUE(db.ChangeDatabaseSettings(db.GetOptions(), TZYRCryptoParamsEditor("")));
      }
    }
    if (what == kSettings) EXPECT_GT(changed, 0) << "some kill came after the rename";
    // Whatever a killed run left beside the database went with the last run.
    for (const auto& e : fs::directory_iterator(f.Dir.Path())) {
      const std::string name = e.path().filename().string();
      EXPECT_TRUE(name == "tables.adb" || name == "tables.adb-journal" || name.find(".damaged") != std::string::npos)
          << name;
      if (name.find(".damaged") != std::string::npos) fs::remove(e.path());
    }
  }
}

}  // namespace
}  // namespace kv::engine::sql::tabletest
