// TShutdownService: turning the computer off after a backup, behind an
// interface so that the commands that use it are tested with a double.
#pragma once

#include <QString>

namespace kv::organizer {

class TShutdownService {
 public:
  virtual ~TShutdownService() = default;
  // Whether this user may turn the computer off (perhaps after proving who
  // they are to the system).
  virtual bool CanPowerOff() = 0;
  // Asks the system to turn the computer off; the system may ask the user
  // to authenticate first. False, with Error set, when it refuses.
  virtual bool PowerOff(QString& Error) = 0;
};

}  // namespace kv::organizer
