#include "organizer/app/Startup.h"

#include <memory>

#include "organizer/app/Application.h"
#include "organizer/app/Locations.h"
#include "organizer/app/MainWindowPlaceholder.h"
#include "organizer/app/RuntimeFolder.h"
#include "organizer/app/SingleInstance.h"
#include "organizer/app/StartupSettings.h"
#include "organizer/app/TerminationSignals.h"
#include "organizer/app/UnattendedDialogs.h"
#include "platform/ui/QtDialogService.h"

namespace kv::organizer {

using kv::ui::mbOK;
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
    TMainWindowPlaceholder Window;
    Shown.SetParent(&Window);
    QObject::connect(&Instance, &TSingleInstance::RaiseRequested, &Window, [&] {
      Window.BringToFront();
      Log(QStringLiteral("raised"));
    });

    Where.MakeSettingsFolder();
    const kv::ui::settings::TSettingsFile Settings(Where.SettingsFileName());
    try {
      const TStartupSettings Read =
          ReadStartupSettings(Settings, [&](const QString& Location) { Window.ShowCollection(Location); });
      if (Read.DatabaseLocation.isEmpty())
        Dialogs->MessageDlg(kNoDatabaseMessage, TMsgDlgType::mtInformation, mbOK);
    } catch (...) {
      App.HandleException(std::current_exception());
    }
    if (Signals.Requested()) return 0;
    Window.show();
    Log(QStringLiteral("started"));
    return App.exec();
  } catch (...) {
    App.HandleException(std::current_exception());
    return 1;
  }
}

}  // namespace kv::organizer
