/*
 * Builds the maintenance objects from parts of the main window and ties its actions to them. A
 * triggered action runs a small lambda that, for most operations, first notes the mode's name in
 * the window and then calls FCommands, which works through FRun. One further entry is a hook on
 * the collection, which leads to the same repair command.
 */
#include "organizer/maintenance/MaintenanceWiring.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QTreeWidgetItem>

#include "organizer/app/Collection.h"
#include "organizer/app/FrmMain.h"
#include "organizer/app/LogindShutdownService.h"
#include "organizer/maintenance/BackupSettings.h"
#include "organizer/maintenance/CollectionMaintenance.h"
#include "organizer/maintenance/FormMaintenanceProgress.h"
#include "organizer/maintenance/MaintenanceCommands.h"
#include "organizer/windows/ProgressCancel.h"
#include "platform/ui/tree/widget/NodeTree.h"

namespace kv::organizer {

// The parent is set so that the window deletes the wiring; callers must not delete the returned
// pointer.
TMaintenanceWiring* TMaintenanceWiring::Install(TFrmMain& Window) {
  auto* wiring = new TMaintenanceWiring(Window);
  wiring->setParent(&Window);
  wiring->Connect();
  return wiring;
}

// FRun and FCommands are given the other members by reference, so they are made last, in the body.
// The header declares them last as well, so they are destroyed first. ProgressWindow is
// dereferenced here and must already exist.
TMaintenanceWiring::TMaintenanceWiring(TFrmMain& Window)
    : FWindow(Window),
      FSettings(std::make_unique<TBackupSettings>(Window.Settings())),
      FCollection(std::make_unique<TCollectionMaintenance>(Window.Collection(), Window.DataForm())),
      FProgress(std::make_unique<TFormMaintenanceProgress>(*Window.ProgressWindow())),
      FShutdown(std::make_unique<TLogindShutdownService>()) {
  // The restore program sits beside the organizer.
  const QString restore = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Varnoth"));
  FRun = std::make_unique<TMaintenanceRun>(*FCollection, *FSettings, Window.Dialogs(), *FProgress,
                                           restore.toStdString());
  FCommands = std::make_unique<TMaintenanceCommands>(*FRun, *FCollection, *FSettings, Window.Dialogs(), *FProgress,
                                                     FShutdown.get());
}

// Defined here because the header only forward-declares the held types, and unique_ptr needs them
// complete to delete them.
TMaintenanceWiring::~TMaintenanceWiring() = default;

void TMaintenanceWiring::Connect() {
  TFrmMain& w = FWindow;
  // The slots copy this lambda, since the local one is gone once Connect returns.
  auto mode = [this](const char* Name) { FWindow.MaintenanceMode = QLatin1String(Name); };
  connect(w.FileCompress, &QAction::triggered, this, [this, mode] {
    mode("Compress");
    FCommands->CompressDatabase();
  });
  // The pop-up's entry compacts, whatever ran last.
  connect(w.PopCompress, &QAction::triggered, this, [this] { FCommands->CompressDatabase(); });
  connect(w.TbCompress, &QAction::triggered, this, [this, mode] {
    mode("Compress");
    FCommands->CompressFile();
  });
  connect(w.FileStartBackup, &QAction::triggered, this, [this, mode] {
    mode("Backup");
    // The shutdown option is read when the backup is started, not when the action is connected.
    FCommands->StartBackup(FWindow.FileShutDown->isChecked());
  });
  connect(w.FileRestore, &QAction::triggered, this, [this, mode] {
    mode("Restore");
    FCommands->Restore();
  });
  connect(w.OptRepairDatabase, &QAction::triggered, this, [this, mode] {
    mode("Repair");
    FCommands->RepairDatabase();
  });
  // A database that no longer opens is repaired where it lies.
  w.Collection().Hooks.RepairDatabase = [this, mode](const QString& Database) {
    mode("Repair");
    // The file has to be named before RepairDatabase is called, as the collection is not open to
    // supply it. The result goes back to whoever called the hook.
    FCollection->ForClosedCollection(Database.toStdString());
    return FCommands->RepairDatabase();
  };
  connect(w.OptBackupDirectory, &QAction::triggered, this, [this] { FCommands->SetBackupDirectory(); });
  connect(w.OptCompressionLevel, &QAction::triggered, this, [this] {
    // Without a level window the action does nothing.
    if (FWindow.CompLevelWindow()) FCommands->CompressionLevel(*FWindow.CompLevelWindow());
  });
  connect(w.OptIntegrity, &QAction::triggered, this, [this] {
    // The callback receives the node's ID and adds a matching "Lost Files" row to the tree, so the
    // node shows at once.
    FCommands->ParcelonIntegrity([this](int32_t NodeID) {
      ui::tree::TNodeTree& tree = *FWindow.Tree();
      QTreeWidgetItem* item = tree.AddItem(nullptr, QString::fromLatin1("Lost Files"));
      ui::tree::TNodeTree::SetIdentifier(item, QString::number(NodeID));
      ui::tree::TNodeTree::SetTypeName(item, QStringLiteral("Files"));
      tree.SetImageIndex(item, ui::tree::TNodeTree::kImageFiles);
    });
  });
}

}  // namespace kv::organizer
