#include "organizer/app/TerminationSignals.h"

#include <fcntl.h>
#include <cerrno>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>

namespace kv::organizer {

namespace {
int Pipe[2] = {-1, -1};  // [0] read by the loop, [1] written by the handler

void OnSignal(int) {
  // The interrupted code may be about to read errno: keep it as it was.
  const int SavedErrno = errno;
  const char Byte = 1;
  [[maybe_unused]] const ssize_t N = ::write(Pipe[1], &Byte, 1);
  errno = SavedErrno;
}

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
}  // namespace

TTerminationSignals::TTerminationSignals(QObject* Parent) : QObject(Parent) {
  if (::pipe2(Pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  FNotifier = std::make_unique<QSocketNotifier>(Pipe[0], QSocketNotifier::Read);
  connect(FNotifier.get(), &QSocketNotifier::activated, this, [this] {
    char Bytes[16];
    while (::read(Pipe[0], Bytes, sizeof Bytes) > 0) {
    }
    FRequested = true;
    // Not quit(), which does nothing before the main loop runs: exit() also
    // ends the loop of a message box shown at start-up, and every later one.
    QCoreApplication::exit(0);
  });
  struct sigaction Action {};
  Action.sa_handler = OnSignal;
  sigemptyset(&Action.sa_mask);
  Action.sa_flags = SA_RESTART;
  for (int S : kSignals) ::sigaction(S, &Action, nullptr);
}

TTerminationSignals::~TTerminationSignals() {
  for (int S : kSignals) ::signal(S, SIG_DFL);
  FNotifier.reset();
  for (int& Fd : Pipe) {
    if (Fd >= 0) ::close(Fd);
    Fd = -1;
  }
}

}  // namespace kv::organizer
