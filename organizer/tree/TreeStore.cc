/*
 * Stores the node tree as flat rows of RebuildTree and builds it up again from them. Saving turns
 * the nodes into planned rows, relabels the stored generation and appends the new one; loading
 * reads the rows and nests them by position. With tree A as 'Old' and B as 'New', saving C leaves
 * B 'Old' and C 'New', and promoting then drops C and makes B 'New' again. The methods share the
 * data module's queries and tables, so each sets its own SQL text or closes the query before using
 * it.
 */
#include "organizer/tree/TreeStore.h"

#include <unordered_map>

#include "engine/base/values/ZYRVariant.h"
#include "organizer/data/DataForm.h"
#include "organizer/data/Transaction.h"

namespace kv::organizer {

using namespace kv::engine::sql;
using kv::engine::TZYRVariant;
using ui::tree::TTreeNode;
using ui::tree::TTreeNodes;
using ui::tree::TTreeRow;

namespace {

std::optional<int32_t> IntegerOf(TZYRField& Field) {
  if (Field.IsNull()) return std::nullopt;
  return Field.GetAsInteger();
}

// The columns of RebuildTree in a data set, looked up once per save or read.
struct TRowFields {
  // The members are references to the data set's own fields: they follow its current record, and
  // this object must not outlive the set.
  explicit TRowFields(TZYRDataSet& Set)
      : NodeID(Set.FieldByName("NodeID")),
        ParentID(Set.FieldByName("ParentID")),
        Description(Set.FieldByName("Description")),
        Type(Set.FieldByName("Type")),
        Position(Set.FieldByName("Position")),
        Level(Set.FieldByName("Level")),
        ImageIndex(Set.FieldByName("ImageIndex")),
        StringData(Set.FieldByName("StringData")) {}
  TZYRField &NodeID, &ParentID, &Description, &Type, &Position, &Level, &ImageIndex, &StringData;
};

}  // namespace

// Links each row to the row whose Position equals its ParentID. For rows at positions 0 (no
// parent), 1 (parent 0) and 2 (parent 7), row 1 becomes a child of row 0, while row 2 finds no
// position 7, goes to the top level and makes Orphans 1.
TLoadedTree BuildSavedTree(const std::vector<TTreeRow>& Rows) {
  // Items live in a flat arena while the tree grows and are nested at the
  // end, deepest first; positions map to arena indexes.
  struct TItem {
    TTreeNode Node;            // without children yet
    std::vector<size_t> Kids;  // arena indexes in order
  };
  std::vector<TItem> items;
  items.reserve(Rows.size());
  std::vector<size_t> roots;
  std::unordered_map<int32_t, size_t> byPosition;
  byPosition.reserve(Rows.size());
  TLoadedTree out;
  for (const TTreeRow& row : Rows) {
    const size_t id = items.size();
    TItem& item = items.emplace_back();
    item.Node.Caption = row.Description;
    item.Node.Identifier = row.StringData;
    item.Node.ImageIndex = item.Node.SelectedIndex = row.ImageIndex;
    // Only earlier rows are in the map, because a row's own position is entered at the end of the
    // pass. A parent that comes later therefore counts as missing.
    const auto parent = row.ParentID ? byPosition.find(*row.ParentID) : byPosition.end();
    if (parent != byPosition.end()) {
      items[parent->second].Kids.push_back(id);
    } else {
      if (row.ParentID) ++out.Orphans;
      roots.push_back(id);
    }
    // If two rows share a position, the later one takes it over and receives the children that
    // follow.
    byPosition[row.Position] = id;
  }
  // A child is always made after its parent: going backwards nests every
  // child before its parent is moved.
  for (size_t i = items.size(); i-- > 0;) {
    TItem& item = items[i];
    item.Node.Children.reserve(item.Kids.size());
    for (size_t k : item.Kids) item.Node.Children.push_back(std::move(items[k].Node));
  }
  out.Nodes.reserve(roots.size());
  for (size_t r : roots) out.Nodes.push_back(std::move(items[r].Node));
  return out;
}

void TTreeStore::Save(const TTreeNodes& Nodes) {
  if (!FData.ZYRDatabase1.GetConnected()) return;
  const std::vector<TTreeRow> rows = ui::tree::PlanTreeRows(Nodes);
  // All identifiers are checked before the transaction starts, so a bad one raises with both
  // stored generations untouched.
  for (const TTreeRow& r : rows)
    if (r.BadIdentifier)
      throw ETreeSaveError("The node \"" + r.Description + "\" has the identifier \"" + r.StringData +
                           "\", which is not a number. The tree was not saved.");

  TZYRTable& table = FData.TblTreeBuild;
  if (!table.GetActive()) table.Open();
  TTransaction transaction(FData.ZYRDatabase1);
  // The delete must come before the relabelling; the other way round it would remove the current
  // generation as well.
  Run(FData.ZYRQMaintainTree, "delete from RebuildTree where Type = 'Old'");
  Run(FData.ZYRQMaintainTree, "Update RebuildTree set Type = 'Old'");
  const TRowFields f(table);
  for (const TTreeRow& r : rows) {
    table.Append();
    // Missing NodeID, ParentID or StringData values are not assigned in the new record; ReadRows
    // turns a null NodeID or ParentID back into an empty optional.
    if (r.NodeID) f.NodeID.SetAsInteger(*r.NodeID);
    if (r.ParentID) f.ParentID.SetAsInteger(*r.ParentID);
    f.Description.SetAsString(r.Description);
    f.Type.SetAsString("New");
    f.Position.SetAsInteger(r.Position);
    f.Level.SetAsInteger(r.Level);
    f.ImageIndex.SetAsInteger(r.ImageIndex);
    if (!r.StringData.empty()) f.StringData.SetAsString(r.StringData);
    table.Post();
  }
  transaction.Commit();
  // The table shows what the statements changed underneath it.
  table.Refresh();
}

std::vector<TTreeRow> TTreeStore::ReadRows() {
  // The SQL text of this query is not set here, so the choice and order of the rows rest on the
  // text it already holds. BuildSavedTree needs them in Position order.
  TZYRQuery& q = FData.ZYRQBuldTree;
  q.Close();
  q.Open();
  std::vector<TTreeRow> rows;
  const TRowFields f(q);
  for (q.First(); !q.GetEof(); q.Next()) {
    TTreeRow& r = rows.emplace_back();
    r.NodeID = IntegerOf(f.NodeID);
    r.ParentID = IntegerOf(f.ParentID);
    r.Description = f.Description.GetAsString();
    r.Position = IntegerOf(f.Position).value_or(0);
    r.Level = IntegerOf(f.Level).value_or(0);
    r.ImageIndex = IntegerOf(f.ImageIndex).value_or(0);
    r.StringData = f.StringData.GetAsString();
  }
  q.Close();
  return rows;
}

bool TTreeStore::HasOlderGeneration() {
  TZYRQuery& q = FData.ZYRQMaintainTree;
  q.Close();
  q.SetSQLText("select Type from RebuildTree where Type = 'Old'");
  q.Open();
  const bool found = !q.IsEmpty();
  q.Close();
  return found;
}

bool TTreeStore::PromoteOlderGeneration() {
  TTransaction transaction(FData.ZYRDatabase1);
  // Leaving here happens before any statement has written. It is also the result of a second
  // promotion in a row, since the first one leaves no 'Old' rows until the next save.
  if (!HasOlderGeneration()) return false;
  Run(FData.ZYRQ_rebuildNode, "delete  from RebuildTree where Type  = 'New'");
  Run(FData.ZYRQ_rebuildNode, "update RebuildTree set Type  = 'New'");
  transaction.Commit();
  if (FData.TblTreeBuild.GetActive()) FData.TblTreeBuild.Refresh();
  return true;
}

bool TTreeStore::DeleteNodeRows(int32_t NodeID) {
  TZYRTable& nodes = FData.TblNodeData;
  if (!nodes.GetActive()) nodes.Open();
  TTransaction transaction(FData.ZYRDatabase1);
  TZYRVariant key;
  key.SetAsInteger(NodeID);
  const bool found = nodes.Locate("NodeID", {&key});
  if (found) nodes.Delete();
  // Runs even when no NodeData row was found, which clears tree rows left without their node;
  // without a condition on Type it reaches both generations.
  Run(FData.ZYRQMaintainTree, "delete from RebuildTree where NodeID = :NodeID", &NodeID);
  transaction.Commit();
  for (TZYRTable* t : {&FData.TblFiles, &FData.tblPictures, &FData.TblTreeBuild})
    if (t->GetActive()) t->Refresh();
  return found;
}

void TTreeStore::Run(TZYRQuery& q, const char* Sql, const int32_t* NodeID) {
  q.Close();
  q.SetSQLText(Sql);
  if (NodeID != nullptr) q.ParamByName("NodeID").SetAsInteger(*NodeID);
  q.ExecSQL();
}

}  // namespace kv::organizer
