// TNodeSelection: which of the five views the main window shows, and for
// which node. A tree click and a change of the tree's selection (mouse or
// keyboard alike) show the view of the selected node's type and load its
// content; the tab strip shows another view of the same node. Each view
// keeps the row it loaded from, so what it saves goes to that node, never to
// the one selected since.
//
// The views are handed in as TNodeView entries (widget, tool bar, load and
// clear), so the logic runs with whichever views exist.
#pragma once

#include <QObject>
#include <QString>
#include <array>
#include <functional>
#include <optional>

#include "organizer/app/FrmMain.h"

class QTreeWidgetItem;

namespace kv::organizer {

struct TNodeView {
  QWidget* Widget = nullptr;
  QToolBar* Bar = nullptr;
  // Loads the node's content into the view (it remembers the node's row).
  std::function<void(int64_t NodeID)> Load;
  // Empties the view (no collection, an item without a node).
  std::function<void()> Clear;
  // Leaving the view for another node or view; false keeps it (unsaved work kept).
  std::function<bool()> Leave;
};

class TNodeSelection : public QObject {
  Q_OBJECT

 public:
  explicit TNodeSelection(TFrmMain& Main);

  void SetView(TViewKind Kind, TNodeView View);
  const TNodeView& ViewOf(TViewKind Kind) const { return FViews[size_t(Kind)]; }

  // ---- the handlers ----------------------------------------------------------------------------
  void TreeClick(QTreeWidgetItem* Item);
  void SelectionChange();
  void TabClick(int Index);
  // A view's own tool bar shown, the others hidden (the user works in it).
  void ShowToolBarOf(TViewKind Kind);

  // The node shown and its view; none when no view shows a node.
  std::optional<int64_t> ShownNode() const { return FShownNode; }
  std::optional<TViewKind> ShownView() const { return FShownView; }
  // Empties every view (a collection closed).
  void ClearViews();

 private:
  // Shows the view of the selected item's type.
  void ShowSelected();
  // The identifier of an item: none when it is empty or not a number.
  static std::optional<int64_t> NodeOf(const QTreeWidgetItem* Item);
  // Makes the node's NodeData row current; its type, or none without a row.
  std::optional<QString> LocateNode(int64_t NodeID);
  void HideToolBars();
  void HideViews();
  void ShowView(TViewKind Kind, int64_t NodeID);
  void SelectTab(int Index);
  void Menus(bool Document, bool Sheet);
  bool LeaveShown();

  TFrmMain& FMain;
  std::array<TNodeView, kViewCount> FViews;
  std::optional<int64_t> FShownNode;      // the node the shown view loaded
  std::optional<TViewKind> FShownView;
  bool FSettingTab = false;               // the tab strip is set by the program, not the user
};

}  // namespace kv::organizer
