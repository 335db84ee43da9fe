// TfrmBigPicture: one picture of the pictures view at full size, edited in
// place in its `NodePictures` row: zoom, rotation (following the angle
// box, never adding up), resizing, its shown name, creation date and node.
// "Update record" stores the edits (the picture as BMP when it was edited)
// and moves the picture's archive copy along when its node changed; closing
// the window any other way cancels every edit.
#pragma once

#include <QDialog>
#include <QSize>
#include <functional>

#include "organizer/binding/DataSource.h"

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLineEdit;
class QSlider;
class QSpinBox;
class QToolBar;
class QToolButton;

namespace kv::archive {
class TParcelon;
}
namespace kv::ui {
class TDialogService;
class TPictureView;
}  // namespace kv::ui
namespace kv::organizer::binding {
class TPictureLink;
}

namespace kv::organizer {

class TfrmBigPicture : public QDialog {
  Q_OBJECT

 public:
  // Pictures: the source of the picture table (DEEditPict), whose current
  // row is the picture; Nodes: the source of the node identifier list (DataSource1).
  TfrmBigPicture(binding::TDataSource& Pictures, binding::TDataSource& Nodes, QWidget* MainWindow = nullptr);

  // Shows the current picture modally; true when "Update record" stored it.
  bool Execute(kv::ui::TDialogService& Dialogs, kv::archive::TParcelon* Archive);

  // The new height for a width typed while the boxes are coupled: width x
  // remembered height / remembered width, rounded to the nearest integer
  // with halves to even (0 for a width of 0 or text, or no picture).
  static int CoupledHeight(const QString& WidthText, QSize Remembered);

  // After "Update record" has stored the row: the pictures view lists the
  // selected node's pictures again.
  std::function<void()> OnUpdated;

  // The handlers, public for the main window's commands and for tests.
  void TrackBar1Change(int Position);
  void Edit1Change();
  void Edit2Enter() { FCoupled = true; }
  void Edit2Change();
  void Edit2Exit();
  void ActResizeExecute();
  // "Update record"; false, with the error shown and the window open, when
  // the row cannot be stored.
  bool ToolButton1Click();

  QToolBar* ToolBar;
  QSlider* TrackBar1;
  QLineEdit* DBEdit1;
  QDateTimeEdit* DBDateTimePicker1;
  QComboBox* DBLookupComboBox1;
  QSpinBox* Edit1;  // with its up-down buttons
  QCheckBox* FlatCheckBox1;
  QLineEdit* Edit2;
  QLineEdit* Edit3;
  QToolButton* ToolButton1;
  kv::ui::TPictureView* ImageDBView1;

  QSize Remembered() const { return FRemembered; }

 protected:
  void hideEvent(QHideEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void ShowError(const std::exception& Error);

  binding::TDataSource& FPictures;
  binding::TDataSource& FNodes;
  binding::TPictureLink* FPictureLink;          // owned by ImageDBView1
  kv::ui::TDialogService* FDialogs = nullptr;   // of the running Execute
  kv::archive::TParcelon* FArchive = nullptr;   // of the running Execute
  QSize FRemembered;                            // the picture's size at opening
  bool FCoupled = false;                        // a typed width sets the height
  bool FUpdated = false;                        // "Update record" stored the row
};

}  // namespace kv::organizer
