// TNodeTreeController: what the node tree does, over the tree widget of the
// main window: adding, deleting and moving nodes, dropping tree items and
// files, saving the tree to the collection and rebuilding it, and Repair
// Nodes. The main window embeds the widget and wires the actions; tests
// drive the same object without a main window.
//
// Public interface for the main window:
// - Construct with the tree widget (which it does not own), the data module
//   and the dialog service; call SetArchive when a collection's archive is
//   opened or freed.
// - The QActions below carry the menu texts and shortcuts ("New" > "&Child"
//   Ctrl+I, "&Root" Ctrl+N, "&Delete" Ctrl+D, "&Repair Nodes"; the tool
//   buttons "New Child Node", "Delete Node", the four "Move node" buttons and
//   "Collapse tree"). Put these same objects in the menus, pop-up menu and
//   tool bar; do not make copies with the same shortcuts (Qt ignores an
//   ambiguous shortcut). ActNewRootNode is the new-root tool button,
//   ActDeleteNode the delete tool button (it also emits ViewsToHide).
// - ActSaveTreeBuld() before a new collection, before opening, when closing
//   with items in the tree, on confirming node properties and at the start of
//   maintenance; ActRetrieveNode() when a collection opens. Both raise the
//   engine's errors (and ETreeSaveError) to the caller.
// - SetFileList: the file list whose items may be dropped on tree items, and
//   how to read the dragged file's FileID; FilesMoved asks it to fill again.
#pragma once

#include <QObject>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "organizer/tree/TreeStore.h"
#include "platform/ui/tree/widget/NodeTree.h"

class QAction;
class QTreeWidgetItem;

namespace kv::archive {
class TParcelon;
}

namespace kv::ui {
class TDialogService;
}

namespace kv::organizer {

class TDataForm;

class TNodeTreeController : public QObject {
  Q_OBJECT

 public:
  TNodeTreeController(ui::tree::TNodeTree& Tree, TDataForm& Data, ui::TDialogService& Dialogs,
                      QObject* Parent = nullptr);
  ~TNodeTreeController() override;

  ui::tree::TNodeTree& Tree() const { return FTree; }
  TTreeStore& Store() { return FStore; }
  // The open collection's archive; null while none is open.
  void SetArchive(archive::TParcelon* Archive) { FArchive = Archive; }
  archive::TParcelon* Archive() const { return FArchive; }
  // The file list whose items may be dropped on tree items, and the FileID
  // of the item dragged from it (its status panel 1); empty when none.
  void SetFileList(QWidget* FileList, std::function<QString()> DraggedFileID);

  // ---- commands -----------------------------------------------------------------------------
  QTreeWidgetItem* NodeAdd();
  QTreeWidgetItem* NodeRootAdd();
  // NodeRootAdd; a tree of exactly one item is then expanded, the first selected.
  void NewRootNode();
  // Deletes the selected node after asking (see the .cc for the order of
  // the writes). False when nothing was deleted.
  bool NodeDetele();
  // The four "Move node" buttons; false (tree unchanged) when the move is
  // not possible. Moves are saved with the next save of the tree.
  bool MoveNode(ui::tree::TNodeMove Move);
  void CollapseTree();
  // Saves the tree rows; nothing while the database is disconnected.
  void ActSaveTreeBuld();
  // Rebuilds the tree from the rows; a tree with orphans opens with them at
  // the top level and a message offering Repair Nodes. The number of orphans.
  size_t ActRetrieveNode();
  // Goes back to the tree saved before the last save, and rebuilds. Refuses,
  // with a message and nothing changed, when there is none.
  bool RepairNodes();
  // Moves the file of NodeFiles row FileID to the node Target: the archive
  // file and the row move together or not at all. False, with a message,
  // when the file could not be moved.
  bool MoveFileToNode(int32_t FileID, int32_t Target);

  // ---- actions ------------------------------------------------------------------------------
  QAction* ActNodeAdd;        // "&Child", Ctrl+I; tool button "New Child Node"
  QAction* ActNodeRootAdd;    // "&Root", Ctrl+N
  QAction* ActNewRootNode;    // the new-root tool button
  QAction* ActNodeDetele;     // "&Delete", Ctrl+D
  QAction* ActDeleteNode;     // tool button "Delete Node": delete, then ViewsToHide
  std::array<QAction*, 4> ActMoveNode;  // the four "Move node" buttons, in TNodeMove order
  QAction* ActCollapseTree;   // "Collapse tree"
  QAction* ActRepairNodes;    // "&Repair Nodes"

  // The texts the commands show.
  static QString DeleteQuestion(const QString& Caption);
  static const char* const kDependentNodes;
  static const char* const kNoOlderTree;
  static const char* const kOrphanedNodes;

 signals:
  // The delete tool button deleted a node: the main window hides the sheet,
  // files, document and pictures views and focuses the tree.
  void ViewsToHide();
  // A file moved to another node: the file list is filled again.
  void FilesMoved();

 private:
  void FileDropped(const QString& Target);
  // Runs a command started by an action or a drop, where an error cannot be
  // raised through Qt: it is shown instead.
  void Guarded(const std::function<void()>& Command);
  void ShowError(const QString& Text);

  ui::tree::TNodeTree& FTree;
  TDataForm& FData;
  ui::TDialogService& FDialogs;
  TTreeStore FStore;
  archive::TParcelon* FArchive = nullptr;       // not owned
  std::function<QString()> FDraggedFileID;      // of the file list
};

}  // namespace kv::organizer
