// A child storing a node's sheet again and again is killed at every write,
// size change and sync in turn: the collection then opens with the node's
// sheet as the last finished store left it (or the one under way, when
// only its acknowledgement was lost), never a damaged or half-written one.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/storage/journal/ZYRRollbackJournal.h"
#include "organizer/views/sheet/SheetStore.h"
#include "platform/ui/sheetgrid/codec/SheetCodec.h"
#include "tests/organizer/views/ViewTestSupport.h"
#include "tests/support/CrashHook.h"

namespace kv::organizer::views::test {
namespace {

using kv::ui::grid::TSheetData;

constexpr int kStores = 2;

// The sheet of store N (0: the one the node starts with); each holds more
// than a page, so a store spans several pages.
TSheetData SheetOf(int N) {
  TSheetData Sheet(20, 150);
  for (int Row = 1; Row < Sheet.RowCount(); ++Row)
    Sheet.SetCell(1 + Row % 19, Row, QString("store %1 row %2").arg(N).arg(Row));
  return Sheet;
}

void Workload(const std::string& File, int64_t Node, int Progress) {
  TPlainCollection C(File, false);
  TSheetStore Store(*C.TblNodeData);
  TSheetData Ignored;
  if (Store.Load(Node, Ignored) != TSheetStore::TFound::Value) return;
  for (int N = 1; N <= kStores; ++N) {
    if (::write(Progress, "b", 1) != 1) return;
    if (!Store.Save(SheetOf(N))) return;
    if (::write(Progress, "e", 1) != 1) return;
  }
}

// Which store the node's sheet came from; -1 when it is none of them.
int StoredStore(const std::string& File, int64_t Node) {
  TPlainCollection C(File, false);
  TSheetStore Store(*C.TblNodeData);
  TSheetData Sheet;
  try {
    if (Store.Load(Node, Sheet) != TSheetStore::TFound::Value) return -1;
  } catch (const std::exception&) {
    return -1;
  }
  for (int N = 0; N <= kStores; ++N)
    if (Sheet == SheetOf(N)) return N;
  return -1;
}

TEST(SheetStoreCrash, KilledAtEveryWriteKeepsAWholeSheet) {
  kv::test::TempDir Dir;
  const std::string Base = Dir.File("base.adb"), Work = Dir.File("work.adb");
  int64_t Node = 0;
  {
    TPlainCollection C(Base, true);
    Node = C.AddNode("SpreadSheet");
    TSheetStore Store(*C.TblNodeData);
    TSheetData Ignored;
    ASSERT_EQ(Store.Load(Node, Ignored), TSheetStore::TFound::Null);
    ASSERT_TRUE(Store.Save(SheetOf(0)));
  }
  int Begun = 0, Ended = 0;
  std::filesystem::copy_file(Base, Work);
  const int Total = kv::test::RunCrashChild(0, [&](int P) { Workload(Work, Node, P); }, &Begun, &Ended);
  ASSERT_EQ(Ended, kStores);
  ASSERT_GT(Total, kStores);
  RecordProperty("events", Total);
  ASSERT_EQ(StoredStore(Work, Node), kStores);
  for (int K = 1; K <= Total; ++K) {
    SCOPED_TRACE("killed at event " + std::to_string(K) + " of " + std::to_string(Total));
    std::filesystem::copy_file(Base, Work, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::remove(kv::engine::TZYRRollbackJournal::JournalFileName(Work));
    ASSERT_EQ(kv::test::RunCrashChild(K, [&](int P) { Workload(Work, Node, P); }, &Begun, &Ended),
              kv::test::kCrashedExitCode);
    const int Found = StoredStore(Work, Node);
    EXPECT_TRUE(Found == Ended || (Begun > Ended && Found == Begun))
        << "stores ended " << Ended << ", begun " << Begun << ", found " << Found;
  }
}

}  // namespace
}  // namespace kv::organizer::views::test
