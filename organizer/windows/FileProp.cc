/*
 * Builds a window whose controls are linked to fields of the file table, so this code copies no
 * values between row and controls. Execute sets the one box that is not linked, runs the dialog,
 * posts the edit that is still pending and then calls OnClosed. The row to show must be the
 * current one before Execute is called.
 */
#include "organizer/windows/FileProp.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "organizer/binding/DateTimeLink.h"
#include "organizer/binding/EditLink.h"
#include "organizer/binding/LabelLink.h"
#include "organizer/binding/MemoLink.h"
#include "organizer/binding/PictureLink.h"
#include "organizer/windows/EditsOnClose.h"
#include "platform/ui/DialogService.h"
#include "platform/ui/pictures/widgets/PictureView.h"

namespace kv::organizer {

namespace {
// Makes a label that takes its text from Field through the link; Name is only the object name. The
// text can be selected with the mouse, so that a path or an id can be copied.
QLabel* BoundLabel(QWidget* Parent, const char* Name, binding::TDataSource& Source, const char* Field) {
  auto* l = new QLabel(Parent);
  l->setObjectName(QLatin1String(Name));
  l->setTextInteractionFlags(Qt::TextSelectableByMouse);
  new binding::TLabelLink(*l, &Source, Field);
  return l;
}
}  // namespace

TfrmFileProp::TfrmFileProp(binding::TDataSource& Files, QWidget* MainWindow) : QDialog(MainWindow), FFiles(Files) {
  setObjectName(QStringLiteral("frmFileProp"));
  setWindowTitle(QStringLiteral("File Properties"));
  lbFilename = BoundLabel(this, "lbFilename", Files, "Filename");
  lbSavedDate = BoundLabel(this, "lbSavedDate", Files, "SavedDate");
  CreateDate = new QDateTimeEdit(this);
  CreateDate->setObjectName(QStringLiteral("CreateDate"));
  // The format shows the day, month and year only, although the control holds a time as well.
  CreateDate->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
  CreateDate->setCalendarPopup(true);
  new binding::TDateTimeLink(*CreateDate, &Files, "CreateDate");
  lbFilePath = BoundLabel(this, "lbFilePath", Files, "FilePath");
  FilenameOnly = new QLineEdit(this);
  FilenameOnly->setObjectName(QStringLiteral("FilenameOnly"));
  new binding::TEditLink(*FilenameOnly, &Files, "FilenameOnly");
  Icon = new kv::ui::TPictureView(this);
  Icon->setObjectName(QStringLiteral("Icon"));
  Icon->setFixedSize(72, 72);
  new binding::TPictureLink(*Icon, &Files, "Icon");
  Notes = new QPlainTextEdit(this);
  Notes->setObjectName(QStringLiteral("Notes"));
  // Long lines are not wrapped but run on to the right, where the horizontal scroll bar reaches
  // them.
  Notes->setLineWrapMode(QPlainTextEdit::NoWrap);
  Notes->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Notes->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  new binding::TMemoLink(*Notes, &Files, "Notes");
  lbFileSize = BoundLabel(this, "lbFileSize", Files, "FileSize");
  lbFileID = BoundLabel(this, "lbFileID", Files, "FileID");
  lbNodeID = BoundLabel(this, "lbNodeID", Files, "NodeID");
  Located = new QCheckBox(QStringLiteral("Located"), this);
  Located->setObjectName(QStringLiteral("Located"));
  // Disabled because it only reports: it belongs to no field, and Execute sets it from its
  // argument.
  Located->setEnabled(false);
  auto* buttons = new QDialogButtonBox(this);
  bnOk = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
  bnOk->setObjectName(QStringLiteral("bnOk"));
  bnOk->setDefault(true);
  // OK only closes the window. The post is left to Execute, so that the other ways of closing go
  // through it too.
  connect(bnOk, &QPushButton::clicked, this, &QDialog::accept);

  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("File Name:"), lbFilename);
  form->addRow(QStringLiteral("Date added:"), lbSavedDate);
  form->addRow(QStringLiteral("File Date:"), CreateDate);
  form->addRow(QStringLiteral("Location: "), lbFilePath);
  form->addRow(QStringLiteral("Name:"), FilenameOnly);
  auto* size = new QGroupBox(this);
  auto* sizeForm = new QFormLayout(size);
  sizeForm->addRow(QStringLiteral("Size:"), lbFileSize);
  sizeForm->addRow(QStringLiteral("File ID:"), lbFileID);
  sizeForm->addRow(QStringLiteral("Node:"), lbNodeID);
  auto* side = new QVBoxLayout;
  side->addWidget(Icon, 0, Qt::AlignHCenter);
  side->addWidget(size);
  side->addWidget(Located);
  side->addStretch(1);
  auto* top = new QHBoxLayout;
  top->addLayout(form, 1);
  top->addLayout(side);
  auto* v = new QVBoxLayout(this);
  v->addLayout(top);
  v->addWidget(Notes, 1);
  v->addWidget(buttons);
  // Takes the larger value in each direction: a hint of 400 by 500 opens the window at 440 by 500.
  resize(sizeHint().expandedTo(QSize(440, 360)));
}

void TfrmFileProp::Execute(kv::ui::TDialogService& Dialogs, bool IsLocated) {
  Located->setChecked(IsLocated);
  // Puts the centre of this window on the centre of its parent. A top-level parent at (100, 100)
  // of 800 by 600 has its centre at (499, 399); a window of 440 by 360 has its own at (219, 179),
  // so it moves to (280, 220).
  if (parentWidget()) move(parentWidget()->geometry().center() - rect().center());
  // The result is not looked at, as Escape stores the edits just as OK does.
  Dialogs.ShowModal(*this);
  // A failed post leaves Execute here with its exception, and OnClosed is not called.
  PostPendingEdit(FFiles.DataSet());
  if (OnClosed) OnClosed();
}

}  // namespace kv::organizer
