/*
 * Turns tree clicks, selection changes and tab clicks into one visible view loaded for one node.
 * Each route first asks the shown view whether it may be left, then hides the views, finds the
 * node's row and shows the view that fits. The shown node and shown view are set and reset
 * together, and a click uses them to tell that its node is already on screen. Finding a row moves
 * the table's current record, so leaving has to be settled before it.
 */
#include "organizer/app/NodeSelection.h"

#include <QCheckBox>
#include <QMenu>
#include <QTabBar>
#include <QToolBar>
#include <QTreeWidget>

#include "engine/base/values/ZYRVariant.h"
#include "organizer/data/DataForm.h"
#include "platform/ui/tree/widget/NodeTree.h"

namespace kv::organizer {

namespace {

// The view a node type shows first; none for "Root" and unknown types.
std::optional<TViewKind> ViewOfType(const QString& Type) {
  if (Type == QLatin1String("SpreadSheet")) return TViewKind::Sheet;
  if (Type == QLatin1String("Document")) return TViewKind::Document;
  if (Type == QLatin1String("Files")) return TViewKind::Files;
  if (Type == QLatin1String("Pictures")) return TViewKind::Pictures;
  return std::nullopt;
}

}  // namespace

TNodeSelection::TNodeSelection(TFrmMain& Main) : QObject(&Main), FMain(Main) {
  ui::tree::TNodeTree* tree = Main.Tree();
  connect(tree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* Item) { TreeClick(Item); });
  connect(tree, &QTreeWidget::itemSelectionChanged, this, &TNodeSelection::SelectionChange);
  connect(Main.TabControl(), &QTabBar::currentChanged, this, [this](int Index) {
    // Lets through only the user's own tab changes; see SelectTab.
    if (!FSettingTab) TabClick(Index);
  });
  connect(&Main, &TFrmMain::CollectionClosed, this, &TNodeSelection::ClearViews);
}

void TNodeSelection::SetView(TViewKind Kind, TNodeView View) {
  // Either pointer may be null: the slot then has no widget to install or no bar to place.
  if (View.Widget != nullptr) FMain.InstallView(Kind, View.Widget);
  if (View.Bar != nullptr) FMain.PlaceToolBar(View.Bar);
  FViews[size_t(Kind)] = std::move(View);
}

std::optional<int64_t> TNodeSelection::NodeOf(const QTreeWidgetItem* Item) {
  if (Item == nullptr) return std::nullopt;
  bool ok = false;
  const qlonglong id = ui::tree::TNodeTree::Identifier(Item).trimmed().toLongLong(&ok);
  // LocateNode narrows the number to 32 bits, so only 0 to 2147483647 pass: " 42 " gives 42, while
  // "2147483648" and "abc" give none.
  if (!ok || id < 0 || id > 0x7FFFFFFF) return std::nullopt;
  return id;
}

std::optional<QString> TNodeSelection::LocateNode(int64_t NodeID) {
  auto& nodes = FMain.DataForm().TblNodeData;
  if (!nodes.GetActive()) return std::nullopt;
  kv::engine::TZYRVariant key;
  key.SetAsInteger(int32_t(NodeID));
  // Moves the table to the node's row, and the document view shows whatever row is current, so
  // this must come before ShowView.
  if (!nodes.Locate("NodeID", {&key})) return std::nullopt;
  return QString::fromUtf8(nodes.FieldByName("Nodetype").GetAsString()).trimmed();
}

void TNodeSelection::HideToolBars() {
  for (const TNodeView& v : FViews)
    if (v.Bar != nullptr) v.Bar->hide();
  FMain.NodeToolBar->show();
}

void TNodeSelection::ShowToolBarOf(TViewKind Kind) {
  for (const TNodeView& v : FViews)
    if (v.Bar != nullptr) v.Bar->hide();
  FMain.NodeToolBar->hide();
  if (QToolBar* bar = ViewOf(Kind).Bar) bar->show();
}

void TNodeSelection::HideViews() {
  for (int k = 0; k < kViewCount; ++k) FMain.View(TViewKind(k))->hide();
}

void TNodeSelection::SelectTab(int Index) {
  // Changing the index emits currentChanged at once; without the flag TabClick would take it for
  // the user's and load the view again.
  FSettingTab = true;
  FMain.TabControl()->setCurrentIndex(Index);
  FSettingTab = false;
}

void TNodeSelection::Menus(bool Document, bool Sheet) {
  FMain.MenuDocument->setEnabled(Document);
  FMain.MenuSheet->setEnabled(Sheet);
}

bool TNodeSelection::LeaveShown() {
  if (!FShownView) return true;
  const TNodeView& v = ViewOf(*FShownView);
  // A view without a Leave callback can always be left.
  return !v.Leave || v.Leave();
}

void TNodeSelection::ShowView(TViewKind Kind, int64_t NodeID) {
  const TNodeView& v = ViewOf(Kind);
  // Shown before it loads: a view stores only while it is shown.
  FMain.View(Kind)->show();
  // Recorded before the load, so a load that reports an error still leaves this node as the shown
  // one.
  FShownNode = NodeID;
  FShownView = Kind;
  if (v.Load) v.Load(NodeID);
  Menus(Kind == TViewKind::Document, Kind == TViewKind::Sheet);
  SelectTab(int(Kind));
  FMain.TabControl()->show();
  // Only the sheet's bar comes up with its view; the others wait until the user enters them.
  if (Kind == TViewKind::Sheet && v.Bar != nullptr) v.Bar->show();
}

void TNodeSelection::TreeClick(QTreeWidgetItem* Item) {
  HideToolBars();
  if (FMain.Tree()->topLevelItemCount() == 0 || Item == nullptr || Item->text(0).isEmpty()) return;
  // The selection change before the click has shown this node already.
  if (FShownView && NodeOf(Item) == FShownNode && Item == FMain.Tree()->currentItem()) {
    // HideToolBars has just hidden the sheet's bar, so it is brought back although nothing is
    // reloaded.
    if (*FShownView == TViewKind::Sheet && ViewOf(TViewKind::Sheet).Bar) ViewOf(TViewKind::Sheet).Bar->show();
    return;
  }
  ShowSelected();
}

void TNodeSelection::SelectionChange() {
  HideToolBars();
  Menus(false, false);
  ShowSelected();
}

void TNodeSelection::ShowSelected() {
  QTreeWidgetItem* item = FMain.Tree()->currentItem();
  const QList<QTreeWidgetItem*> selected = FMain.Tree()->selectedItems();
  // The selected item wins over the current one, as the two can differ in a tree widget.
  if (!selected.isEmpty()) item = selected.first();
  if (FMain.Tree()->topLevelItemCount() == 0 || item == nullptr) return;
  // After a refusal the old view and node stay shown, although the tree already marks the new
  // item.
  if (!LeaveShown()) return;
  Menus(false, false);
  const std::optional<int64_t> node = NodeOf(item);
  FMain.StatusBar()->SetPanelText(0, ui::tree::TNodeTree::Identifier(item));
  const std::optional<QString> type = node ? LocateNode(*node) : std::nullopt;
  FMain.StatusBar()->NodeDataCheck()->setChecked(type.has_value());
  HideViews();
  FShownNode.reset();
  FShownView.reset();
  if (!type) {
    // An item without a node's row: nothing of another node stays on screen.
    for (const TNodeView& v : FViews)
      if (v.Clear) v.Clear();
    return;
  }
  const std::optional<TViewKind> kind = ViewOfType(*type);
  if (!kind) {
    // ShowView brings the strip back for the next node that has a view.
    FMain.TabControl()->hide();  // "Root": no view, no tab strip
    return;
  }
  ShowView(*kind, *node);
}

void TNodeSelection::TabClick(int Index) {
  if (FMain.Tree()->topLevelItemCount() == 0 || Index < 0 || Index >= kViewCount) return;
  HideToolBars();
  QTreeWidgetItem* item = FMain.Tree()->currentItem();
  const std::optional<int64_t> node = NodeOf(item);
  if (!LeaveShown()) {
    // The strip has already moved to the clicked tab, so it is set back to the view that stays.
    if (FShownView) SelectTab(int(*FShownView));
    return;
  }
  HideViews();
  FShownNode.reset();
  FShownView.reset();
  const std::optional<QString> type = node ? LocateNode(*node) : std::nullopt;
  if (!type) {
    Menus(false, false);
    return;
  }
  if (*type == QLatin1String("Root")) return;
  // Tab positions and TViewKind values must keep the same order, here and in ShowView.
  ShowView(TViewKind(Index), *node);
}

// Does not ask the shown view first. Both the CollectionClosed signal and the collection's
// ClearViews hook lead here, so it has to bear being run twice.
void TNodeSelection::ClearViews() {
  HideViews();
  FShownNode.reset();
  FShownView.reset();
  for (const TNodeView& v : FViews)
    if (v.Clear) v.Clear();
}

}  // namespace kv::organizer
