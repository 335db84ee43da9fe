// TDiagramView: the diagram of the selected node (atDiagram1) with the block
// tool bar under its category tabs (TabControl1, DiagramToolBar1), a status
// bar showing the category, the control's standard actions and the main
// window's diagram tool bar.
//
// The main window:
//  - constructs it with the data module and the dialog service;
//  - places ToolBar() in its tool bar panel and shows it on Entered();
//  - runs ActreadExecute(NodeID) when the diagram tab is picked
//    (ActOpenDiagram), and ConfirmLeave() before it shows another node or
//    view and before the collection closes, going on only when it answers
//    true;
//  - shows StatusText() in its status bar.
// The diagram is stored in the field DiagramS of the node's NodeData row in
// the control's text form, only when the user saves (ActSave); it passes
// through memory only.
#pragma once

#include <QWidget>
#include <cstdint>
#include <optional>

#include "organizer/views/NodeBlob.h"
#include "platform/ui/DialogService.h"

class QAction;
class QLabel;
class QStatusBar;
class QToolBar;

namespace kv::organizer {
class TDataForm;
}

namespace kv::ui::diagram {
class TDiagramActions;
class TDiagramControl;
class TDiagramToolBar;
}  // namespace kv::ui::diagram

namespace kv::organizer::views {

class TDiagramView : public QWidget {
  Q_OBJECT
 public:
  TDiagramView(TDataForm& Data, kv::ui::TDialogService& Dialogs, QWidget* Parent = nullptr);
  // The same over any NodeData data set (tests, tools).
  TDiagramView(kv::engine::sql::TZYRDataSet& NodeData, kv::ui::TDialogService& Dialogs, QWidget* Parent = nullptr);
  ~TDiagramView() override;

  // A child of the view, hidden, until the main window places it (addToolBar).
  QToolBar* ToolBar() const { return FToolBar; }
  kv::ui::diagram::TDiagramControl* Diagram() const { return FDiagram; }         // atDiagram1
  kv::ui::diagram::TDiagramToolBar* BlockToolBar() const { return FBlockBar; }  // TabControl1
  kv::ui::diagram::TDiagramActions* Actions() const { return FActions; }        // ActionList1
  QStatusBar* StatusBar() const { return FStatusBar; }                          // StatusBar1

  // Actread: shows node NodeID's diagram (an empty one when it has none,
  // after an error message when it cannot be read). A node without a
  // NodeData row leaves the diagram shown, belonging to no node (a save
  // stores nothing). Asks first when the diagram shown has unsaved changes
  // (ConfirmLeave); false when the user stays, or the node has no row.
  bool ActreadExecute(int64_t NodeID);
  // ActSave: stores the diagram in the row it was read from; false when none.
  bool ActSaveExecute();
  // Act_mode: "Mode is " and the tool bar's category.
  void Act_modeExecute();
  // The diagram shown has changes not saved.
  bool Modified() const;
  // Before leaving a changed diagram: asks whether to store it. Yes stores,
  // No drops the changes, Cancel stays (false).
  bool ConfirmLeave();
  // The diagram tool bar's commands.
  void ClearDiagram();
  void PrintPreview();
  void Print();
  bool SaveAsPdf();
  std::optional<int64_t> LoadedNode() const { return FBlob.NodeID(); }

  QAction* ActSave;
  QAction* Actread;  // reads the node last read again
  QAction* Act_mode;
  QAction* ActClear;
  QAction* ActPreview;
  QAction* ActPrint;
  QAction* ActSavePdf;

 signals:
  // The diagram was clicked: the main window shows the diagram tool bar.
  void Entered();
  // A text for panel Panel of the main window's status bar ("" clears it).
  void StatusText(int Panel, const QString& Text);

 private:
  void BuildToolBar();
  void ShowError(const QString& Text);

  kv::ui::TDialogService& FDialogs;
  TNodeBlob FBlob;
  kv::ui::diagram::TDiagramControl* FDiagram;
  kv::ui::diagram::TDiagramToolBar* FBlockBar;
  kv::ui::diagram::TDiagramActions* FActions;
  QStatusBar* FStatusBar;
  QLabel* FCategoryPanel;
  QToolBar* FToolBar;
};

}  // namespace kv::organizer::views
