// The tree as RebuildTree rows and back.
#include <gtest/gtest.h>

#include "platform/ui/tree/model/TreeRows.h"
#include "tests/platform/ui/tree/TreeSamples.h"

namespace kv::ui::tree {
namespace {

using testing::Node;

// Checks that a tree flattened by PlanTreeRows comes back from BuildTreeFromRows, and that damaged
// rows are refused with ETreeIndexError. Row makes hand-written rows for the rebuild tests, while
// Kept strips an expected tree down to what rows carry. Positions and parents are zero-based item
// indexes, and an absent parent means top level.
TTreeRow Row(int Position, std::optional<int32_t> Parent, std::string Caption, int Image = 0,
             std::string Id = {}) {
  TTreeRow r;
  r.Position = Position;
  r.ParentID = Parent;
  r.Description = std::move(Caption);
  r.ImageIndex = Image;
  r.StringData = Id;
  r.NodeID = IdentifierToNodeID(Id);
  return r;
}

// Without the fields rows do not keep.
TTreeNodes Kept(TTreeNodes Nodes) {
  for (TTreeNode& n : Nodes) {
    n.TypeName.clear();
    n.Expanded = false;
    n.Children = Kept(std::move(n.Children));
  }
  return Nodes;
}

TEST(TreeRows, PlansPreOrderRowsAndRebuildsTheSameTree) {
  const TTreeNodes tree = testing::SampleTrees()["nested"];
  const auto rows = PlanTreeRows(tree);
  ASSERT_EQ(rows.size(), 6u);
  struct Expect {
    const char* Caption;
    std::optional<int32_t> Parent;
    int Level;
    std::optional<int32_t> NodeID;
  };
  // ParentID is the index of the parent's row, not its identifier: 2025 has parent 2 because
  // Accounts is row 2, although the identifier of Accounts is 3. New has an empty identifier, so
  // its NodeID is absent without being flagged as bad.
  const Expect expect[] = {{"Home", std::nullopt, 0, 1},    {"Letters", 0, 1, 2},
                           {"Accounts", 0, 1, 3},           {"2025", 2, 2, 12},
                           {"Fotos \xC3\xBC" "ber alles", std::nullopt, 0, 40},
                           {"New", std::nullopt, 0, std::nullopt}};
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i].Position, int(i));
    EXPECT_EQ(rows[i].Description, expect[i].Caption);
    EXPECT_EQ(rows[i].ParentID, expect[i].Parent);
    EXPECT_EQ(rows[i].Level, expect[i].Level);
    EXPECT_EQ(rows[i].NodeID, expect[i].NodeID);
    EXPECT_FALSE(rows[i].BadIdentifier);
  }
  EXPECT_EQ(rows[3].ImageIndex, 4);
  EXPECT_EQ(rows[3].StringData, "12");
  EXPECT_EQ(BuildTreeFromRows(rows), Kept(tree));
}

TEST(TreeRows, CutsCaptionsAndFlagsBadIdentifiers) {
  const std::string sixty(60, 'c');
  // 44 ASCII bytes and a three-byte sign: the sign does not fit whole.
  const std::string euro = std::string(44, 'e') + "\xE2\x82\xAC";
  // Descriptions hold at most 45 bytes. The second caption has 47, and a cut at 45 would split the
  // sign, so it goes back to 44. 12a is no number and 99999999999 does not fit in 32 bits.
  const auto rows = PlanTreeRows({Node(sixty), Node(euro), Node("x", "12a"), Node("y", "99999999999")});
  EXPECT_EQ(rows[0].Description, std::string(45, 'c'));
  EXPECT_EQ(rows[1].Description, std::string(44, 'e'));
  EXPECT_TRUE(rows[2].BadIdentifier);
  EXPECT_TRUE(rows[3].BadIdentifier);
  EXPECT_FALSE(rows[2].NodeID);
  EXPECT_EQ(IdentifierToNodeID("-7"), -7);
  EXPECT_EQ(IdentifierToNodeID(""), std::nullopt);
}

TEST(TreeRows, RebuildsRowsOutOfPreOrderAndRefusesDamagedOnes) {
  // A child of the first item saved after a later top-level item lands under
  // its parent; the row's own position then names the item it describes.
  const std::vector<TTreeRow> late = {Row(0, std::nullopt, "A", 1, "1"), Row(1, std::nullopt, "B", 2, "2"),
                                      Row(1, 0, "A1", 3, "3")};
  // Adding A1 under A makes it item 1 and pushes B to item 2, so position 1 in the last row puts
  // identifier 3 on A1 while B keeps 2.
  const TTreeNodes built = BuildTreeFromRows(late);
  ASSERT_EQ(built.size(), 2u);
  ASSERT_EQ(built[0].Children.size(), 1u);
  EXPECT_EQ(built[0].Children[0].Caption, "A1");
  EXPECT_EQ(built[0].Children[0].Identifier, "3");
  EXPECT_EQ(built[1].Identifier, "2");
  // The first row starts the tree whatever its parent says.
  EXPECT_EQ(BuildTreeFromRows({Row(0, 5, "only")}).size(), 1u);
  const std::vector<std::vector<TTreeRow>> damaged = {
      {Row(0, std::nullopt, "A"), Row(1, 4, "B")},
      {Row(0, std::nullopt, "A"), Row(1, -1, "B")},
      {Row(0, std::nullopt, "A"), Row(7, 0, "B")},
  };
  // Parent 4 names no item, parent -1 is not the same as an absent parent, and position 7 lies
  // beyond the two items.
  for (const auto& rows : damaged) EXPECT_THROW(BuildTreeFromRows(rows), ETreeIndexError);
  EXPECT_TRUE(BuildTreeFromRows({}).empty());
}

}  // namespace
}  // namespace kv::ui::tree
