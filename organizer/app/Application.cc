#include "organizer/app/Application.h"

#include <cstdio>
#include <stdexcept>

namespace kv::organizer {

TApplication::TApplication(int& Argc, char** Argv) : QApplication(Argc, Argv) {}

bool TApplication::notify(QObject* Receiver, QEvent* Event) {
  try {
    return QApplication::notify(Receiver, Event);
  } catch (...) {
    HandleException(std::current_exception());
    return true;
  }
}

QString TApplication::ExceptionText(std::exception_ptr Error) {
  try {
    std::rethrow_exception(Error);
  } catch (const std::exception& E) {
    return QString::fromUtf8(E.what());
  } catch (...) {
    return QStringLiteral("Unknown exception");
  }
}

void TApplication::HandleException(std::exception_ptr Error) {
  const QString Text = ExceptionText(Error);
  // The box runs the loop while it shows. A handler that fails each time it
  // runs (a view's painting, say) would open a box in the box, and so on
  // until the stack ran out: errors while a box shows go to the error output.
  if (FDialogs && !FShowing) {
    FShowing = true;
    try {
      FDialogs->MessageDlg(Text, kv::ui::TMsgDlgType::mtError, kv::ui::mbOK);
      FShowing = false;
      return;
    } catch (...) {
      // The message box itself failed: the message still goes somewhere.
    }
    FShowing = false;
  }
  std::fprintf(stderr, "%s\n", Text.toLocal8Bit().constData());
}

}  // namespace kv::organizer
