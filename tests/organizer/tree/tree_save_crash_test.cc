// A child saving the tree into a collection is killed at every write, size
// change and sync in turn: the collection then opens with exactly the tree
// saved before or the new one, never a mixture or a lost generation.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "engine/storage/journal/ZYRRollbackJournal.h"
#include "organizer/tree/TreeStore.h"
#include "tests/organizer/data/DataFormTestSupport.h"
#include "tests/support/CrashHook.h"

namespace kv::organizer {
namespace {

using ui::tree::TTreeNode;
using ui::tree::TTreeNodes;

// Two levels of Count items, their identifiers numbered from First.
TTreeNodes Tree(const std::string& Name, int Count, int First) {
  TTreeNodes nodes;
  for (int i = 0; i < Count; ++i) {
    TTreeNode& n = nodes.emplace_back();
    n.Caption = Name + " " + std::to_string(i);
    n.Identifier = std::to_string(First + i);
    n.ImageIndex = n.SelectedIndex = 2;
    TTreeNode& c = n.Children.emplace_back();
    c.Caption = Name + " child " + std::to_string(i);
    c.ImageIndex = c.SelectedIndex = 3;
  }
  return nodes;
}

// The collection on File opened by a data module of its own.
struct TOpened {
  std::unique_ptr<kv::engine::sql::TZYREngine> Engine = kv::engine::sql::sqltest::MakeEngine();
  TDataForm Form{*Engine};
  explicit TOpened(const std::string& File) {
    Form.ZYRDatabase1.SetDatabaseFileName(File);
    Form.OpenTables();
  }
  // Every row of both generations, in a fixed order.
  std::vector<std::string> Rows() {
    return kv::engine::sql::dmltest::Rows(*Engine,
                                          "SELECT Type, [Position], ParentID, NodeID, Description, ImageIndex, "
                                          "StringData FROM RebuildTree ORDER BY Type, [Position]",
                                          TDataForm::kDatabaseName);
  }
};

TEST(TreeSaveCrash, KilledAtEveryWriteTheCollectionKeepsTheOldOrTheNewTree) {
  test::TCollection made;  // the test application before any child
  const std::string base = made.File, name = made.Dir.File("work.adb");
  const TTreeNodes older = Tree("older", 6, 1), old = Tree("old", 8, 20), now = Tree("new", 10, 40);
  {
    TTreeStore store(*made.Form);
    store.Save(older);
    store.Save(old);
  }
  made.Form->ZYRDatabase1.Close();
  std::vector<std::string> before, after;
  {
    std::filesystem::copy_file(base, name);
    TOpened o(name);
    before = o.Rows();
    TTreeStore store(o.Form);
    store.Save(now);
    after = o.Rows();
    EXPECT_EQ(store.Load().Nodes, now);
  }
  ASSERT_NE(before, after);

  auto workload = [&](int Progress) {
    TOpened o(name);
    TTreeStore store(o.Form);
    if (::write(Progress, "b", 1) != 1) return;
    store.Save(now);
    if (::write(Progress, "e", 1) != 1) return;
  };
  int begun = 0, ended = 0;
  std::filesystem::copy_file(base, name, std::filesystem::copy_options::overwrite_existing);
  const int total = kv::test::RunCrashChild(0, workload, &begun, &ended);
  ASSERT_EQ(ended, 1);
  ASSERT_GT(total, 2);
  ASSERT_LT(total, 250) << "more events than the dry run counts";
  for (int k = 1; k <= total; ++k) {
    SCOPED_TRACE("killed at event " + std::to_string(k) + " of " + std::to_string(total));
    std::filesystem::copy_file(base, name, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::remove(kv::engine::TZYRRollbackJournal::JournalFileName(name));
    ASSERT_EQ(kv::test::RunCrashChild(k, workload, &begun, &ended), kv::test::kCrashedExitCode);
    TOpened o(name);
    const std::vector<std::string> found = o.Rows();
    EXPECT_TRUE(found == before || (begun == 1 && found == after)) << "save begun " << begun << ", ended " << ended;
    const TTreeNodes tree = TTreeStore(o.Form).Load().Nodes;
    EXPECT_TRUE(tree == old || tree == now);
  }
}

}  // namespace
}  // namespace kv::organizer
