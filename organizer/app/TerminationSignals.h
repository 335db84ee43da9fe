// TTerminationSignals: SIGTERM, SIGINT and SIGHUP (a logout, a kill, Ctrl+C
// in a terminal) end the message loop the ordinary way, so that what the
// program removes at its end (its private folder, the instance lock) goes.
// The handler only writes a byte to a pipe; the loop reads it.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <memory>

namespace kv::organizer {

class TTerminationSignals : public QObject {
  Q_OBJECT
 public:
  // One object per process, made after the application object.
  explicit TTerminationSignals(QObject* Parent = nullptr);
  ~TTerminationSignals() override;

  // A signal came: the program ends. Checked before the main loop starts,
  // as one that came during start-up ended only the loops running then.
  bool Requested() const { return FRequested; }

 private:
  std::unique_ptr<QSocketNotifier> FNotifier;  // on the pipe's reading end
  bool FRequested = false;                     // a signal came
};

}  // namespace kv::organizer
