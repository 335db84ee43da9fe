// TfrmFind: the window "Find": a search text with its history of this run,
// the search button, the hit list and the "Content Search" box. The search
// runs as a long operation (progress in the status bar, Cancel); a
// double-click on a hit selects its node in the main window's tree and
// brings up the matching view. Shown without blocking; it keeps its hits and
// history while hidden.
#pragma once

#include <QDialog>
#include <memory>
#include <string>
#include <vector>

#include "organizer/operations/OperationGuard.h"
#include "organizer/search/CollectionSearch.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace kv::ui {
class TDialogService;
}

namespace kv::organizer::search {

class ISearchHost;

class TfrmFind : public QDialog, public IOperationWindow {
  Q_OBJECT

 public:
  // Searches the tables of database DatabaseName (the data module's).
  TfrmFind(engine::sql::TZYREngine& Engine, std::string DatabaseName, TOperationGuard& Guard,
           ui::TDialogService& Dialogs, QWidget* MainWindow = nullptr);
  ~TfrmFind() override;

  void SetHost(ISearchHost* Host) { FHost = Host; }
  // Shows the window without blocking, the search text focused.
  void ShowFind();

  // The search button: runs the search and fills the hit list.
  void SpeedButton1Click();
  // Double-click in the hit list: goes to the selected hit.
  void ListView1DblClick();

  const std::vector<TSearchHit>& Hits() const { return FHits; }

  // The running search's window and its Cancel.
  QWidget* OperationWindow() override { return this; }
  bool Cancelled() const override { return FCancelled; }

  QComboBox* ComboBox1;
  QToolButton* SpeedButton1;
  QTreeWidget* ListView1;
  QCheckBox* ContentSearch;
  QProgressBar* Progress;
  QPushButton* bnCancel;

 private:
  void FillList();
  void GoTo(const TSearchHit& Hit);

  TCollectionSearch FSearch;
  TOperationGuard& FGuard;
  ui::TDialogService& FDialogs;
  ISearchHost* FHost = nullptr;
  std::vector<TSearchHit> FHits;  // the last search's, in list order
  bool FCancelled = false;
};

}  // namespace kv::organizer::search
