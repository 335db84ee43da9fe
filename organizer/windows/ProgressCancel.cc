#include "organizer/windows/ProgressCancel.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace kv::organizer {

TFormProgressCancel::TFormProgressCancel(TOperationGuard& Guard, QWidget* MainWindow)
    : TOperationWindow(Guard, MainWindow) {
  setObjectName(QStringLiteral("FormProgressCancel"));
  setWindowTitle(QStringLiteral("Operation progress"));
  setMinimumSize(273, 161);
  lbTableName = MakeLabel("lbTableName", "table name", Qt::AlignCenter);
  TableIndicator = MakeGauge("TableIndicator");
  lbCaption = MakeLabel("lbCaption", "Copying files...", Qt::AlignCenter);
  Indicator = MakeGauge("Indicator");
  auto* v = new QVBoxLayout(this);
  v->addWidget(lbTableName);
  v->addWidget(TableIndicator);
  v->addWidget(lbCaption);
  v->addWidget(Indicator);
  v->addStretch(1);
  v->addWidget(bnCancel, 0, Qt::AlignHCenter);
  FLinger.setSingleShot(true);
  FLinger.setInterval(500);
  connect(&FLinger, &QTimer::timeout, this, &QWidget::hide);
}

void TFormProgressCancel::InitProgressForm(const QString& Caption, const QString& Message) {
  setWindowTitle(Caption);
  lbTableName->clear();
  lbCaption->setText(Message);
  Indicator->setValue(0);
  Tick(nullptr);
  SetCancelled(false);
}

void TFormProgressCancel::SetIndicator22(const QString& Text, double Percent) {
  Tick([&] {
    lbTableName->setText(Text);
    Indicator->setValue(qRound(Percent));
  });
}

void TFormProgressCancel::ReportProgress(archive::TParcelon&, bool& Abort, double Percent) {
  Abort = Tick([&] { Indicator->setValue(qRound(Percent)); });
}

archive::TKBXProgressEvent TFormProgressCancel::ArchiveCallback() {
  return [this](archive::TParcelon& Sender, bool& Abort, double Percent) {
    ReportProgress(Sender, Abort, Percent);
  };
}

bool TFormProgressCancel::DatabaseProgress(double Overall, const QString& TableName, double TablePercent) {
  return Tick([&] {
    Indicator->setValue(qRound(Overall));
    TableIndicator->setValue(qRound(TablePercent));
    lbTableName->setText(TableName);
  });
}

void TFormProgressCancel::CloseProgress() {
  Indicator->setValue(100);
  FLinger.start();
}

void TFormProgressCancel::setVisible(bool Visible) {
  if (Visible && FLinger.isActive()) {
    FLinger.stop();
    SetCancelled(false);
  }
  TOperationWindow::setVisible(Visible);
}

void TFormProgressCancel::showEvent(QShowEvent* Event) {
  FLinger.stop();
  TOperationWindow::showEvent(Event);
}

}  // namespace kv::organizer
