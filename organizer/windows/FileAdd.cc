#include "organizer/windows/FileAdd.h"

#include <QLabel>
#include <QLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "organizer/operations/OperationCancelled.h"

namespace kv::organizer {

TfrmAdding::TfrmAdding(TOperationGuard& Guard, QWidget* MainWindow) : TOperationWindow(Guard, MainWindow) {
  setObjectName(QStringLiteral("frmAdding"));
  setWindowTitle(QStringLiteral("File add"));
  Indicator = MakeGauge("Indicator");
  Label1 = MakeLabel("Label1", "Adding file......");
  Label2 = MakeLabel("Label2", "");
  Label3 = MakeLabel("Label3", "Please wait.............");
  auto* v = new QVBoxLayout(this);
  v->addWidget(Indicator);  // the gauge takes the window's width
  v->addWidget(Label1);
  v->addWidget(Label2);
  v->addWidget(Label3);
  v->addWidget(bnCancel, 0, Qt::AlignHCenter);
  // Sized to its content: the window grows with the file's name.
  v->setSizeConstraint(QLayout::SetMinimumSize);
}

void TfrmAdding::ShowOperation(const QString& Caption, const QString& FileText) {
  setWindowTitle(Caption);
  Label2->setText(FileText);
  Indicator->setValue(0);
  adjustSize();
  Tick(nullptr);
  // A new copy: a Cancel of the one before is not heard by it.
  SetCancelled(false);
}

void TfrmAdding::StreamProgress(double Percent) {
  if (Tick([&] { Indicator->setValue(qRound(Percent)); })) throw EOperationCancelled();
}

archive::TKBXStreamProgressEvent TfrmAdding::StreamCallback() {
  return [this](double Percent) { StreamProgress(Percent); };
}

archive::TKBXFileProgressEvent TfrmAdding::FileProgressCallback() {
  return [this](archive::TParcelon&, const std::string&, double Percent) { StreamProgress(Percent); };
}

}  // namespace kv::organizer
