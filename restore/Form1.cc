#include "restore/Form1.h"

#include <QBoxLayout>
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
  Label1 = new QLabel(QStringLiteral("Select destination folder"), this);
  edPath = new QLineEdit(this);
  edPath->setMinimumWidth(425);  // the design's width; the window grows with larger texts
  bnSelectDestPath = new QPushButton(QStringLiteral("..."), this);
  bnSelectDestPath->setAutoDefault(false);
  cboverwrite = new QCheckBox(QStringLiteral("Overwrite existing files"), this);
  cboverwrite->setChecked(false);
  bnExtract = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), QStringLiteral("Extract"), this);
  bnExtract->setDefault(true);
  bnExit = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton), QStringLiteral("Exit"), this);
  bnExit->setAutoDefault(false);

  // The design's order top to bottom; the layout sizes every control to its
  // text, so nothing is clipped whatever the font and scale. The frame stays
  // fixed: it takes the size its contents need.
  auto* Root = new QVBoxLayout(this);
  Root->setSizeConstraint(QLayout::SetFixedSize);
  Root->addWidget(Label1, 0, Qt::AlignLeft);
  auto* PathRow = new QHBoxLayout;
  PathRow->addWidget(edPath, 1);
  PathRow->addWidget(bnSelectDestPath);
  Root->addLayout(PathRow);
  Root->addWidget(cboverwrite, 0, Qt::AlignLeft);
  Root->addSpacing(fontMetrics().height());
  auto* Buttons = new QHBoxLayout;
  Buttons->addStretch(1);
  Buttons->addWidget(bnExtract);
  Buttons->addStretch(1);
  Buttons->addWidget(bnExit);
  Buttons->addStretch(1);
  Root->addLayout(Buttons);

  setTabOrder(bnExtract, bnExit);
  setTabOrder(bnExit, edPath);
  setTabOrder(edPath, bnSelectDestPath);
  setTabOrder(bnSelectDestPath, cboverwrite);

  connect(bnSelectDestPath, &QPushButton::clicked, this, &TForm1::bnSelectDestPathClick);
  connect(bnExtract, &QPushButton::clicked, this, &TForm1::bnExtractClick);
  connect(bnExit, &QPushButton::clicked, this, &TForm1::bnExitClick);
  adjustSize();  // the size the layout needs, before the window is centred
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
