// The tree snapshot in a real archive: each save keeps the one before as
// "\Treeview.old", and a failing archive raises and keeps what was there.
#include <gtest/gtest.h>

#include "archive/KBXException.h"
#include "organizer/tree/TreeSnapshotFile.h"
#include "platform/ui/tree/model/TreeSnapshot.h"
#include "tests/organizer/ArchiveSamples.h"
#include "tests/support/TempDir.h"

namespace kv::organizer {
namespace {

using archive::TParcelon;
using ui::tree::TTreeNode;
using ui::tree::TTreeNodes;

TTreeNodes Tree(const std::string& Caption, int Children) {
  TTreeNode root;
  root.Caption = Caption;
  root.Identifier = "1";
  root.TypeName = "Root";
  root.ImageIndex = root.SelectedIndex = 1;
  root.Expanded = true;
  for (int i = 0; i < Children; ++i) {
    TTreeNode& c = root.Children.emplace_back();
    c.Caption = "child " + std::to_string(i);
    c.Identifier = std::to_string(i + 2);
  }
  return {root};
}

TEST(TreeSnapshotFile, KeepsTheSnapshotBeforeAsOld) {
  kv::test::TempDir dir;
  const std::string path = dir / "notes.kbx";
  {
    TParcelon a(path, TParcelon::kModeCreate, "", "", "", 0);
    // An older spelling of the current name is the same file.
    testing::Put(a, "\\Treeview.dat", ui::tree::WriteTreeSnapshot(Tree("ancient", 0)));
    SaveTreeSnapshot(a, Tree("first", 2));
    SaveTreeSnapshot(a, Tree("second", 3));
    EXPECT_EQ(LoadTreeSnapshot(a), Tree("second", 3));
    EXPECT_EQ(ui::tree::ReadTreeSnapshot(testing::Get(a, kTreeSnapshotOldName)), Tree("first", 2));
    auto names = testing::EntryNames(a);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"TreeView.dat", "Treeview.old"}));
    // An empty tree is four zero bytes.
    SaveTreeSnapshot(a, {});
    EXPECT_EQ(testing::Get(a, kTreeSnapshotName), std::vector<uint8_t>(4, 0));
  }
  // A read-only archive refuses; both snapshots stay.
  TParcelon ro(path, TParcelon::kModeReadOnly, "", "", "", 0);
  EXPECT_THROW(SaveTreeSnapshot(ro, Tree("third", 1)), archive::EKBXException);
  EXPECT_TRUE(LoadTreeSnapshot(ro).empty());
  EXPECT_EQ(ui::tree::ReadTreeSnapshot(testing::Get(ro, kTreeSnapshotOldName)), Tree("second", 3));
}

}  // namespace
}  // namespace kv::organizer
