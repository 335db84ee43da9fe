// Compacting, repairing and changing the settings of a database: every
// table and key is copied into a new file that replaces the old one only
// when complete. Aborted at any progress call, the database stays the old
// one, and no new file is left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include "engine/sql/services/DatabaseError.h"
#include "tests/engine/sql/database/MaintenanceTestSupport.h"
#include "tests/engine/sql/table/TableTestSupport.h"
#include "tests/support/DbFileReaderSupport.h"
#include "tests/support/NativeError.h"

namespace kv::engine::sql::tabletest {
namespace {

using kv::test::NativeErrorOf;

// Runs the maintenance calls on a closed database component and compares what the file holds
// before and after. Contents gives the baseline and, after the call, the result, as lists of text
// lines under each table's name; Strays then tells whether any other file was left. A run needs
// the component closed and set exclusive, and reports through OnProgress, whose last argument lets
// the callback stop it. The tests cover finished, refused and aborted runs, a change of
// encryption, and the repair of a file damaged on purpose.
TEST(Maintenance, CompactKeepsEveryTableRowAndKeyInASmallerFile) {
  TFixture f;
  MakeSchema(f, 200);
  const auto before = Contents(f);
  // The size has to be taken now, since the compacted file ends up under the same path.
  const auto size = fs::file_size(f.File);
  std::vector<double> progress;
  f.Db->SetExclusive(true);
  f.Db->OnProgress = [&](TZYRDatabase&, double P, TZYRDatabaseOperation Op, bool&) {
    EXPECT_EQ(Op, dboCompact);
    progress.push_back(P);
  };
  f.Db->CompactDatabase();
  EXPECT_FALSE(f.Db->GetConnected());
  // A database with no tables reports just 0 and 100, as the next test shows, so the 50 and one of
  // the 100s come from copying the schema.
  EXPECT_EQ(progress, (std::vector<double>{0, 50, 100, 100}));
  EXPECT_LT(fs::file_size(f.File), size);
  EXPECT_EQ(Contents(f), before);
  EXPECT_EQ(Strays(f), std::vector<std::string>{});
}

TEST(Maintenance, RefusalsAndAnEmptyDatabase) {
  TFixture f;
  // The order matters: the component is refused first because it is open, then, once closed,
  // because it is not exclusive. Exclusive mode is therefore switched on only further down, before
  // the run that has to succeed.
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
  // Exclusive is set so that the refusal comes from the in-memory name and not from the 10743
  // check above.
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
    // Raises Abort at one call only: with at = 2 the first call leaves it false and the second
    // sets it. The compact test sees four calls for a filled schema, and the loop stops the run at
    // the first three. The callback refers to this round's counter, so it is installed anew each
    // round.
    f.Db->OnProgress = [&](TZYRDatabase&, double, TZYRDatabaseOperation, bool& Abort) { Abort = ++call == at; };
    try {
      f.Db->CompactDatabase();
      ADD_FAILURE() << "no abort at " << at;
    } catch (const EZYRException& e) {
      EXPECT_EQ(e.NativeError(), 10739);
      EXPECT_NE(std::string(e.what()).find("Operation aborted"), std::string::npos) << e.what();
    }
    // The same component serves the next round, so an abort has to leave it closed and fit for
    // another run.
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
  // The options are copied from the database unchanged, so encryption is the only thing that
  // differs in the new file.
  options.Assign(f.Db->GetOptions());
  TZYRCryptoParamsEditor crypto("");
  crypto.SetCryptoAlgorithm(craRijndael_128);
  crypto.SetPassword("secret");
  ASSERT_TRUE(f.Db->ChangeDatabaseSettings(options, crypto));
  EXPECT_TRUE(f.Db->IsPasswordProtected());
  // The component gets the new password as well, because the second change below starts from the
  // enciphered file.
  f.Db->GetCryptoParams().Assign(crypto);
  EXPECT_TRUE(f.Db->IsPasswordValid());
  EXPECT_EQ(Contents(f, "secret"), before);
  EXPECT_ANY_THROW(Contents(f)) << "no longer readable without the password";

  // A fresh editor has craNone as its algorithm, so this run writes the tables back out
  // unenciphered.
  ASSERT_TRUE(f.Db->ChangeDatabaseSettings(options, TZYRCryptoParamsEditor("")));
  EXPECT_FALSE(f.Db->IsPasswordProtected());
  EXPECT_EQ(Contents(f), before);
}

// Damaged rows pages of ORDERS: the repair keeps every other row, and the
// damaged file beside the repaired one.
TEST(Maintenance, RepairKeepsEveryReadableRowAndTheDamagedFile) {
  // Finds a page that holds rows of ORDERS, overwrites two bytes in it and repairs the file twice.
  // The first pass meets the damage and must lose exactly the rows of that page; the second works
  // on the file the first one produced.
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
  // With three pages or more, the damaged one at index 1 has readable pages of the same table on
  // both sides.
  ASSERT_GE(rowsPages.size(), 3u);
  const int32_t lost = rowsPages[1];
  size_t lostRows = 0;
  // Counted from the listing made before the damage, as the rows of this table that lie on the
  // chosen page.
  for (const auto& r : out.at("row")) lostRows += r.at(0) == id && std::stoi(r.at(1)) == lost;
  {
    // Opening for both reading and writing keeps the existing bytes, and the enclosing block
    // closes the file before the repair opens it.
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
      // Key lines are in these lists too, but their number must not change for ORDERS, so the
      // difference in size is the number of lost rows.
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
      // The log still holds the first pass's text when this pass begins, so the repair has to
      // replace it, not append to it.
      EXPECT_EQ(log, "") << "a repaired file repairs without loss";
      fs::remove(f.Db->GetRepairedFromFileName());
    }
    EXPECT_EQ(Strays(f), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace kv::engine::sql::tabletest
