// TFrmEditNode: the node properties window. It gives a tree item its
// `NodeData` row (inserted with the column defaults when the item has none),
// and on OK its type and notes, its identifier, type name, image and
// caption, and the node's archive folder. Closing it without OK cancels
// the edit, and removes a row inserted for this opening (the item keeps the
// identifier it had). What the main window does with a typed node (showing
// its view, saving the tree) it does in OnTyped.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>

#include "organizer/binding/DataSource.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;
class QTreeWidgetItem;

namespace kv::archive {
class TParcelon;
}
namespace kv::ui {
class TDialogService;
}
namespace kv::ui::tree {
class TNodeTree;
}

namespace kv::organizer {

class TFrmEditNode : public QDialog {
  Q_OBJECT

 public:
  // NodeData: the source of the node table (DSNodeData); Types: of the type
  // table (DSType).
  TFrmEditNode(binding::TDataSource& NodeData, binding::TDataSource& Types, QWidget* MainWindow = nullptr);

  // The collection's archive, where OK makes the node's folder; nil: none.
  void SetArchive(kv::archive::TParcelon* Archive) { FArchive = Archive; }

  // Shows the window modally for Item of Tree (nothing without an item).
  // True when it closed with OK and the node took its type.
  bool Execute(kv::ui::TDialogService& Dialogs, kv::ui::tree::TNodeTree& Tree, QTreeWidgetItem* Item);

  // After OK: the node's row is posted and the item updated. The main window
  // disables its Sheet and Document menus, shows the view of TypeName
  // ("Root", "Document", "SpreadSheet", "Files", "Pictures") as it does for a
  // selected node, and saves the tree rows. A node typed "SpreadSheet" loads
  // its sheet from the row (a new sheet is empty): the grid shown before
  // belongs to another node and is never saved into this one.
  std::function<void(QTreeWidgetItem* Item, const QString& TypeName)> OnTyped;

  QLineEdit* edCaption;
  QComboBox* cbNodeType;
  QPlainTextEdit* meNotes;
  QPushButton* bnOk;
  QStatusBar* StatusBar1;
  QLabel* lbStatus0;  // "ID: ... Node: ..."
  QLabel* lbStatus1;

 private:
  void bnOkClick();

  binding::TDataSource& FNodeData;
  kv::archive::TParcelon* FArchive = nullptr;
  kv::ui::TDialogService* FDialogs = nullptr;  // of the running Execute
};

}  // namespace kv::organizer
