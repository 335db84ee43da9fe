/*
 * Edits one picture row in a modal window. Execute puts the row into edit state, shows it and,
 * unless ToolButton1Click has succeeded, cancels the edit afterwards. In between, the links tie
 * controls to the row's fields, the slider changes just the view, and the angle and size boxes
 * work on the picture itself through ImageProc. FUpdated carries the outcome from the button to
 * Execute; FDialogs and FArchive are set for the time the window is up.
 */
#include "organizer/windows/BigPicture.h"

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <cfenv>
#include <cmath>

#include "organizer/binding/DateTimeLink.h"
#include "organizer/binding/EditLink.h"
#include "organizer/binding/FieldValues.h"
#include "organizer/binding/LookupComboLink.h"
#include "organizer/binding/PictureLink.h"
#include "organizer/views/pictures/PictureArchive.h"
#include "organizer/windows/EditsOnClose.h"
#include "platform/ui/DialogService.h"
#include "platform/ui/pictures/widgets/PictureView.h"

namespace kv::organizer {

using kv::engine::sql::TZYRDataSet;
using kv::engine::sql::TZYRDataSetState;

TfrmBigPicture::TfrmBigPicture(binding::TDataSource& Pictures, binding::TDataSource& Nodes, QWidget* MainWindow)
    : QDialog(MainWindow), FPictures(Pictures), FNodes(Nodes) {
  setObjectName(QStringLiteral("frmBigPicture"));
  setWindowTitle(QStringLiteral("Picture"));
  ToolBar = new QToolBar(this);
  ToolBar->setObjectName(QStringLiteral("ToolBar"));
  TrackBar1 = new QSlider(Qt::Horizontal, this);
  TrackBar1->setObjectName(QStringLiteral("TrackBar1"));
  TrackBar1->setRange(0, 4000);
  // Values are set before the signals are connected further down, so building the window runs no
  // handler. The slider counts tenths: 200 stands for a zoom of 20.0.
  TrackBar1->setValue(200);
  TrackBar1->setTickInterval(100);
  TrackBar1->setTickPosition(QSlider::TicksBelow);
  TrackBar1->setMinimumWidth(120);
  DBEdit1 = new QLineEdit(this);
  DBEdit1->setObjectName(QStringLiteral("DBEdit1"));
  new binding::TEditLink(*DBEdit1, &Pictures, "FilenameOnly");
  DBDateTimePicker1 = new QDateTimeEdit(this);
  DBDateTimePicker1->setObjectName(QStringLiteral("DBDateTimePicker1"));
  DBDateTimePicker1->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
  DBDateTimePicker1->setCalendarPopup(true);
  new binding::TDateTimeLink(*DBDateTimePicker1, &Pictures, "CreateDate");
  DBLookupComboBox1 = new QComboBox(this);
  DBLookupComboBox1->setObjectName(QStringLiteral("DBLookupComboBox1"));
  new binding::TLookupComboLink(*DBLookupComboBox1, &Pictures, "NodeID", &Nodes, "NodeID", "NodeID");
  Edit1 = new QSpinBox(this);
  Edit1->setObjectName(QStringLiteral("Edit1"));
  Edit1->setRange(-359, 359);
  Edit1->setSingleStep(5);
  Edit1->setValue(0);
  FlatCheckBox1 = new QCheckBox(QStringLiteral("Anti Alias     Dimentions:"), this);
  FlatCheckBox1->setObjectName(QStringLiteral("FlatCheckBox1"));
  FlatCheckBox1->setChecked(true);
  Edit2 = new QLineEdit(this);
  Edit2->setObjectName(QStringLiteral("Edit2"));
  Edit3 = new QLineEdit(this);
  Edit3->setObjectName(QStringLiteral("Edit3"));
  for (QLineEdit* e : {Edit2, Edit3}) {
    // Room for five digits beside the frame and the text margins.
    e->setFixedWidth(e->fontMetrics().horizontalAdvance(QStringLiteral("00000")) + 2 * e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) + 12);
    e->installEventFilter(this);
  }
  ToolButton1 = new QToolButton(this);
  ToolButton1->setObjectName(QStringLiteral("ToolButton1"));
  ToolButton1->setText(QStringLiteral("Update record"));
  ToolButton1->setToolButtonStyle(Qt::ToolButtonTextOnly);
  ToolBar->addWidget(TrackBar1);
  ToolBar->addWidget(DBEdit1);
  ToolBar->addWidget(DBDateTimePicker1);
  ToolBar->addWidget(DBLookupComboBox1);
  ToolBar->addWidget(Edit1);
  ToolBar->addWidget(FlatCheckBox1);
  ToolBar->addWidget(Edit2);
  ToolBar->addWidget(new QLabel(QStringLiteral("X"), this));
  ToolBar->addWidget(Edit3);
  ToolBar->addWidget(ToolButton1);
  ImageDBView1 = new kv::ui::TPictureView(this);
  ImageDBView1->setObjectName(QStringLiteral("ImageDBView1"));
  FPictureLink = new binding::TPictureLink(*ImageDBView1, &Pictures, "ImageFile");
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);
  v->addWidget(ToolBar);
  v->addWidget(ImageDBView1, 1);
  // The designed width, or what the tool bar needs to show every control
  // whole (a larger font); the file name takes what is left over.
  DBEdit1->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  resize(std::max(800, ToolBar->sizeHint().width()), 600);

  connect(TrackBar1, &QSlider::valueChanged, this, &TfrmBigPicture::TrackBar1Change);
  connect(Edit1, &QSpinBox::valueChanged, this, &TfrmBigPicture::Edit1Change);
  // textEdited fires for typing and not for setText, so the values Execute writes into the box do
  // not count as typed.
  connect(Edit2, &QLineEdit::textEdited, this, &TfrmBigPicture::Edit2Change);
  connect(ToolButton1, &QToolButton::clicked, this, [this] { ToolButton1Click(); });
}

bool TfrmBigPicture::eventFilter(QObject* Watched, QEvent* Event) {
  if (Event->type() == QEvent::FocusIn && Watched == Edit2) Edit2Enter();
  if (Event->type() == QEvent::FocusOut && Watched == Edit2) Edit2Exit();
  if (Event->type() == QEvent::FocusOut && Watched == Edit3) ActResizeExecute();
  return QDialog::eventFilter(Watched, Event);
}

int TfrmBigPicture::CoupledHeight(const QString& WidthText, QSize Remembered) {
  bool ok = false;
  const long long width = WidthText.trimmed().toLongLong(&ok);
  if (!ok || Remembered.width() <= 0) return 0;
  // nearbyint rounds halves to even in the default rounding mode.
  const double h = std::nearbyint(double(width) * Remembered.height() / Remembered.width());
  // Remembered 800 x 600 and 400 typed give 300; remembered 2 x 1 and 5 typed give 2.5, which
  // rounds to 2. The limit of 2e9 lies inside the range of a 32-bit int, so the conversion cannot
  // overflow.
  return std::isfinite(h) && std::fabs(h) < 2e9 ? int(h) : 0;
}

bool TfrmBigPicture::Execute(kv::ui::TDialogService& Dialogs, kv::archive::TParcelon* Archive) {
  TZYRDataSet& rows = *FPictures.DataSet();
  // The node list is closed and opened again so that the box offers the nodes as they are now.
  // Nodes may lack a data set; Pictures must have one.
  if (TZYRDataSet* nodes = FNodes.DataSet()) {
    nodes->Close();
    nodes->Open();
  }
  // The flag chooses the field: set shows ImageFile, clear shows ThumbNail. The link is switched
  // before the picture's size is read below, so the size boxes describe the picture on show.
  FPictureLink->SetFieldName(binding::FieldBool(rows.FieldByName("DisplayThumbnail")) ? "ImageFile" : "ThumbNail");
  ImageDBView1->SetCaption(QString::number(rows.FieldByName("PictureID").GetAsLargeInt()));
  ImageDBView1->SetFit(true);
  rows.Edit();
  FRemembered = ImageDBView1->Picture().size();
  Edit2->setText(QString::number(FRemembered.width()));
  Edit3->setText(QString::number(FRemembered.height()));
  FCoupled = false;
  FUpdated = false;
  FDialogs = &Dialogs;
  FArchive = Archive;
  Dialogs.ShowModal(*this);
  FDialogs = nullptr;
  FArchive = nullptr;
  // Closed without "Update record": every edit goes.
  if (!FUpdated) CancelPendingEdit(&rows);
  // Without the block, going back to 0 would run Edit1Change and undo or rotate the picture after
  // the window has closed.
  Edit1->blockSignals(true);
  Edit1->setValue(0);
  Edit1->blockSignals(false);
  return FUpdated;
}

void TfrmBigPicture::hideEvent(QHideEvent* Event) {
  Edit1->blockSignals(true);
  Edit1->setValue(0);
  Edit1->blockSignals(false);
  QDialog::hideEvent(Event);
}

void TfrmBigPicture::TrackBar1Change(int Position) {
  ImageDBView1->SetFit(false);
  if (Position > 0) ImageDBView1->SetZoom(Position / 10.0);
}

void TfrmBigPicture::Edit1Change() {
  kv::ui::TImageProc& proc = ImageDBView1->ImageProc();
  // The shown rotation follows the box: the last one is undone first. The
  // picture keeps its own pixels (it is not resampled to the window first).
  if (proc.CanUndo()) proc.Undo();
  try {
    // Going from 5 to 10 undoes the 5 and turns the picture by 10, not by 15. The anti-alias box
    // is read at this point alone, so ticking it takes effect with the next change of angle.
    proc.Rotate(Edit1->value(), FlatCheckBox1->isChecked());
  } catch (const std::exception& e) {
    ShowError(e);
  }
  ImageDBView1->SetFit(true);
}

void TfrmBigPicture::Edit2Change() {
  if (FCoupled) Edit3->setText(QString::number(CoupledHeight(Edit2->text(), FRemembered)));
}

void TfrmBigPicture::Edit2Exit() {
  // Coupling lasts as long as Edit2 has the focus; a height typed in Edit3 leaves the width alone.
  FCoupled = false;
  ActResizeExecute();
}

void TfrmBigPicture::ActResizeExecute() {
  const QSize want(Edit2->text().trimmed().toInt(), Edit3->text().trimmed().toInt());
  // Leaving a box without changing the size must not resample the picture again. Text that is no
  // number counts as 0 here, because toInt returns 0 on failure.
  if (want == ImageDBView1->Picture().size()) return;
  try {
    ImageDBView1->ImageProc().Resample(want.width(), want.height());
  } catch (const std::exception& e) {
    ShowError(e);
  }
  ImageDBView1->SetFit(false);
}

bool TfrmBigPicture::ToolButton1Click() {
  TZYRDataSet& rows = *FPictures.DataSet();
  const int64_t oldNode = rows.FieldByName("NodeID").GetAsLargeInt();
  const QString name = binding::FieldString(rows.FieldByName("Filename"));
  bool ok = false;
  const int64_t newNode = DBLookupComboBox1->currentData().toLongLong(&ok);
  QString moved;  // the copy's name in the new node's folder, once moved
  try {
    // A row that is not being edited is not posted. The copy moves when the box holds a valid,
    // different node and the archive has a file of that name under the old one; otherwise the row
    // is posted without a move.
    if (rows.GetState() == TZYRDataSetState::Edit || rows.GetState() == TZYRDataSetState::Insert) {
      // The archive copy follows the picture to its new node, under a name
      // free there, before the row says where it is.
      if (ok && newNode != oldNode && FArchive && !name.isEmpty() &&
          FArchive->FileExists(pictures::ArchivePath(oldNode, name))) {
        moved = pictures::MoveArchiveCopy(*FArchive, oldNode, newNode, name);
        binding::SetFieldString(rows.FieldByName("Filename"), moved);
      }
      rows.Post();
    }
  } catch (const std::exception& e) {
    // moved is filled once the move has succeeded, so after a failure in the move itself nothing
    // is moved back. If Post fails, the copy is sent back to the old node and Filename gets its
    // former value.
    if (!moved.isEmpty()) {
      try {
        pictures::MoveArchiveCopy(*FArchive, newNode, oldNode, moved);
        binding::SetFieldString(rows.FieldByName("Filename"), name);
      } catch (...) {
        // The copy stays in the new folder; the error below is what the user acts on.
      }
    }
    ShowError(e);
    return false;
  }
  // Set before accept, because Execute reads it once ShowModal returns and would otherwise cancel
  // the edit. OnUpdated is optional, and calling an empty std::function would raise.
  FUpdated = true;
  if (OnUpdated) OnUpdated();
  accept();
  return true;
}

void TfrmBigPicture::ShowError(const std::exception& Error) {
  // Outside Execute there is no dialog service, so a handler called directly drops the message.
  if (FDialogs) FDialogs->MessageDlg(QString::fromStdString(Error.what()), kv::ui::TMsgDlgType::mtError, kv::ui::mbOK);
}

}  // namespace kv::organizer
