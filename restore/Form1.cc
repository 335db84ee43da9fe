#include "restore/Form1.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStyle>

#include "platform/os/ExecutablePath.h"

namespace kv::restore {

TForm1::TForm1(kv::ui::TDialogService& Dialogs, TRestoreArchive& Archive, const std::string& OwnFileName,
               QWidget* Parent)
    : QDialog(Parent), FDialogs(Dialogs), FExtractor(Dialogs, Archive, OwnFileName), FOwnFileName(OwnFileName) {
  setWindowTitle(QStringLiteral("Parcelon self-extractable archive."));
  // A fixed dialog frame: no resizing, no help button.
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint |
                 Qt::WindowTitleHint);
  setFixedSize(477, 137);

  Label1 = new QLabel(QStringLiteral("Select destination folder"), this);
  Label1->setGeometry(8, 8, 113, 13);
  edPath = new QLineEdit(this);
  edPath->setGeometry(8, 32, 425, 21);
  bnSelectDestPath = new QPushButton(QStringLiteral("..."), this);
  bnSelectDestPath->setGeometry(448, 30, 25, 25);
  bnSelectDestPath->setAutoDefault(false);
  cboverwrite = new QCheckBox(QStringLiteral("Overwrite existing files"), this);
  cboverwrite->setGeometry(8, 64, 137, 17);
  cboverwrite->setChecked(false);
  bnExtract = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), QStringLiteral("Extract"), this);
  bnExtract->setGeometry(144, 104, 75, 25);
  bnExtract->setDefault(true);
  bnExit = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton), QStringLiteral("Exit"), this);
  bnExit->setGeometry(272, 104, 75, 25);
  bnExit->setAutoDefault(false);

  setTabOrder(bnExtract, bnExit);
  setTabOrder(bnExit, edPath);
  setTabOrder(edPath, bnSelectDestPath);
  setTabOrder(bnSelectDestPath, cboverwrite);

  connect(bnSelectDestPath, &QPushButton::clicked, this, &TForm1::bnSelectDestPathClick);
  connect(bnExtract, &QPushButton::clicked, this, &TForm1::bnExtractClick);
  connect(bnExit, &QPushButton::clicked, this, &TForm1::bnExitClick);
  FormCreate();
}

void TForm1::FormCreate() {
  edPath->setText(QString::fromStdString(kv::os::ExtractFilePath(FOwnFileName)));
  if (QScreen* S = QGuiApplication::primaryScreen()) move(S->availableGeometry().center() - rect().center());
}

void TForm1::bnSelectDestPathClick() {
  QString Dir = edPath->text();
  if (FDialogs.SelectDirectory(QStringLiteral("Select destination folder ..."), Dir)) edPath->setText(Dir);
}

void TForm1::bnExtractClick() {
  FLastOutcome = FExtractor.Extract(edPath->text(), cboverwrite->isChecked());
  if (FLastOutcome == TExtractOutcome::eoExtracted) close();
}

void TForm1::bnExitClick() { close(); }

}  // namespace kv::restore
