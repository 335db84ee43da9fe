// Attacks on the node tree from outside: hostile snapshot bytes, damaged and
// extreme saved rows, moves at the edges and in-place editing on the real
// widget.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <cstring>

#include "platform/ui/tree/model/TreeRows.h"
#include "platform/ui/tree/model/TreeSnapshot.h"
#include "platform/ui/tree/model/TreeSnapshotFormat.h"
#include "platform/ui/tree/widget/NodeTree.h"
#include "tests/platform/ui/QtTestApp.h"
#include "tests/platform/ui/tree/TreeSamples.h"
#include "tests/platform/ui/tree/TreeWidgetSupport.h"

namespace kv::ui::tree {
namespace {

using testing::Find;
using testing::Node;
using testing::Shape;

// A chain of Depth items, each the only child of the one before.
TTreeNodes Chain(int Depth) {
  // Each row names the row before it as its parent, so row i lands at level i and its position is
  // also its place in pre-order. A depth of 3 gives n0(n1(n2)).
  std::vector<TTreeRow> rows(static_cast<size_t>(Depth));
  for (int i = 0; i < Depth; ++i) {
    rows[size_t(i)].Position = i;
    if (i > 0) rows[size_t(i)].ParentID = i - 1;
    rows[size_t(i)].Description = "n" + std::to_string(i);
  }
  return BuildTreeFromRows(rows);
}

TEST(TreeSnapshotOutside, EveryFlippedByteOfARealSnapshotIsReadOrRefused) {
  const std::vector<uint8_t> nested = testing::ReadFixture("nested");
  // An empty fixture would let the loop below pass without reading anything.
  ASSERT_FALSE(nested.empty());
  for (size_t i = 0; i < nested.size(); ++i)
    for (uint8_t mask : {uint8_t(0x01), uint8_t(0x80), uint8_t(0xFF)}) {
      std::vector<uint8_t> b = nested;
      // The masks flip the lowest bit, the highest bit and all eight bits, so a byte of 3 becomes
      // 2, 0x83 and 0xFC in turn. Working on a copy keeps each change separate from the others.
      b[i] ^= mask;
      // A changed byte may still give a readable tree, so both outcomes pass. Only
      // ETreeSnapshotError counts as a refusal; another exception type leaves the loop and fails
      // the test.
      try {
        const TTreeNodes read = ReadTreeSnapshot(b);
        // Whatever was read goes back out and in again unchanged.
        EXPECT_EQ(ReadTreeSnapshot(WriteTreeSnapshot(read)).size(), read.size());
      } catch (const ETreeSnapshotError&) {
      }
    }
}

TEST(TreeSnapshotOutside, CraftedCaptionsAndDepthAtTheLimit) {
  auto int32 = [](int32_t V) {
    std::vector<uint8_t> b(4);
    std::memcpy(b.data(), &V, 4);
    return b;
  };
  // One block whose record has Stored bytes: caption length byte N, caption
  // bytes Caption, Children children.
  auto block = [&](size_t Stored, uint8_t N, std::string Caption, int32_t Children) {
    // The record is laid out at full size so that fields can be written at their fixed offsets.
    // Only its first Stored bytes are then copied, which lets a case declare a caption longer than
    // the bytes it stores.
    std::vector<uint8_t> rec(snapshot::kRecordFull, 0);
    rec[snapshot::kCaptionLength] = N;
    std::memcpy(&rec[snapshot::kCaption], Caption.data(), Caption.size());
    std::memcpy(&rec[snapshot::kChildCount], &Children, 4);
    std::vector<uint8_t> b = int32(int32_t(Stored));
    b.insert(b.end(), rec.begin(), rec.begin() + ptrdiff_t(Stored));
    return b;
  };
  struct Case {
    const char* Name;
    size_t Stored;
    uint8_t N;
    std::string Caption;
    std::string Expected;
  };
  // A record of 39 bytes ends before the caption, so 40 leaves room for one caption byte and 294
  // for all 255. The lone lead byte in the second case must come back as stored, not repaired or
  // dropped.
  const Case cases[] = {
      {"zero-length caption", 39, 0, "", ""},
      {"caption cut inside a letter", 40, 1, "\xC3", "\xC3"},
      {"length beyond the stored record reads zeros", 39, 3, "", std::string(3, '\0')},
      {"longest caption", 294, 255, std::string(255, 'z'), std::string(255, 'z')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<uint8_t> b = int32(1);
    const auto blk = block(c.Stored, c.N, c.Caption, 0);
    b.insert(b.end(), blk.begin(), blk.end());
    const TTreeNodes read = ReadTreeSnapshot(b);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].Caption, c.Expected);
    // The widget takes any bytes as a caption.
    kv::testing::TestApp();
    TNodeTree t;
    t.SetNodes(read);
    EXPECT_EQ(t.Count(), 1);
  }
  // The deepest nesting allowed is read; one more level is refused.
  for (size_t depth : {kMaxSnapshotDepth, kMaxSnapshotDepth + 1}) {
    std::vector<uint8_t> b = int32(1);
    for (size_t i = 0; i < depth; ++i) {
      // Every block but the last claims one child, so consecutive blocks form a single chain; the
      // last claims none and ends it.
      const auto blk = block(39, 0, "", i + 1 < depth ? 1 : 0);
      b.insert(b.end(), blk.begin(), blk.end());
    }
    if (depth == kMaxSnapshotDepth) {
      // Each level holds exactly one item, so the node count equals the depth.
      EXPECT_EQ(CountNodes(ReadTreeSnapshot(b)), depth);
    } else {
      EXPECT_THROW(ReadTreeSnapshot(b), ETreeSnapshotError);
    }
  }
}

TEST(TreeRowsOutside, IdentifiersThatAreNoNumber) {
  struct Case {
    const char* Identifier;
    std::optional<int32_t> NodeID;
  };
  // One leading sign is accepted. A second sign, a sign alone, a space on either side, an exponent
  // or a digit outside ASCII is not. The value must also fit a signed 32-bit integer, so
  // 2147483647 passes and 2147483648 gives no NodeID.
  const Case cases[] = {
      {"", std::nullopt},          {"12", 12},
      {"+12", 12},                 {"-12", -12},
      {"+-12", std::nullopt},      {"-+12", std::nullopt},
      {"++12", std::nullopt},      {"+", std::nullopt},
      {" 12", std::nullopt},       {"12 ", std::nullopt},
      {"2147483647", 2147483647},  {"2147483648", std::nullopt},
      {"-2147483648", INT32_MIN},  {"99999999999999999999999", std::nullopt},
      {"1e3", std::nullopt},       {"\xD9\xA1", std::nullopt},  // an Arabic-Indic one
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Identifier);
    EXPECT_EQ(IdentifierToNodeID(c.Identifier), c.NodeID);
    const auto rows = PlanTreeRows({Node("x", c.Identifier)});
    // An empty identifier means that the item has none, which is no error, so only non-empty text
    // without a number is flagged.
    EXPECT_EQ(rows[0].BadIdentifier, *c.Identifier && !c.NodeID);
  }
}

TEST(TreeRowsOutside, DamagedAndExtremeRows) {
  auto row = [](int32_t Position, std::optional<int32_t> Parent, std::string Caption) {
    TTreeRow r;
    r.Position = Position;
    r.ParentID = Parent;
    r.Description = std::move(Caption);
    // The identifier repeats the caption so that a test can see which item a row's position named:
    // the caption stays with the item the row adds, while the identifier goes to the item at that
    // position.
    r.StringData = r.Description;
    return r;
  };
  struct Case {
    const char* Name;
    std::vector<TTreeRow> Rows;
    const char* Shape;  // empty: refused with "Invalid index"
  };
  // A parent must already exist when its row is read, so row 1 may name item 0 but not itself or
  // row 2. The first row is exempt: its parent 5 is ignored and a becomes a top-level item.
  const Case cases[] = {
      {"no rows", {}, "-"},
      {"first row names a parent", {row(0, 5, "a"), row(1, 0, "b")}, "a(b)"},
      {"parent is itself", {row(0, std::nullopt, "a"), row(1, 1, "b")}, ""},
      {"parent later in the rows", {row(0, std::nullopt, "a"), row(1, 2, "b"), row(2, 0, "c")}, ""},
      {"negative parent", {row(0, std::nullopt, "a"), row(1, -1, "b")}, ""},
      {"huge parent", {row(0, std::nullopt, "a"), row(1, INT32_MAX, "b")}, ""},
      {"position beyond the items", {row(0, std::nullopt, "a"), row(7, std::nullopt, "b")}, ""},
      {"negative position", {row(-1, std::nullopt, "a")}, ""},
      {"duplicate positions", {row(0, std::nullopt, "a"), row(0, std::nullopt, "b")}, "a b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    if (!*c.Shape) {
      EXPECT_THROW(BuildTreeFromRows(c.Rows), ETreeIndexError);
      continue;
    }
    const TTreeNodes t = BuildTreeFromRows(c.Rows);
    // An empty tree has an empty shape, which in this table marks a refusal, so it is written as a
    // dash instead.
    EXPECT_EQ(t.empty() ? "-" : Shape(t), c.Shape);
  }
  // Duplicate positions: the later row names the item it lands on.
  EXPECT_EQ(BuildTreeFromRows({row(0, std::nullopt, "a"), row(0, std::nullopt, "b")})[0].Identifier, "b");
}

TEST(TreeRowsOutside, TenThousandDeepChainRoundTripsWithoutOverflow) {
  kv::testing::TestApp();
  // Code that recurses once per level needs ten thousand nested calls here, so planning, loading,
  // reading back and writing must all cope with that depth.
  const int depth = 10000;
  const TTreeNodes chain = Chain(depth);
  ASSERT_EQ(CountNodes(chain), size_t(depth));
  const auto rows = PlanTreeRows(chain);
  // Levels and positions both start at 0, so the last row is item 9999 at level 9999 and its
  // parent is item 9998.
  EXPECT_EQ(rows.back().Level, depth - 1);
  EXPECT_EQ(rows.back().ParentID, depth - 2);
  TNodeTree t;
  t.LoadRows(rows);
  EXPECT_EQ(t.Count(), depth);
  EXPECT_EQ(TNodeTree::Level(t.ItemAt(depth - 1)), depth - 1);
  EXPECT_EQ(PlanTreeRows(t.Nodes()), rows);
  // The snapshot of such a tree is written; reading refuses its depth.
  EXPECT_THROW(ReadTreeSnapshot(WriteTreeSnapshot(chain)), ETreeSnapshotError);
}

class NodeTreeOutside : public ::testing::Test {
 protected:
  // Qt widgets need an application object, so this runs before a test body creates its first tree.
  NodeTreeOutside() { kv::testing::TestApp(); }
};

TEST_F(NodeTreeOutside, MovesAtTheEdges) {
  struct Case {
    TTreeNodes Tree;
    const char* Item;
    TNodeMove Move;
    const char* After;  // empty: refused
  };
  const TTreeNodes one{Node("A")};
  const TTreeNodes flat{Node("A"), Node("B"), Node("C")};
  const TTreeNodes nested{Node("A", "", "", 0, true, {Node("A1"), Node("A2")}), Node("B")};
  // BeforePrevious and AfterNext go by the item directly above or below, whatever its level, so
  // they can change the parent: in the nested tree B moves before A2 and becomes a child of A. The
  // sibling moves stay under the same parent, so there B moves before A instead. A cannot go after
  // its next item, A1, because that is its own child.
  const Case cases[] = {
      {one, "A", TNodeMove::BeforePrevious, ""},
      {one, "A", TNodeMove::AfterNext, ""},
      {one, "A", TNodeMove::BeforePrevSibling, ""},
      {one, "A", TNodeMove::AfterNextSibling, ""},
      {flat, "A", TNodeMove::AfterNext, "B A C"},
      {flat, "C", TNodeMove::BeforePrevious, "A C B"},
      {flat, "A", TNodeMove::AfterNextSibling, "B A C"},
      {flat, "C", TNodeMove::AfterNextSibling, ""},
      {flat, "B", TNodeMove::BeforePrevSibling, "B A C"},
      {nested, "A1", TNodeMove::BeforePrevious, "A1 A(A2) B"},
      {nested, "A2", TNodeMove::AfterNext, "A(A1) B A2"},
      {nested, "A2", TNodeMove::AfterNextSibling, ""},
      {nested, "A1", TNodeMove::AfterNextSibling, "A(A2 A1) B"},
      {nested, "B", TNodeMove::BeforePrevious, "A(A1 B A2)"},
      {nested, "B", TNodeMove::BeforePrevSibling, "B A(A1 A2)"},
      {nested, "A", TNodeMove::AfterNext, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Item) + " " + std::to_string(int(c.Move)));
    TNodeTree t;
    t.SetNodes(c.Tree);
    const std::string before = Shape(t.Nodes());
    QTreeWidgetItem* item = Find(t, c.Item);
    t.setCurrentItem(item);
    // An empty After expects false here and, in the next check, the shape taken before the move.
    EXPECT_EQ(t.MoveSelected(c.Move), *c.After != 0);
    EXPECT_EQ(Shape(t.Nodes()), *c.After ? c.After : before);
    EXPECT_EQ(t.currentItem(), item);
    // The index map follows every move.
    for (int i = 0; i < t.Count(); ++i) EXPECT_EQ(t.AbsoluteIndex(t.ItemAt(i)), i);
  }
  // Nothing selected: no move at all.
  TNodeTree t;
  t.SetNodes(flat);
  // The current item is cleared explicitly, so the moves below run without one whatever SetNodes
  // left selected.
  t.setCurrentItem(nullptr);
  for (TNodeMove m : {TNodeMove::BeforePrevious, TNodeMove::AfterNext, TNodeMove::BeforePrevSibling,
                      TNodeMove::AfterNextSibling})
    EXPECT_FALSE(t.MoveSelected(m));
  EXPECT_EQ(Shape(t.Nodes()), "A B C");
}

TEST_F(NodeTreeOutside, DragRulesForEveryPairOfItemKinds) {
  // Kinds: the selected item, its child, its parent, a sibling with an
  // identifier, one without, one with the selected item's identifier.
  TNodeTree t;
  t.SetNodes({Node("P", "1", "Root", 1, true,
                   {Node("S", "2", "Document", 2, true, {Node("K", "3")}), Node("W", "4"), Node("E"),
                    Node("D", "2")})});
  t.setCurrentItem(Find(t, "S"));
  struct Case {
    const char* Target;
    bool Tree;
    bool File;
  };
  // Tree drops go by position: S may not land on itself or on its child K. File drops go by
  // identifier: the target needs one that differs from the 2 of S, so K with 3 is accepted, while
  // E has none and D also has 2.
  const Case cases[] = {
      {"S", false, false}, {"K", false, true}, {"P", true, true},
      {"W", true, true},   {"E", true, false}, {"D", true, false},
  };
  // The order of the cases matters to the check after the loop: W is the last target to accept a
  // file, and E and D after it are refused, so the drop target stays at 4.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Target);
    EXPECT_EQ(t.AcceptsTreeDrop(Find(t, c.Target)), c.Tree);
    EXPECT_EQ(t.AcceptsFileDrop(Find(t, c.Target)), c.File);
  }
  // A refused file target leaves the drop target of the last accepted one.
  EXPECT_EQ(t.DropTarget(), "4");
  // Nothing selected: a file goes onto any item with an identifier.
  t.setCurrentItem(nullptr);
  // S refused the file while it was selected because the identifiers matched. Without a selection
  // there is nothing to match, so having an identifier is enough.
  EXPECT_TRUE(t.AcceptsFileDrop(Find(t, "S")));
  EXPECT_FALSE(t.AcceptsFileDrop(Find(t, "E")));
}

TEST_F(NodeTreeOutside, RenameInPlaceWithTheKeyboard) {
  struct Case {
    const char* Name;
    QString Typed;
    bool Escape;
    QString Caption;
  };
  // This text takes 18 bytes in characters of one to four bytes and passes through uncut, while
  // the 2000 letters below exceed both the row limit and the 255 bytes of a snapshot caption.
  const QString utf8 = QString::fromUtf8("Ωmega \xE6\xBC\xA2\xE5\xAD\x97 \xF0\x9F\x98\x80");
  const QString longText(2000, QChar('L'));
  const Case cases[] = {
      {"plain", "Letters", false, "Letters"},
      {"empty", "", false, ""},
      {"utf-8", utf8, false, utf8},
      {"very long", longText, false, longText},
      {"escape keeps the caption", "Gone", true, "Old"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TNodeTree t;
    t.SetNodes({Node("Root", "1", "", 1, true, {Node("Old", "2")})});
    t.show();
    // The window must be on screen before the test sets the focus and sends keys, since the editor
    // is looked up through the focus widget.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&t));
    t.setFocus();
    t.setCurrentItem(Find(t, "Old"));
    QTest::keyClick(&t, Qt::Key_F2);
    // F2 should open the editor on the current item and give it the focus. If editing did not
    // start, the cast gives null and the assertion ends the test before the pointer is used.
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    // With everything selected, insert replaces the old caption. In the empty case it inserts
    // nothing but still deletes the selection, which leaves an empty text.
    editor->selectAll();
    editor->insert(c.Typed);
    QTest::keyClick(editor, c.Escape ? Qt::Key_Escape : Qt::Key_Return);
    // Qt's standard item delegate commits on Return through a queued call, so pending events are
    // processed before the nodes are read.
    QApplication::processEvents();
    const TTreeNodes nodes = t.Nodes();
    EXPECT_EQ(QString::fromStdString(nodes[0].Children[0].Caption), c.Caption);
    // The caption reaches the saved rows cut on a character boundary.
    const auto rows = PlanTreeRows(nodes);
    // Rows are in pre-order, so row 0 is Root and row 1 is the renamed item.
    EXPECT_LE(rows[1].Description.size(), kRowDescriptionBytes);
    // Decoding turns a broken character into a replacement character, so the bytes come back equal
    // only if the cut left valid UTF-8.
    EXPECT_TRUE(QString::fromUtf8(rows[1].Description).toUtf8().toStdString() == rows[1].Description);
    // And the snapshot round-trips it (cut to 255 bytes).
    const TTreeNodes back = ReadTreeSnapshot(WriteTreeSnapshot(nodes));
    EXPECT_EQ(back[0].Children[0].Caption, std::string(CutUtf8(nodes[0].Children[0].Caption, 255)));
  }
  // New child from the keyboard command path: under the selected item.
  TNodeTree t;
  t.SetNodes({Node("Root", "1"), Node("Other", "2")});
  t.setCurrentItem(Find(t, "Other"));
  t.NodeAdd();
  EXPECT_EQ(Shape(t.Nodes()), "Root Other(New)");
  EXPECT_EQ(TNodeTree::ImageIndex(Find(t, "New")), TNodeTree::kImageNewChild);
}

}  // namespace
}  // namespace kv::ui::tree
