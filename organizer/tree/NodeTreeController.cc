/*
 * Carries out the commands on the node tree and keeps the tree control, the database rows and the
 * archive folders in step. Actions and the tree's drop signals lead to the methods here; those
 * that touch the database or the archive run inside Guarded, which turns an exception into a
 * message. The tree's structure is loaded and saved as a whole through FStore, while deleting a
 * node or moving a file changes rows first inside the database and removes archive content last.
 * Database and archive work is skipped while there is no connection or no archive.
 */
#include "organizer/tree/NodeTreeController.h"

#include <QAction>
#include <QTreeWidgetItem>

#include "archive/Parcelon.h"
#include "engine/base/values/ZYRVariant.h"
#include "organizer/data/DataForm.h"
#include "organizer/data/Transaction.h"
#include "platform/ui/DialogService.h"

namespace kv::organizer {

using namespace kv::engine::sql;
using ui::TModalResult;
using ui::TMsgDlgType;
using ui::tree::TNodeMove;
using ui::tree::TNodeTree;

const char* const TNodeTreeController::kDependentNodes = "First remove or move dependent nodes";
const char* const TNodeTreeController::kNoOlderTree =
    "There is no tree saved before the last one. Repair Nodes has nothing to go back to; the nodes stay as they "
    "are.";
const char* const TNodeTreeController::kOrphanedNodes =
    "Some nodes of the saved tree have lost their parent node and are shown at the top level. Use \"Repair Nodes\" "
    "to go back to the tree saved before.";

namespace {

// The archive folder of a node: "\", the node identifier, "\".
std::string NodeFolder(int32_t NodeID) { return "\\" + std::to_string(NodeID) + "\\"; }

// The action becomes a child of Owner, which frees it; empty Keys leave it without a shortcut.
QAction* MakeAction(QObject* Owner, const char* Name, const QString& Text, const QKeySequence& Keys = {}) {
  auto* a = new QAction(Text, Owner);
  a->setObjectName(QLatin1String(Name));
  if (!Keys.isEmpty()) a->setShortcut(Keys);
  return a;
}

}  // namespace

TNodeTreeController::TNodeTreeController(TNodeTree& Tree, TDataForm& Data, ui::TDialogService& Dialogs,
                                         QObject* Parent)
    : QObject(Parent), FTree(Tree), FData(Data), FDialogs(Dialogs), FStore(Data) {
  ActNodeAdd = MakeAction(this, "ActNodeAdd", tr("&Child"), QKeySequence(Qt::CTRL | Qt::Key_I));
  ActNodeAdd->setToolTip(tr("New Child Node"));
  ActNodeRootAdd = MakeAction(this, "ActNodeRootAdd", tr("&Root"), QKeySequence(Qt::CTRL | Qt::Key_N));
  ActNewRootNode = MakeAction(this, "ActNewRootNode", tr("New Root Node"));
  ActNodeDetele = MakeAction(this, "ActNodeDetele", tr("&Delete"), QKeySequence(Qt::CTRL | Qt::Key_D));
  ActDeleteNode = MakeAction(this, "ActDeleteNode", tr("Delete Node"));
  const char* moveNames[] = {"ActMoveNode1", "ActMoveNode2", "ActMoveNode3", "ActMoveNode4"};
  // The index doubles as the TNodeMove value, so the order of the actions must follow that
  // enumeration. The lambda captures i by value, as the loop is over when it runs.
  for (size_t i = 0; i < ActMoveNode.size(); ++i) {
    ActMoveNode[i] = MakeAction(this, moveNames[i], tr("Move node"));
    connect(ActMoveNode[i], &QAction::triggered, this, [this, i] { MoveNode(static_cast<TNodeMove>(i)); });
  }
  ActCollapseTree = MakeAction(this, "ActCollapseTree", tr("Collapse tree"));
  ActRepairNodes = MakeAction(this, "ActRepairNodes", tr("&Repair Nodes"));

  connect(ActNodeAdd, &QAction::triggered, this, [this] { NodeAdd(); });
  connect(ActNodeRootAdd, &QAction::triggered, this, [this] { NodeRootAdd(); });
  connect(ActNewRootNode, &QAction::triggered, this, [this] { NewRootNode(); });
  connect(ActNodeDetele, &QAction::triggered, this, [this] { Guarded([this] { NodeDetele(); }); });
  // Unlike ActNodeDetele, this one also emits ViewsToHide, whatever the outcome of the command.
  connect(ActDeleteNode, &QAction::triggered, this, [this] {
    Guarded([this] { NodeDetele(); });
    emit ViewsToHide();
  });
  connect(ActCollapseTree, &QAction::triggered, this, [this] { CollapseTree(); });
  connect(ActRepairNodes, &QAction::triggered, this, [this] { Guarded([this] { RepairNodes(); }); });
  // An item dropped within the tree is saved at once; MoveNode and the add commands do not write
  // to the store themselves.
  connect(&FTree, &TNodeTree::TreeItemDropped, this, [this] { Guarded([this] { ActSaveTreeBuld(); }); });
  connect(&FTree, &TNodeTree::FileDropped, this,
          [this](const QString& Target) { Guarded([&] { FileDropped(Target); }); });
}

TNodeTreeController::~TNodeTreeController() = default;

// The function is asked for the file at the moment of the drop, not here; while it is empty,
// FileDropped does nothing.
void TNodeTreeController::SetFileList(QWidget* FileList, std::function<QString()> DraggedFileID) {
  FTree.SetFileSource(FileList);
  FDraggedFileID = std::move(DraggedFileID);
}

QString TNodeTreeController::DeleteQuestion(const QString& Caption) {
  return QStringLiteral("Are you sure you want to delete ") + Caption + QStringLiteral("?");
}

QTreeWidgetItem* TNodeTreeController::NodeAdd() { return FTree.NodeAdd(); }

QTreeWidgetItem* TNodeTreeController::NodeRootAdd() {
  QTreeWidgetItem* item = FTree.NodeRootAdd();
  FTree.update();
  return item;
}

void TNodeTreeController::NewRootNode() {
  NodeRootAdd();
  // A count of 1 after the add means the tree was empty before, so the new node is made current.
  if (FTree.Count() == 1) {
    FTree.expandAll();
    FTree.setCurrentItem(FTree.topLevelItem(0));
  }
}

// The order of the writes: the node's rows (NodeData with its files and
// pictures by the cascading keys, and its rows of both tree generations) go
// in one transaction first; only then its archive folder, so that a failure
// or a kill never leaves rows whose files are gone. A folder that does not go
// is reported and left for the integrity check.
bool TNodeTreeController::NodeDetele() {
  QTreeWidgetItem* item = FTree.currentItem();
  if (item == nullptr) return false;
  // Deleting a QTreeWidgetItem deletes its children too, so a node with children is refused before
  // anything is asked or written.
  if (item->childCount() > 0) {
    FDialogs.MessageDlg(QString::fromLatin1(kDependentNodes), TMsgDlgType::mtInformation, ui::mbOK);
    return false;
  }
  if (FDialogs.MessageDlg(DeleteQuestion(item->text(0)), TMsgDlgType::mtConfirmation, ui::mbYes | ui::mbNo) ==
      TModalResult::mrNo)
    return false;
  // An identifier that is no number names no row.
  const std::optional<int32_t> id = ui::tree::IdentifierToNodeID(TNodeTree::Identifier(item).toStdString());
  // Without a numeric identifier or a connection only the item in the control goes. An exception
  // from DeleteNodeRows leaves before the item is deleted, so the node stays visible.
  if (id && FData.ZYRDatabase1.GetConnected()) {
    // The archive is touched only after the rows are reported as deleted.
    if (FStore.DeleteNodeRows(*id) && FArchive != nullptr) {
      const std::string folder = NodeFolder(*id);
      FArchive->SetCurrentDir("\\");
      if (FArchive->DirectoryExists(folder)) {
        FArchive->DeleteDirectory(folder);
        // Success is judged by looking for the folder again, not by a result of DeleteDirectory.
        if (FArchive->DirectoryExists(folder))
          ShowError(tr("The folder %1 of the deleted node could not be removed from the archive; the integrity "
                       "check will find it.")
                        .arg(QString::fromStdString(folder)));
      }
    }
  }
  // The destructor of the item also takes it out of the tree widget.
  delete item;
  return true;
}

// Every exception counts as "not moved", which is why the actions call this without Guarded and no
// message appears.
bool TNodeTreeController::MoveNode(TNodeMove Move) {
  try {
    return FTree.MoveSelected(Move);
  } catch (...) {
    // A move that cannot be made leaves the tree as it was.
    return false;
  }
}

void TNodeTreeController::CollapseTree() { FTree.collapseAll(); }

// Writes the whole tree as the control holds it; exceptions go to the caller.
void TNodeTreeController::ActSaveTreeBuld() { FStore.Save(FTree.Nodes()); }

size_t TNodeTreeController::ActRetrieveNode() {
  // Emptied before the load, so a load that throws leaves an empty tree rather than the nodes
  // shown before.
  FTree.clear();
  const TLoadedTree loaded = FStore.Load();
  FTree.SetNodes(loaded.Nodes);
  if (FTree.Count() > 0) {
    FTree.expandAll();
    FTree.setCurrentItem(FTree.topLevelItem(0));
    // A tree of up to three items stays open; from four on it is collapsed again.
    if (FTree.Count() > 3) FTree.collapseAll();
  }
  // Reported after the tree is filled, so the orphans already stand at the top level when the
  // message appears.
  if (loaded.Orphans > 0)
    FDialogs.MessageDlg(QString::fromLatin1(kOrphanedNodes), TMsgDlgType::mtWarning, ui::mbOK);
  return loaded.Orphans;
}

bool TNodeTreeController::RepairNodes() {
  // False means there is no older generation to go back to; the control has not been touched then.
  if (!FStore.PromoteOlderGeneration()) {
    FDialogs.MessageDlg(QString::fromLatin1(kNoOlderTree), TMsgDlgType::mtInformation, ui::mbOK);
    return false;
  }
  // Reloads the control from the store, so changes not saved before the repair are gone from it.
  ActRetrieveNode();
  return true;
}

void TNodeTreeController::FileDropped(const QString& Target) {
  if (!FDraggedFileID) return;
  const auto file = ui::tree::IdentifierToNodeID(FDraggedFileID().toStdString());
  const auto target = ui::tree::IdentifierToNodeID(Target.toStdString());
  // Both identifiers must be numeric. FilesMoved is emitted only after a completed move, not when
  // the file was already in the target node.
  if (file && target && MoveFileToNode(*file, *target)) emit FilesMoved();
}

// The stored file is copied into the target's folder first, the row then
// changed and committed, and only then the original removed: a failure or a
// kill at any point leaves the row naming a file that exists (at worst with a
// stray copy beside it for the integrity check).
bool TNodeTreeController::MoveFileToNode(int32_t FileID, int32_t Target) {
  if (FArchive == nullptr || !FData.ZYRDatabase1.GetConnected()) return false;
  TZYRTable& files = FData.TblFiles;
  if (!files.GetActive()) files.Open();
  files.CheckBrowseMode();
  kv::engine::TZYRVariant key;
  key.SetAsInteger(FileID);
  if (!files.Locate("FileID", {&key})) return false;
  const int32_t owner = files.FieldByName("NodeID").GetAsInteger();
  // A file dropped on its own node is no error; without this return the check for an existing
  // target below would report one.
  if (owner == Target) return false;
  const std::string name = files.FieldByName("Filename").GetAsString();
  // File "a.txt" of node 7 moved to node 12 goes from "\7\a.txt" to "\12\a.txt".
  const std::string from = NodeFolder(owner) + name, to = NodeFolder(Target) + name;
  // The tests run left to right: a missing source or a name already taken in the target stops the
  // move before anything is written, and the target folder is ensured before the copy.
  if (!FArchive->FileExists(from) || FArchive->FileExists(to) || !FArchive->ForceDirectories(NodeFolder(Target)) ||
      !FArchive->CopyFile(from, to)) {
    ShowError(tr("The file %1 could not be moved to the node %2.")
                  .arg(QString::fromStdString(name))
                  .arg(Target));
    return false;
  }
  try {
    // Declared inside the try block, so it is already destroyed when the handler below runs.
    TTransaction transaction(FData.ZYRDatabase1);
    files.Edit();
    files.FieldByName("NodeID").SetAsInteger(Target);
    files.FieldByName("FilePath").SetAsString(NodeFolder(Target));
    files.Post();
    transaction.Commit();
  } catch (...) {
    // A failure between Edit and Post leaves the dataset in edit state; Cancel drops the change.
    // The copy is then removed, and the exception goes on to the caller.
    if (files.GetState() != TZYRDataSetState::Browse) files.Cancel();
    FArchive->DeleteFile(to);
    throw;
  }
  // The row names the copy now; the original is no longer needed.
  FArchive->DeleteFile(from);
  return true;
}

void TNodeTreeController::Guarded(const std::function<void()>& Command) {
  // Qt does not support exceptions leaving a slot, so they end here. Only those derived from
  // std::exception are caught, and their text is read as UTF-8.
  try {
    Command();
  } catch (const std::exception& e) {
    ShowError(QString::fromUtf8(e.what()));
  }
}

void TNodeTreeController::ShowError(const QString& Text) {
  FDialogs.MessageDlg(Text, TMsgDlgType::mtError, ui::mbOK);
}

}  // namespace kv::organizer
