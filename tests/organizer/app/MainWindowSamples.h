// The main window as the program makes it, over a data module of its own
// engine, a scripted dialog service and a settings file in a fresh folder.
#pragma once

#include <QAbstractButton>
#include <QComboBox>
#include <QFile>
#include <QPlainTextEdit>
#include <QTest>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QMenu>
#include <memory>

#include "engine/sql/services/ZYREngine.h"
#include "engine/sql/services/ZYRLocalSQLServices.h"
#include "organizer/app/Collection.h"
#include "organizer/app/FrmMain.h"
#include "organizer/data/DataForm.h"
#include "organizer/tree/NodeTreeController.h"
#include "organizer/windows/EditNode.h"
#include "organizer/windows/PasswordForm.h"
#include "platform/ui/ScriptedDialogService.h"
#include "platform/ui/settings/SettingsFile.h"
#include "platform/ui/tree/widget/NodeTree.h"
#include "tests/platform/ui/QtTestApp.h"
#include "tests/support/TempDir.h"

namespace kv::organizer::testing {

struct TMainWindow {
  bool App = (kv::testing::TestApp(), true);  // before any widget
  kv::test::TempDir Dir;
  std::unique_ptr<engine::sql::TZYREngine> Engine =
      std::make_unique<engine::sql::TZYREngine>(std::make_unique<engine::sql::TZYRLocalSQLServices>());
  std::unique_ptr<TDataForm> Data = std::make_unique<TDataForm>(*Engine);
  ui::TScriptedDialogService Dialogs;
  ui::settings::TSettingsFile Settings{Path("Plumbex.ini")};
  std::unique_ptr<TFrmMain> Window = std::make_unique<TFrmMain>(*Data, Dialogs, Settings, Folder());

  QString Folder() const { return QString::fromStdString(Dir.Path().string()); }
  QString Path(const QString& Name) const { return QDir(Folder()).filePath(Name); }
  TCollection& Collection() const { return Window->Collection(); }
  ui::tree::TNodeTree& Tree() const { return *Window->Tree(); }

  // Queues the password window's answer: Password typed, then OK.
  void AnswerPassword(const QString& Password) {
    Dialogs.AnswerWindow([Password](QDialog& W) {
      auto& P = static_cast<TfrmPassword&>(W);
      P.Edit1->setText(Password);
      P.BitBtn1->click();
    });
  }
  // A click on Item in the tree, as the mouse gives it.
  void Click(QTreeWidgetItem* Item) {
    if (Item->parent()) Item->parent()->setExpanded(true);
    Tree().scrollToItem(Item);
    const QRect r = Tree().visualItemRect(Item);
    QTest::mouseClick(Tree().viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(r.left() + 8, r.center().y()));
  }
  // The last item under Parent (top level when null): the one just added.
  QTreeWidgetItem* Newest(QTreeWidgetItem* Parent) {
    const int n = Parent ? Parent->childCount() : Tree().topLevelItemCount();
    if (n == 0) return nullptr;
    return Parent ? Parent->child(n - 1) : Tree().topLevelItem(n - 1);
  }
  // Adds a node through the tree (under Parent, a root when null) and types,
  // names and notes it in the properties window (Ctrl+P).
  QTreeWidgetItem* AddNode(QTreeWidgetItem* Parent, const QString& Type, const QString& Caption,
                           const QString& Notes = {}) {
    if (Parent) Tree().setCurrentItem(Parent);
    (Parent ? Window->NodeNewChild : Window->NodeNewRoot)->trigger();
    QTreeWidgetItem* item = Newest(Parent);
    if (!item) return nullptr;
    Click(item);
    Dialogs.AnswerWindow([Type, Caption, Notes](QDialog& W) {
      auto& w = dynamic_cast<TFrmEditNode&>(W);
      QTest::keyClick(w.cbNodeType, Qt::Key_Home);
      for (int i = 0; i < w.cbNodeType->count() && w.cbNodeType->currentText() != Type; ++i)
        QTest::keyClick(w.cbNodeType, Qt::Key_Down);
      w.edCaption->clear();
      QTest::keyClicks(w.edCaption, Caption);
      QTest::keyClicks(w.meNotes, Notes);
      QTest::keyClick(w.bnOk, Qt::Key_Space);
    });
    QTest::keyClick(&Tree(), Qt::Key_P, Qt::ControlModifier);
    return item;
  }
  // A file of Bytes in the test's folder.
  QString MakeFile(const QString& Name, const QByteArray& Bytes) {
    QFile f(Path(Name));
    f.open(QIODevice::WriteOnly);
    f.write(Bytes);
    return f.fileName();
  }
  // The texts of the message boxes shown so far.
  QStringList Messages() const {
    QStringList Out;
    for (const ui::TDialogRecord& R : Dialogs.Shown())
      if (R.Kind == ui::TDialogKind::dkMessage) Out << R.Text;
    return Out;
  }
  // The window goes before the data module and the engine.
  ~TMainWindow() {
    Window.reset();
    Data.reset();
  }
};

}  // namespace kv::organizer::testing
