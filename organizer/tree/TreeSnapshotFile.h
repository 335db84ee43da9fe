// The tree snapshot kept in the collection's archive: "\TreeView.dat", with
// the snapshot before it kept as "\Treeview.old" (archive names ignore case).
#pragma once

#include "archive/Parcelon.h"
#include "platform/ui/tree/model/TreeNode.h"

namespace kv::organizer {

inline constexpr const char* kTreeSnapshotName = "\\TreeView.dat";
inline constexpr const char* kTreeSnapshotOldName = "\\Treeview.old";

// Replaces the older snapshot by the current one and writes Nodes as the
// current one. A failing archive operation raises EKBXException; a snapshot
// that could not be written whole is removed, the older one stays.
void SaveTreeSnapshot(archive::TParcelon& Archive, const ui::tree::TTreeNodes& Nodes);

// The current snapshot's tree; raises ETreeSnapshotError for a damaged one.
ui::tree::TTreeNodes LoadTreeSnapshot(archive::TParcelon& Archive);

}  // namespace kv::organizer
