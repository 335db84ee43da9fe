// TSearchCommand: the find window in the main window: made with it, shown
// without blocking by the Search menu entry, the "Search database" tool
// button and Ctrl+Alt+F, and led by the main window's tree and views when
// the user goes to a hit.
#pragma once

#include <QObject>

#include "organizer/search/SearchHost.h"

namespace kv::organizer {
class TFrmMain;
}

namespace kv::organizer::search {

class TfrmFind;

class TSearchCommand : public QObject, public ISearchHost {
  Q_OBJECT

 public:
  // Lives as the main window's child.
  explicit TSearchCommand(TFrmMain& Main);

  TfrmFind& Find() const { return *FFind; }

  ui::tree::TNodeTree* SearchTree() override;
  void SelectNode(QTreeWidgetItem* Item) override;
  void ShowFile(int32_t FileID, const QString& FileName) override;
  void ShowPicture(int32_t PictureID) override;
  void ShowDocument() override;
  void FocusTree() override;

 private:
  void ShowTab(int Index);

  TFrmMain& FMain;
  TfrmFind* FFind;  // a child of the main window
};

}  // namespace kv::organizer::search
