/*
 * Creates the find window as a child of the main window and answers it as its host when the user
 * goes to a hit. The constructor connects three actions to ShowFind and registers itself with
 * SetHost; from then on control comes back through the ISearchHost methods. The Show methods bring
 * up their tab through ShowTab first, and those for files and pictures then move the data module's
 * dataset to the record and focus the view.
 */
#include "organizer/search/SearchCommand.h"

#include <QComboBox>
#include <QListView>
#include <QStandardItemModel>
#include <QTreeView>
#include <QAction>
#include <QTabBar>

#include "organizer/app/Collection.h"
#include "organizer/app/FrmMain.h"
#include "organizer/app/MainViews.h"
#include "organizer/binding/FieldValues.h"
#include "organizer/data/DataForm.h"
#include "organizer/search/FrmFind.h"
#include "organizer/search/SearchJump.h"
#include "organizer/views/files/FilesView.h"
#include "organizer/views/pictures/PicturesView.h"
#include "platform/ui/pictures/widgets/PictureGrid.h"
#include "platform/ui/tree/widget/NodeTree.h"

namespace kv::organizer::search {

TSearchCommand::TSearchCommand(TFrmMain& Main) : QObject(&Main), FMain(Main) {
  FFind = new TfrmFind(Main.DataForm().Engine(), TDataForm::kDatabaseName, Main.Guard(), Main.Dialogs(), &Main);
  FFind->SetHost(this);
  for (QAction* a : {Main.NodeSearch, Main.TbSearch, Main.HkFind})
    connect(a, &QAction::triggered, FFind, &TfrmFind::ShowFind);
}

ui::tree::TNodeTree* TSearchCommand::SearchTree() {
  return FMain.Collection().IsOpen() ? FMain.Tree() : nullptr;
}

void TSearchCommand::SelectNode(QTreeWidgetItem* Item) { FMain.Tree()->setCurrentItem(Item); }

void TSearchCommand::ShowTab(int Index) {
  FMain.TabControl()->setVisible(true);
  FMain.TabControl()->setCurrentIndex(Index);
}

void TSearchCommand::ShowFile(int32_t FileID, const QString& FileName) {
  ShowTab(kFilesTab);
  TFilesView* files = FMain.Views().Files();
  // The tab has been switched by now; without a files view there is nothing further to select.
  if (!files) return;
  // A file with notes opens in its properties window (the notes are what was found).
  engine::sql::TZYRTable& rows = FMain.DataForm().TblFiles;
  // The order of the tests matters: the locate makes the file the current row, and only then does
  // Notes belong to it. A closed table or an unknown FileID skips the properties window but not
  // the selection in the list below.
  if (rows.GetActive() && binding::LocateInt(rows, "FileID", FileID) && !rows.FieldByName("Notes").IsNull())
    files->FileProperties(FileID);
  // The first item of the file list whose caption begins with the name, its
  // whole row selected as a click would.
  const QModelIndexList found = files->Model->match(files->Model->index(0, 0), Qt::DisplayRole, FileName, 1,
                                                    Qt::MatchStartsWith | Qt::MatchWrap);
  // With no caption beginning with FileName, neither the selection nor the focus is moved here.
  if (found.isEmpty()) return;
  files->SelectRow(found.first().row());
  // Entry 0 of the selector stands for the icon view, any other for the report view.
  const bool icons = files->DisplaySelector->currentIndex() == 0;
  (icons ? static_cast<QWidget*>(files->IconView) : files->ReportView)->setFocus();
}

void TSearchCommand::ShowPicture(int32_t PictureID) {
  ShowTab(kPicturesTab);
  // The grid on the picture, focused; first its notes window when it has notes.
  TPicturesView* pictures = FMain.Views().Pictures();
  engine::sql::TZYRQuery& shown = FMain.DataForm().ZYRQuery3;
  // The query is searched only when active; the locate leaves it on the picture's row, which the
  // Notes test reads.
  if (!pictures || !shown.GetActive() || !binding::LocateInt(shown, "PictureID", PictureID)) return;
  if (!shown.FieldByName("Notes").IsNull()) pictures->Note();
  pictures->DBCtrlGrid1->setFocus();
}

void TSearchCommand::ShowDocument() { ShowTab(kDocumentTab); }

void TSearchCommand::FocusTree() {
  FMain.activateWindow();
  FMain.Tree()->setFocus();
}

}  // namespace kv::organizer::search
