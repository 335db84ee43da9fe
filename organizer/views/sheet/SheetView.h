// TSheetView: the sheet of the selected node (a string grid, StringGrid1)
// with its dialogs, its tool bar and the sheet storage the main window runs.
//
// The main window:
//  - constructs it with the data module and the dialog service;
//  - places ToolBar() in its tool bar panel and shows it on Entered();
//  - calls GridLoad(NodeID) when a sheet node (or the sheet tab) is shown,
//    GridSave() from its save button, and Clear() from the Sheet menu;
//  - calls SetPrintSettingsFile() with the program's settings file.
// The sheet lives in the field Sheet of the node's NodeData row in the
// grid's text format; it passes through memory only. Every finished cell
// edit stores the whole sheet at once. Errors of a command are shown through
// the dialog service.
#pragma once

#include <QWidget>
#include <cstdint>
#include <optional>

#include "organizer/views/sheet/SheetStore.h"
#include "platform/ui/DialogService.h"
#include "platform/ui/sheetgrid/print/GridPrintSettings.h"

class QAction;
class QToolBar;

namespace kv::organizer {
class TDataForm;
}

namespace kv::ui::grid {
class TSheetGrid;
}

namespace kv::organizer::views {

class TSheetView : public QWidget {
  Q_OBJECT
 public:
  TSheetView(TDataForm& Data, kv::ui::TDialogService& Dialogs, QWidget* Parent = nullptr);
  // The same over any NodeData data set (tests, tools).
  TSheetView(kv::engine::sql::TZYRDataSet& NodeData, kv::ui::TDialogService& Dialogs, QWidget* Parent = nullptr);
  ~TSheetView() override;

  // A child of the view, hidden, until the main window places it (addToolBar).
  QToolBar* ToolBar() const { return FToolBar; }
  kv::ui::grid::TSheetGrid* Grid() const { return FGrid; }  // StringGrid1

  // ---- sheet storage ----
  // Clears the grid and loads the sheet of node NodeID (its NodeData row
  // becomes current and is remembered for GridSave). False when the node has
  // no row; a node without a sheet leaves the grid cleared. A damaged
  // stored sheet raises ESheetError and leaves the grid cleared.
  bool GridLoad(int64_t NodeID);
  // Stores the whole grid in the row GridLoad loaded, while the view is
  // shown; false when hidden or nothing was loaded. Raises what the post raises.
  bool GridSave();
  // The node whose sheet is shown.
  std::optional<int64_t> LoadedNode() const { return FStore.NodeID(); }

  // ---- commands (tool bar and Sheet menu) ----
  // "New sheet": an empty 50 by 500 grid, stored at once.
  void NewSheet();
  // "Load Excel file": a workbook or text file chosen in the open dialog,
  // with one fixed row and one fixed column, stored at once.
  bool LoadExcelFile();
  // "Save as HTML": the HTML settings, then the file to write.
  bool SaveAsHtml();
  void Find();
  void Replace();
  // "Preview" and "Print sheet" (the print settings, with their preview).
  void Preview();
  void PrintSettings();
  // Sheet menu "Clear": asks first; the stored sheet becomes null, the grid
  // is cleared and, while the view is shown, the empty grid is stored.
  bool Clear();

  // Where the print settings are kept (the program's settings file).
  void SetPrintSettingsFile(const QString& Path);
  kv::ui::grid::TGridPrintSettings& PrintSettingsValues() { return FPrintSettings; }

  QAction* ActNewSheet;
  QAction* ActLoadExcel;
  QAction* ActSaveHtml;
  QAction* ActFind;
  QAction* ActReplace;
  QAction* ActSave;
  QAction* ActPreview;
  QAction* ActPrint;
  QAction* ActClear;

 signals:
  // The grid got the focus: the main window shows the sheet tool bar.
  void Entered();

 private:
  void BuildToolBar();
  // GridSave without touching the grid's editor.
  bool StoreGrid();
  // Runs a command, showing an error it raises.
  template <class F>
  void Guarded(F&& Command);
  void ShowError(const QString& Text);

  kv::ui::TDialogService& FDialogs;
  TSheetStore FStore;
  kv::ui::grid::TSheetGrid* FGrid;
  QToolBar* FToolBar;
  kv::ui::grid::TGridPrintSettings FPrintSettings;
  QString FPrintSettingsFile;  // empty: kept in memory
};

}  // namespace kv::organizer::views
