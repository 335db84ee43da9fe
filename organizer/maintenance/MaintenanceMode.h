// The four database operations of a maintenance run, and their names as the
// run's messages show them ("Restore operation aborted.").
#pragma once

#include <QString>

namespace kv::organizer {

enum class TMaintenanceMode { None, Compress, Backup, Restore, Repair };

inline QString MaintenanceModeName(TMaintenanceMode Mode) {
  switch (Mode) {
    case TMaintenanceMode::Compress: return QStringLiteral("Compress");
    case TMaintenanceMode::Backup: return QStringLiteral("Backup");
    case TMaintenanceMode::Restore: return QStringLiteral("Restore");
    case TMaintenanceMode::Repair: return QStringLiteral("Repair");
    case TMaintenanceMode::None: break;
  }
  return {};
}

}  // namespace kv::organizer
