// Varnoth, the restore program: its one window extracts the archive appended
// to its own file (a self-extracting backup) into a folder the user chooses.
#include <QApplication>
#include <cstdlib>

#include "platform/os/ExecutablePath.h"
#include "platform/ui/QtDialogService.h"
#include "restore/Form1.h"
#include "restore/UnattendedRun.h"

int main(int argc, char** argv) {
  QApplication App(argc, argv);
  const std::string OwnFileName = kv::os::ExecutableFileName();
  auto Archive = kv::restore::NewParcelonRestoreArchive();
  if (const char* Script = std::getenv("VARNOTH_AUTOTEST"))
    return kv::restore::RunUnattended(Script, *Archive, OwnFileName);

  kv::ui::TQtDialogService Dialogs;
  kv::restore::TForm1 Form1(Dialogs, *Archive, OwnFileName);
  Dialogs.SetParent(&Form1);
  // Exit, Escape and a finished extraction all close the window: the program ends with it.
  QObject::connect(&Form1, &QDialog::finished, &App, &QCoreApplication::quit);
  Form1.show();
  return App.exec();
}
