#include "organizer/app/Startup.h"

#include <QPainter>
#include <QSplashScreen>
#include <QTimer>
#include <memory>

#include "organizer/app/Application.h"
#include "organizer/app/Locations.h"
#include "organizer/app/Collection.h"
#include "organizer/app/FrmMain.h"
#include "organizer/app/RuntimeFolder.h"
#include "organizer/app/SingleInstance.h"
#include "organizer/app/StartupSettings.h"
#include "organizer/app/TerminationSignals.h"
#include "organizer/app/UnattendedCrash.h"
#include "organizer/app/UnattendedDialogs.h"
#include "engine/sql/services/ZYREngine.h"
#include "engine/sql/services/ZYRLocalSQLServices.h"
#include "organizer/data/DataForm.h"
#include "organizer/tips/TipsCommand.h"
#include "platform/ui/QtDialogService.h"

namespace kv::organizer {

using kv::ui::mbOK;

namespace {

// The splash: the program's name on a plain card.
QPixmap SplashPicture() {
  QPixmap Card(QSize(360, 160) * qApp->devicePixelRatio());
  Card.setDevicePixelRatio(qApp->devicePixelRatio());
  Card.fill(QColor(0x2b, 0x5c, 0xb8));
  QPainter P(&Card);
  QFont F = P.font();
  F.setPointSize(28);
  F.setBold(true);
  P.setFont(F);
  P.setPen(Qt::white);
  P.drawText(QRect(0, 0, 360, 160), Qt::AlignCenter, QStringLiteral("Wrenlow"));
  return Card;
}

}  // namespace
using kv::ui::TMsgDlgType;

int RunKelvorin(int& Argc, char** Argv) {
  TApplication App(Argc, Argv);
  const TLocations Where = TLocations::FromEnvironment(QCoreApplication::applicationDirPath());
  std::unique_ptr<TUnattendedDialogs> Unattended;
  kv::ui::TQtDialogService Shown;
  kv::ui::TDialogService* Dialogs = &Shown;
  if (!Where.TestHome().isEmpty()) {
    Unattended = std::make_unique<TUnattendedDialogs>(Where.TestHome());
    Dialogs = Unattended.get();
  }
  App.SetDialogs(Dialogs);
  auto Log = [&](const QString& Line) {
    if (Unattended) Unattended->Log(Line);
  };

  try {
    // A second start reads and writes no setting: it asks the first to come
    // to the front and ends.
    TSingleInstance Instance(Where.UserRuntimeFolder());
    if (!Instance.Claim()) {
      Dialogs->MessageDlg(kAlreadyRunningMessage, TMsgDlgType::mtInformation, mbOK);
      Log(Instance.RaiseRunning() ? QStringLiteral("asked the running instance to come to the front")
                                  : QStringLiteral("the running instance did not answer"));
      return 0;
    }
    TTerminationSignals Signals;
    // The one instance: private folders there are of runs that died.
    TRuntimeFolder::RemoveLeftovers(Where.UserRuntimeFolder());
    TRuntimeFolder Private(Where.UserRuntimeFolder());
    // The splash shows while the windows are made and goes with the first
    // sight of the main window; it never waits on its own.
    QSplashScreen Splash(SplashPicture());
    Splash.show();
    Splash.repaint();
    Where.MakeSettingsFolder();
    const kv::ui::settings::TSettingsFile Settings(Where.SettingsFileName());
    // The engine, with its default session, comes before any window; the
    // data module before the main window, which needs it.
    kv::engine::sql::TZYREngine Engine(std::make_unique<kv::engine::sql::TZYRLocalSQLServices>());
    TDataForm DataForm(Engine);
    auto Owned = std::make_unique<TFrmMain>(DataForm, *Dialogs, Settings, Where.ProgramFolder());
    TFrmMain& Window = *Owned;
    Window.SetRuntimeFolder(&Private);
    DataForm.SetProgressWindow(Window.ProgressWindow());
    Shown.SetParent(&Window);
    QObject::connect(&Instance, &TSingleInstance::RaiseRequested, &Window, [&] {
      Window.BringToFront();
      Log(QStringLiteral("raised"));
    });
    QObject::connect(&Window, &TFrmMain::CollectionOpened, &Window,
                     [&] { Log(QStringLiteral("opened ") + Window.Collection().DatabaseFile()); });
    QObject::connect(&Window, &TFrmMain::CollectionClosed, &Window, [&] { Log(QStringLiteral("closed")); });

    try {
      Window.ReadSettingsAndOpen();
    } catch (...) {
      App.HandleException(std::current_exception());
    }
    if (Signals.Requested()) return 0;
    Window.show();
    Splash.finish(&Window);
    QTimer::singleShot(0, &Window, [&] { Window.findChild<tips::TTipsCommand*>()->ShowAtStart(); });
    Log(QStringLiteral("started"));
    const int Code = App.exec();
    // The window goes now, closing the collection; a test run may be ended
    // at any file change of it.
    TUnattendedCrash Crash;
    if (Unattended) Crash.Arm();
    Owned.reset();
    if (Crash.Enabled() && Unattended) Log(QStringLiteral("file changes ") + QString::number(Crash.Disarm()));
    Log(QStringLiteral("ended"));
    return Code;
  } catch (...) {
    App.HandleException(std::current_exception());
    return 1;
  }
}

}  // namespace kv::organizer
