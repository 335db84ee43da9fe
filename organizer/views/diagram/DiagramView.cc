/*
 * Shows one node's diagram in an editing control and carries it between that control and the row
 * in text form. ActreadExecute asks ConfirmLeave, loads through FBlob and empties the undo stack;
 * ActSaveExecute writes back through FBlob and marks the stack clean. That stack's clean state is
 * the view's record of unsaved changes, so code that loads or stores must keep it right. The tool
 * bar mixes the view's own actions with those of the diagram control's action set.
 */
#include "organizer/views/diagram/DiagramView.h"

#include <QAction>
#include <QLabel>
#include <QPrintDialog>
#include <QPrinter>
#include <QStatusBar>
#include <QToolBar>
#include <QUndoStack>
#include <QVBoxLayout>

#include "organizer/data/DataForm.h"
#include "platform/ui/diagram/editor/DiagramActions.h"
#include "platform/ui/diagram/editor/DiagramControl.h"
#include "platform/ui/diagram/editor/DiagramToolBar.h"

namespace kv::organizer::views {

using kv::ui::TMsgDlgType;
using kv::ui::TModalResult;
using namespace kv::ui::diagram;

TDiagramView::TDiagramView(TDataForm& Data, kv::ui::TDialogService& Dialogs, QWidget* Parent)
    : TDiagramView(Data.TblNodeData, Dialogs, Parent) {}

TDiagramView::TDiagramView(kv::engine::sql::TZYRDataSet& NodeData, kv::ui::TDialogService& Dialogs, QWidget* Parent)
    : QWidget(Parent), FDialogs(Dialogs), FBlob(NodeData, "DiagramS") {
  setObjectName("FrmDiagram1");
  FDiagram = new TDiagramControl(this);
  FDiagram->setObjectName("atDiagram1");
  FActions = new TDiagramActions(FDiagram);
  FActions->setObjectName("ActionList1");
  FDiagram->SetPopupMenu(FActions->PopupMenu());
  FBlockBar = new TDiagramToolBar(FDiagram, this);
  FStatusBar = new QStatusBar(this);
  FStatusBar->setObjectName("StatusBar1");
  FStatusBar->setSizeGripEnabled(false);
  FCategoryPanel = new QLabel(tr("None"), FStatusBar);
  FStatusBar->addWidget(FCategoryPanel, 1);
  auto* Layout = new QVBoxLayout(this);
  Layout->setContentsMargins(0, 0, 0, 0);
  Layout->setSpacing(0);
  Layout->addWidget(FBlockBar);
  Layout->addWidget(FDiagram, 1);
  Layout->addWidget(FStatusBar);
  // FActions must exist by now, since BuildToolBar adds its actions to the bar.
  BuildToolBar();
  // TabControl1Change: the status bar shows the category picked.
  connect(FBlockBar, &TDiagramToolBar::CategoryChanged, this,
          [this](const QString& Category) { FCategoryPanel->setText(Category); });
  connect(FDiagram, &TDiagramControl::Clicked, this, &TDiagramView::Entered);
}

TDiagramView::~TDiagramView() = default;

void TDiagramView::BuildToolBar() {
  FToolBar = new QToolBar(tr("Diagram"), this);
  FToolBar->setObjectName("DiagramToolBar");
  FToolBar->hide();  // until the main window places and shows it
  auto Make = [this](const QString& Text, const char* Name, auto Slot) {
    auto* A = new QAction(Text, this);
    A->setObjectName(Name);
    connect(A, &QAction::triggered, this, Slot);
    return A;
  };
  ActSave = Make(tr("Save diagram"), "ActSave", [this] { ActSaveExecute(); });
  // Without a remembered node there is nothing to read again, so the action does nothing.
  Actread = Make(tr("Read diagram"), "Actread", [this] {
    if (const auto Node = FBlob.NodeID()) ActreadExecute(*Node);
  });
  Act_mode = Make(tr("Mode"), "Act_mode", [this] { Act_modeExecute(); });
  ActClear = Make(tr("Clear diagram"), "ActClearDiagram", [this] { ClearDiagram(); });
  ActPreview = Make(tr("Print preview"), "ActPreviewDiagram", [this] { PrintPreview(); });
  ActPrint = Make(tr("Print"), "ActPrintDiagram", [this] { Print(); });
  ActSavePdf = Make(tr("Save as PDF"), "ActSaveDiagramPdf", [this] { SaveAsPdf(); });
  const TDiagramActions& A = *FActions;
  FToolBar->addActions({ActSave, ActClear, ActPreview, ActPrint, ActSavePdf});
  FToolBar->addSeparator();
  FToolBar->addActions({A.ActUndo, A.ActRedo, A.ActCut, A.ActCopy, A.ActPaste, A.ActDelete, A.ActSelectAll});
  FToolBar->addSeparator();
  FToolBar->addActions({A.ActLineColor, A.ActShapeColor, A.ActGradient, A.ActShadow, A.ActFont, A.ActEditText,
                        A.ActBlockPicture, A.ActBringToFront, A.ActSendToBack});
  FToolBar->addSeparator();
  FToolBar->addActions({A.ActGrid, A.ActLeftRuler, A.ActTopRuler, A.ActZoom100});
}

void TDiagramView::ShowError(const QString& Text) { FDialogs.MessageDlg(Text, TMsgDlgType::mtError, kv::ui::mbOK); }

bool TDiagramView::Modified() const { return !FDiagram->UndoStack()->isClean(); }

bool TDiagramView::ConfirmLeave() {
  // Changes that belong to no node have no row to go to, so leaving needs no question.
  if (!Modified() || !FBlob.NodeID()) return true;
  const TModalResult Answer = FDialogs.MessageDlg(tr("The diagram has changed. Save the changes?"),
                                                  TMsgDlgType::mtConfirmation,
                                                  kv::ui::mbYes | kv::ui::mbNo | kv::ui::mbCancel);
  // A failed save answers false, so the user stays with the changes still on screen.
  if (Answer == TModalResult::mrYes) return ActSaveExecute();
  if (Answer == TModalResult::mrNo) {
    FDiagram->UndoStack()->setClean();  // the changes are dropped when the next diagram shows
    return true;
  }
  return false;
}

bool TDiagramView::ActreadExecute(int64_t NodeID) {
  // Asks before Load runs, because Load makes the new node the one a later save goes to.
  if (!ConfirmLeave()) return false;
  QByteArray Text;
  try {
    switch (FBlob.Load(NodeID, Text)) {
      // Returns before the diagram or the undo stack is touched.
      case TNodeBlob::TFound::NoRow: return false;
      case TNodeBlob::TFound::Null: FDiagram->Clear(); break;
      case TNodeBlob::TFound::Value: FDiagram->LoadFromText(Text); break;
    }
  } catch (const EDiagramError& E) {
    FDiagram->Clear();
    ShowError(tr("The diagram of this node cannot be read: %1").arg(QString::fromStdString(E.what())));
  }
  // Undo must not bring back the previous node's blocks; an empty stack is also clean, so
  // Modified() starts out false.
  FDiagram->UndoStack()->clear();
  return true;
}

bool TDiagramView::ActSaveExecute() {
  emit StatusText(2, tr("Saving diagram"));
  bool Saved = false;
  try {
    // An exception from the conversion to text or from the post leaves Saved false and is shown.
    Saved = FBlob.Save(FDiagram->SaveToText());
  } catch (const std::exception& E) {
    ShowError(QString::fromStdString(E.what()));
  }
  // Only a stored diagram counts as clean; after a failure ConfirmLeave still asks.
  if (Saved) FDiagram->UndoStack()->setClean();
  emit StatusText(2, QString());
  return Saved;
}

void TDiagramView::Act_modeExecute() {
  FDialogs.MessageDlg(tr("Mode is ") + FBlockBar->Category(), TMsgDlgType::mtInformation, kv::ui::mbOK);
}

// Replaces the diagram shown with an empty one through the control's Change; the row keeps its
// stored diagram until the next save.
void TDiagramView::ClearDiagram() {
  FDiagram->Change(tr("Clear"), [](TDiagram& D) { D = TDiagram(); });
}

void TDiagramView::PrintPreview() { FDiagram->PrintPreview(); }

void TDiagramView::Print() {
  QPrinter Printer(QPrinter::HighResolution);
  // The dialog writes the user's choices into Printer, so the same object goes on to Print.
  QPrintDialog Dlg(&Printer, this);
  if (FDialogs.ShowModal(Dlg) == TModalResult::mrOk) FDiagram->Print(Printer);
}

// False covers both a cancelled dialog, which shows no message, and a failed export, which does.
bool TDiagramView::SaveAsPdf() {
  QString Name;
  const kv::ui::TFileDialogOptions Options{tr("Save as PDF"), tr("PDF files|*.pdf"), "pdf", {}};
  if (!FDialogs.SaveFileDialog(Options, Name)) return false;
  if (FDiagram->ExportPdf(Name)) return true;
  ShowError(tr("Cannot Create ") + Name);
  return false;
}

}  // namespace kv::organizer::views
