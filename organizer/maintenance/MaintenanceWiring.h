// TMaintenanceWiring: the maintenance commands behind the main window's
// menu entries, tool button and tree pop-up. Made by the window, a child of
// it, so it lives exactly as long.
#pragma once

#include <QObject>
#include <memory>

namespace kv::organizer {

class TBackupSettings;
class TCollectionMaintenance;
class TFormMaintenanceProgress;
class TFrmMain;
class TLogindShutdownService;
class TMaintenanceCommands;
class TMaintenanceRun;

class TMaintenanceWiring : public QObject {
  Q_OBJECT

 public:
  // Connects the window's maintenance actions; the window owns the result.
  static TMaintenanceWiring* Install(TFrmMain& Window);
  ~TMaintenanceWiring() override;

  TMaintenanceCommands& Commands() { return *FCommands; }

 private:
  explicit TMaintenanceWiring(TFrmMain& Window);
  void Connect();

  TFrmMain& FWindow;
  std::unique_ptr<TBackupSettings> FSettings;
  std::unique_ptr<TCollectionMaintenance> FCollection;
  std::unique_ptr<TFormMaintenanceProgress> FProgress;
  std::unique_ptr<TLogindShutdownService> FShutdown;
  std::unique_ptr<TMaintenanceRun> FRun;
  std::unique_ptr<TMaintenanceCommands> FCommands;
};

}  // namespace kv::organizer
