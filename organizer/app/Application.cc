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
  try {
    if (FDialogs) {
      FDialogs->MessageDlg(Text, kv::ui::TMsgDlgType::mtError, kv::ui::mbOK);
      return;
    }
  } catch (...) {
    // The message box itself failed: the message still goes somewhere.
  }
  std::fprintf(stderr, "%s\n", Text.toLocal8Bit().constData());
}

}  // namespace kv::organizer
