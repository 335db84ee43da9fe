/*
 * Shows one node's sheet in a grid and runs the commands that change, store, export and print it.
 * GridLoad takes the sheet from FStore into FGrid; edits and commands change it there, and
 * StoreGrid hands the whole grid back to FStore. Tool bar clicks, the Clear action and finished
 * edits run through Guarded, which turns an exception into a message box. GridLoad has to come
 * before a save can reach a row, and saving does nothing while the view is hidden.
 */
#include "organizer/views/sheet/SheetView.h"

#include <QAction>
#include <QToolBar>
#include <QVBoxLayout>

#include "organizer/data/DataForm.h"
#include "platform/ui/sheetgrid/codec/SheetError.h"
#include "platform/ui/sheetgrid/codec/SheetGridFormat.h"
#include "platform/ui/sheetgrid/grid/GridHTMLSettingsDialog.h"
#include "platform/ui/sheetgrid/grid/GridSearchDialog.h"
#include "platform/ui/sheetgrid/grid/SheetGrid.h"
#include "platform/ui/sheetgrid/print/GridPreviewDialog.h"
#include "platform/ui/sheetgrid/print/GridPrintSettingsDialog.h"
#include "platform/ui/sheetgrid/print/GridPrinter.h"

namespace kv::organizer::views {

using kv::ui::TDialogService;
using kv::ui::TMsgDlgType;
using kv::ui::TModalResult;
using kv::ui::grid::ESheetError;
using kv::ui::grid::TSheetData;

TSheetView::TSheetView(TDataForm& Data, TDialogService& Dialogs, QWidget* Parent)
    : TSheetView(Data.TblNodeData, Dialogs, Parent) {}

TSheetView::TSheetView(kv::engine::sql::TZYRDataSet& NodeData, TDialogService& Dialogs, QWidget* Parent)
    : QWidget(Parent), FDialogs(Dialogs), FStore(NodeData) {
  setObjectName("FrmSpreadsheet");
  FGrid = new kv::ui::grid::TSheetGrid(this);
  FGrid->setObjectName("StringGrid1");
  FGrid->SetSheet(TSheetData(150, 500));
  FGrid->SetFixedCols(1);
  FGrid->SetFixedRows(1);
  FGrid->SetColWidths(0, 25);
  auto* Layout = new QVBoxLayout(this);
  Layout->setContentsMargins(0, 0, 0, 0);
  Layout->addWidget(FGrid);
  BuildToolBar();
  // Every finished edit stores the whole sheet.
  // (The edit is finished: the grid's editor is left alone.)
  connect(FGrid, &kv::ui::grid::TSheetGrid::EditingDone, this, [this] { Guarded([this] { StoreGrid(); }); });
  connect(FGrid, &kv::ui::grid::TSheetGrid::Entered, this, &TSheetView::Entered);
}

TSheetView::~TSheetView() = default;

void TSheetView::BuildToolBar() {
  FToolBar = new QToolBar(tr("Sheet"), this);
  FToolBar->setObjectName("SheetToolBar");
  FToolBar->hide();  // until the main window places and shows it
  // Slot is captured by value because Add returns long before the action is triggered. The
  // connection's context is this, so it ends with the view.
  auto Add = [this](const QString& Text, const char* Name, auto Slot) {
    QAction* A = FToolBar->addAction(Text);
    A->setObjectName(Name);
    connect(A, &QAction::triggered, this, [this, Slot] { Guarded(Slot); });
    return A;
  };
  ActNewSheet = Add(tr("New sheet"), "ActNewSheet", [this] { NewSheet(); });
  ActLoadExcel = Add(tr("Load Excel file"), "ActLoadExcel", [this] { LoadExcelFile(); });
  ActSaveHtml = Add(tr("Save as HTML"), "ActSaveHtml", [this] { SaveAsHtml(); });
  FToolBar->addSeparator();
  ActFind = Add(tr("Find"), "ActFind", [this] { Find(); });
  ActReplace = Add(tr("Replace"), "ActReplace", [this] { Replace(); });
  FToolBar->addSeparator();
  ActSave = Add(tr("Save"), "ActSave", [this] { GridSave(); });
  ActPreview = Add(tr("Preview"), "ActPreview", [this] { Preview(); });
  ActPrint = Add(tr("Print sheet"), "ActPrint", [this] { PrintSettings(); });
  // The Sheet menu's "Clear"; the main window puts it in its menu.
  ActClear = new QAction(tr("Clear"), this);
  ActClear->setObjectName("ActClearSheet");
  connect(ActClear, &QAction::triggered, this, [this] { Guarded([this] { Clear(); }); });
}

template <class F>
void TSheetView::Guarded(F&& Command) {
  // Qt does not support an exception leaving a slot, so it has to stop here. ESheetError is caught
  // on its own because its text comes from Message(). Code that calls the public methods directly,
  // such as GridLoad, gets the exception itself.
  try {
    Command();
  } catch (const ESheetError& E) {
    ShowError(E.Message());
  } catch (const std::exception& E) {
    ShowError(QString::fromStdString(E.what()));
  }
}

void TSheetView::ShowError(const QString& Text) { FDialogs.MessageDlg(Text, TMsgDlgType::mtError, kv::ui::mbOK); }

bool TSheetView::GridLoad(int64_t NodeID) {
  FGrid->Clear();
  TSheetData Sheet;
  // Load fills a local sheet, so an exception leaves here with the grid cleared and no half-read
  // sheet in it.
  const auto Found = FStore.Load(NodeID, Sheet);
  if (Found == TSheetStore::TFound::Value) FGrid->SetSheet(std::move(Sheet));
  return Found != TSheetStore::TFound::NoRow;
}

bool TSheetView::GridSave() {
  if (!isVisible()) return false;
  FGrid->CommitEditor();  // the text being typed belongs to the sheet
  FGrid->ReopenEditor();
  return StoreGrid();
}

// The visibility test comes first, so a hidden view never reaches Save. EditingDone calls this
// directly, since GridSave would commit and reopen the editor whose edit has just finished.
bool TSheetView::StoreGrid() { return isVisible() && FStore.Save(FGrid->Sheet()); }

void TSheetView::NewSheet() {
  FGrid->SetSheet(TSheetData(kv::ui::grid::kNewSheetColCount, kv::ui::grid::kNewSheetRowCount));
  FGrid->SetColWidths(0, 25);
  GridSave();
}

bool TSheetView::LoadExcelFile() {
  QString Name;
  const kv::ui::TFileDialogOptions Options{
      tr("Load Excel file"), tr("Workbooks|*.xls;*.xlsx|Text files|*.csv;*.txt;*.tsv;*.tab|All files|*"), {}, {}};
  if (!FDialogs.OpenFileDialog(Options, Name)) return false;
  // If the import raises, GridSave is skipped and the stored row keeps its earlier sheet. The
  // result true means a file was imported, whether or not it was stored.
  FGrid->ImportFile(Name);  // one fixed row and one fixed column
  GridSave();
  return true;
}

bool TSheetView::SaveAsHtml() {
  // The HTML settings matter only to this command, so they are asked here.
  kv::ui::grid::TGridHTMLSettingsDialog Settings(FGrid->HTMLSettings(), this);
  if (FDialogs.ShowModal(Settings) != TModalResult::mrOk) return false;
  QString Name;
  const kv::ui::TFileDialogOptions Options{tr("Save as HTML"), tr("HTML files|*.html;*.htm"), "html", {}};
  if (!FDialogs.SaveFileDialog(Options, Name)) return false;
  return FGrid->SaveToHTML(Name, FDialogs);
}

void TSheetView::Find() {
  // The dialog lives on the stack with the view as parent: it is destroyed when this method
  // returns, which takes it off the view's child list before Qt could delete it there.
  kv::ui::grid::TGridFindDialog Dlg(FGrid, FDialogs, this);
  FDialogs.ShowModal(Dlg);
}

void TSheetView::Replace() {
  kv::ui::grid::TGridReplaceDialog Dlg(FGrid, FDialogs, this);
  FDialogs.ShowModal(Dlg);
}

void TSheetView::SetPrintSettingsFile(const QString& Path) {
  FPrintSettingsFile = Path;
  // An empty path keeps the settings now in memory.
  if (!Path.isEmpty()) FPrintSettings = kv::ui::grid::LoadPrintSettings(Path);
}

void TSheetView::Preview() {
  // The text being typed is committed first so that the preview shows it; unlike GridSave, the
  // editor is not reopened.
  FGrid->CommitEditor();
  kv::ui::grid::TGridPrinter Printer(FGrid->Sheet(), FGrid->FixedCols(), FGrid->FixedRows(), FPrintSettings);
  Printer.SetSelection(FGrid->SelectionRect());
  kv::ui::grid::TGridPreviewDialog Dlg(Printer, this);
  FDialogs.ShowModal(Dlg);
}

void TSheetView::PrintSettings() {
  kv::ui::grid::TGridPrintSettingsDialog Dlg(FPrintSettings, this);
  Dlg.SetSettingsFile(FPrintSettingsFile);
  // Preview reads FPrintSettings and takes no argument, so the trial settings are swapped in for
  // one preview and the kept ones put back afterwards.
  Dlg.OnPreview = [this](const kv::ui::grid::TGridPrintSettings& Trial) {
    const kv::ui::grid::TGridPrintSettings Kept = FPrintSettings;
    FPrintSettings = Trial;
    Preview();
    FPrintSettings = Kept;
  };
  FDialogs.ShowModal(Dlg);
}

bool TSheetView::Clear() {
  if (!FStore.NodeID()) return false;
  if (FDialogs.MessageDlg(tr("Are you sure you want to clear this sheet?"), TMsgDlgType::mtConfirmation,
                          kv::ui::mbYes | kv::ui::mbNo) != TModalResult::mrYes)
    return false;
  // The null is written before the grid is emptied, so if SaveNull raises, the sheet is still on
  // screen.
  FStore.SaveNull();
  FGrid->Clear();
  GridSave();
  return true;
}

}  // namespace kv::organizer::views
