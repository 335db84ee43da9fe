/*
 * Gathers the user's requests to stop in one flag, which the operation has to poll, as nothing
 * here interrupts it.
 */
#include "organizer/windows/OperationWindow.h"

#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace kv::organizer {

TOperationWindow::TOperationWindow(TOperationGuard& Guard, QWidget* MainWindow)
    : QDialog(MainWindow, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), FGuard(Guard) {
  bnCancel = new QPushButton(QStringLiteral("Cancel"), this);
  bnCancel->setObjectName(QStringLiteral("bnCancel"));
  // Keeps Enter from pressing Cancel, which a dialog's push buttons otherwise allow.
  bnCancel->setAutoDefault(false);
  connect(bnCancel, &QPushButton::clicked, this, [this] { FCancelled = true; });
}

QProgressBar* TOperationWindow::MakeGauge(const char* Name) {
  auto* g = new QProgressBar(this);
  g->setObjectName(QString::fromLatin1(Name));
  g->setRange(0, 100);
  g->setValue(0);
  return g;
}

QLabel* TOperationWindow::MakeLabel(const char* Name, const char* Text, Qt::Alignment Align) {
  auto* l = new QLabel(QString::fromLatin1(Text), this);
  l->setObjectName(QString::fromLatin1(Name));
  l->setAlignment(Align);
  return l;
}

// The base method is not called because it would hide the dialog.
void TOperationWindow::reject() { FCancelled = true; }

void TOperationWindow::showEvent(QShowEvent* Event) {
  FCancelled = false;
  QDialog::showEvent(Event);
}

void TOperationWindow::closeEvent(QCloseEvent* Event) {
  // Spontaneous events come from the window system, not from a close() in the program.
  if (Event->spontaneous()) {
    FCancelled = true;
    Event->ignore();
    return;
  }
  // For a visible dialog the base calls reject(), so close() also sets the flag and leaves the
  // window up; hide() takes it down.
  QDialog::closeEvent(Event);
}

}  // namespace kv::organizer
