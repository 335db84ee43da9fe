// The main window as the program makes it, over a data module of its own
// engine, a scripted dialog service and a settings file in a fresh folder.
#pragma once

#include <QAbstractButton>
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
