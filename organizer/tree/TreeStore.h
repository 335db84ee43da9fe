// TTreeStore: the node tree kept in table RebuildTree of the open collection,
// in two generations: the rows of Type 'New' are the tree saved last, those
// of Type 'Old' the one saved before it.
//
// Invariants:
// - a save is one transaction: the identifiers are checked before anything
//   is written, then the old generation goes, the current one becomes old
//   and the new rows are inserted; a failure or a kill leaves the saved tree
//   as it was;
// - a row's ParentID names the Position of its parent's row; rows are read
//   in Position order, so a parent always comes before its children. A row
//   whose parent is missing (a damaged tree) is rebuilt at the top level and
//   counted, never a reason to lose the rest of the tree;
// - identifiers read from rows are parsed as integers and reach statements
//   only as bound parameters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/ui/tree/model/TreeNode.h"
#include "platform/ui/tree/model/TreeRows.h"

namespace kv::engine::sql {
class TZYRQuery;
}

namespace kv::organizer {

class TDataForm;

// A tree that cannot be saved as it is (an identifier that is no number).
class ETreeSaveError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TLoadedTree {
  ui::tree::TTreeNodes Nodes;
  size_t Orphans = 0;  // rows whose parent was missing, now at the top level
};

// Rebuilds the tree from rows in Position order (see the invariants).
TLoadedTree BuildSavedTree(const std::vector<ui::tree::TTreeRow>& Rows);

class TTreeStore {
 public:
  explicit TTreeStore(TDataForm& Data) : FData(Data) {}

  // Saves Nodes as the current generation; the current one becomes the
  // previous. Does nothing while the database is disconnected. Raises
  // ETreeSaveError, with nothing written, for an identifier that is no number.
  void Save(const ui::tree::TTreeNodes& Nodes);

  // The current generation's rows in Position order, and the tree they make.
  std::vector<ui::tree::TTreeRow> ReadRows();
  TLoadedTree Load() { return BuildSavedTree(ReadRows()); }

  // Rows of the previous generation exist.
  bool HasOlderGeneration();
  // Drops the current generation and makes the previous one current, in one
  // transaction. False, with nothing changed, when there is no previous one.
  bool PromoteOlderGeneration();

  // Deletes the NodeData row of NodeID (its files and pictures go with it by
  // the cascading keys) and its rows of both tree generations, in one
  // transaction. True when there was a NodeData row.
  bool DeleteNodeRows(int32_t NodeID);

 private:
  // Runs Sql through Query; NodeID, when given, is bound as :NodeID.
  static void Run(kv::engine::sql::TZYRQuery& Query, const char* Sql, const int32_t* NodeID = nullptr);

  TDataForm& FData;
};

}  // namespace kv::organizer
