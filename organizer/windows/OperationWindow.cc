#include "organizer/windows/OperationWindow.h"

#include <QCloseEvent>
#include <QPushButton>

namespace kv::organizer {

TOperationWindow::TOperationWindow(TOperationGuard& Guard, QWidget* MainWindow)
    : QDialog(MainWindow, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), FGuard(Guard) {
  bnCancel = new QPushButton(QStringLiteral("Cancel"), this);
  bnCancel->setObjectName(QStringLiteral("bnCancel"));
  bnCancel->setAutoDefault(false);
  connect(bnCancel, &QPushButton::clicked, this, [this] { FCancelled = true; });
}

void TOperationWindow::reject() { FCancelled = true; }

void TOperationWindow::showEvent(QShowEvent* Event) {
  FCancelled = false;
  QDialog::showEvent(Event);
}

void TOperationWindow::closeEvent(QCloseEvent* Event) {
  if (Event->spontaneous()) {
    FCancelled = true;
    Event->ignore();
    return;
  }
  QDialog::closeEvent(Event);
}

}  // namespace kv::organizer
