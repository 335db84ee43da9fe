// Starting a file with the desktop's default application for its type,
// through GIO (the desktop's own MIME associations and .desktop files).
#pragma once

#include <sys/types.h>

#include <QString>

namespace kv::organizer {

struct TLaunch {
  bool Started = false;
  pid_t Pid = 0;  // the started program, not reaped; 0 when started over D-Bus
  QString Error;  // why it did not start
};

// Starts the default application for the file's type with FileName as its argument.
TLaunch LaunchDefaultApplication(const QString& FileName);

}  // namespace kv::organizer
