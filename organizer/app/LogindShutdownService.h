// TLogindShutdownService: the shut-down service over systemd-logind's D-Bus
// interface (org.freedesktop.login1.Manager on the system bus), which asks
// the user through polkit when the machine's policy wants that.
#pragma once

#include <QDBusConnection>

#include "organizer/app/ShutdownService.h"

namespace kv::organizer {

class TLogindShutdownService : public TShutdownService {
 public:
  explicit TLogindShutdownService(const QDBusConnection& Bus = QDBusConnection::systemBus()) : FBus(Bus) {}

  bool CanPowerOff() override;
  bool PowerOff(QString& Error) override;

 private:
  QDBusConnection FBus;  // the system bus; tests give a private one
};

}  // namespace kv::organizer
