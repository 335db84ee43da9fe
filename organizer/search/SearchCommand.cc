#include "organizer/search/SearchCommand.h"

#include <QAbstractItemView>
#include <QAction>
#include <QTabBar>

#include "organizer/app/Collection.h"
#include "organizer/app/FrmMain.h"
#include "organizer/data/DataForm.h"
#include "organizer/search/FrmFind.h"
#include "organizer/search/SearchJump.h"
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

void TSearchCommand::ShowFile(int32_t, const QString& FileName) {
  ShowTab(kFilesTab);
  // The first item of the file list whose caption begins with the name.
  for (auto* list : FMain.View(TViewKind::Files)->findChildren<QAbstractItemView*>()) {
    if (!list->model() || list->model()->rowCount() == 0) continue;
    const QModelIndexList found = list->model()->match(list->model()->index(0, 0), Qt::DisplayRole, FileName, 1,
                                                       Qt::MatchStartsWith | Qt::MatchWrap);
    if (found.isEmpty()) continue;
    list->setCurrentIndex(found.first());
    list->setFocus();
    return;
  }
}

void TSearchCommand::ShowPicture(int32_t) { ShowTab(kPicturesTab); }

void TSearchCommand::ShowDocument() { ShowTab(kDocumentTab); }

void TSearchCommand::FocusTree() {
  FMain.activateWindow();
  FMain.Tree()->setFocus();
}

}  // namespace kv::organizer::search
