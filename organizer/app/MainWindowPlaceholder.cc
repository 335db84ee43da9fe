/*
 * A bare main window with one centred, wrapping line of text that names a collection or says that
 * none is open.
 */
#include "organizer/app/MainWindowPlaceholder.h"

#include <QGuiApplication>
#include <QScreen>

namespace kv::organizer {

TMainWindowPlaceholder::TMainWindowPlaceholder(QWidget* Parent)
    : QMainWindow(Parent), FCollection(new QLabel(this)) {
  setWindowTitle(QStringLiteral("Wrenlow"));
  FCollection->setAlignment(Qt::AlignCenter);
  FCollection->setWordWrap(true);
  setCentralWidget(FCollection);
  resize(817, 614);
  // Needs the final size: on a free area of 1920 by 1080 at the origin, 959,539 less 408,306 puts
  // the corner at 551,233.
  if (const QScreen* Screen = QGuiApplication::primaryScreen())
    move(Screen->availableGeometry().center() - rect().center());
  ShowCollection(QString());
}

void TMainWindowPlaceholder::ShowCollection(const QString& Location) {
  FCollection->setText(Location.isEmpty() ? tr("No collection open") : Location);
}

void TMainWindowPlaceholder::BringToFront() {
  // Drops only the minimized state, so a maximized window stays maximized.
  setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  show();
  raise();
  activateWindow();
}

}  // namespace kv::organizer
