// TfrmPictureNotes: the notes of one picture: a memo over the whole window
// bound to `Notes` of the picture's row (the opener located it). The notes
// are stored when the window closes.
#pragma once

#include <QDialog>

#include "organizer/binding/DataSource.h"

class QPlainTextEdit;

namespace kv::ui {
class TDialogService;
}

namespace kv::organizer {

class TfrmPictureNotes : public QDialog {
  Q_OBJECT

 public:
  // Pictures: the data source of the picture table (DEEditPict).
  explicit TfrmPictureNotes(binding::TDataSource& Pictures, QWidget* Parent = nullptr);

  // Shows the window modally for the current row, then posts what was typed
  // (a failed post is cancelled and raised).
  void Execute(kv::ui::TDialogService& Dialogs);

  QPlainTextEdit* Memo;

 private:
  binding::TDataSource& FPictures;
};

}  // namespace kv::organizer
