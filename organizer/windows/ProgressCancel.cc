/*
 * Shows progress reports as gauge values and texts, applying them inside Tick of the base window.
 * The archive and database callbacks pass Tick's result back as their abort request.
 * InitProgressForm starts an operation and CloseProgress ends it by starting a one-shot timer that
 * hides the window, unless a new show stops it first.
 */
#include "organizer/windows/ProgressCancel.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace kv::organizer {

namespace {
constexpr QSize kSize(273, 161);  // the window's own size
}  // namespace

TFormProgressCancel::TFormProgressCancel(TOperationGuard& Guard, QWidget* MainWindow)
    : TOperationWindow(Guard, MainWindow) {
  setObjectName(QStringLiteral("FormProgressCancel"));
  setWindowTitle(QStringLiteral("Operation progress"));
  setMinimumSize(kSize);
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
  FitTexts();
  Indicator->setValue(0);
  Tick(nullptr);
  SetCancelled(false);
}

void TFormProgressCancel::SetIndicator22(const QString& Text, double Percent) {
  // Tick's result is dropped, so this call does not tell its caller about a cancel.
  Tick([&] {
    lbTableName->setText(Text);
    FitTexts();
    Indicator->setValue(qRound(Percent));
  });
}

void TFormProgressCancel::ReportProgress(archive::TParcelon&, bool& Abort, double Percent) {
  Abort = Tick([&] { Indicator->setValue(qRound(Percent)); });
}

archive::TKBXProgressEvent TFormProgressCancel::ArchiveCallback() {
  // The callback holds a bare this, so the window must outlive it.
  return [this](archive::TParcelon& Sender, bool& Abort, double Percent) {
    ReportProgress(Sender, Abort, Percent);
  };
}

bool TFormProgressCancel::DatabaseProgress(double Overall, const QString& TableName, double TablePercent) {
  return Tick([&] {
    Indicator->setValue(qRound(Overall));
    TableIndicator->setValue(qRound(TablePercent));
    lbTableName->setText(TableName);
    FitTexts();
  });
}

void TFormProgressCancel::FitTexts() {
  // The window's own minimum keeps the layout from growing it by itself.
  const QSize need = kSize.expandedTo(layout()->totalMinimumSize());
  // The larger value counts in each direction: a layout needing 300 x 120 gives 300 x 161.
  if (need != minimumSize()) setMinimumSize(need);
}

void TFormProgressCancel::CloseProgress() {
  Indicator->setValue(100);
  FLinger.start();
}

void TFormProgressCancel::setVisible(bool Visible) {
  // A lingering window is still visible, so Qt would send no show event and the timer would hide
  // it in mid-operation. With no linger running, a Cancel already pressed is kept.
  if (Visible && FLinger.isActive()) {
    FLinger.stop();
    SetCancelled(false);
  }
  TOperationWindow::setVisible(Visible);
}

void TFormProgressCancel::showEvent(QShowEvent* Event) {
  // Show events also come from the window system, as on restoring a minimized window, without
  // passing through setVisible; the cancelled state is left alone here.
  FLinger.stop();
  TOperationWindow::showEvent(Event);
}

}  // namespace kv::organizer
