// TApplication: the organizer's application object. Every event passes its
// notify(); an exception that leaves an event handler (an engine, archive or
// component error raised by a command) ends that handler there and is shown
// through the dialog service, and the program goes on.
#pragma once

#include <QApplication>
#include <exception>

#include "platform/ui/DialogService.h"

namespace kv::organizer {

class TApplication : public QApplication {
 public:
  TApplication(int& Argc, char** Argv);

  // The service the exceptions are shown through; without one they are
  // written to the standard error output.
  void SetDialogs(kv::ui::TDialogService* Dialogs) { FDialogs = Dialogs; }

  bool notify(QObject* Receiver, QEvent* Event) override;

  // Shows the exception as an error message box.
  void HandleException(std::exception_ptr Error);
  // The text shown for an exception: its message.
  static QString ExceptionText(std::exception_ptr Error);

 private:
  kv::ui::TDialogService* FDialogs = nullptr;  // not owned
  bool FShowing = false;                       // an error box is showing
};

}  // namespace kv::organizer
