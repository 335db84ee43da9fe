/*
 * Edits the Notes field of the row that is current in the given data source, through a memo bound
 * to it, and posts the pending edit after the modal window has closed.
 */
#include "organizer/windows/PictureNotes.h"

#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "organizer/binding/MemoLink.h"
#include "organizer/windows/EditsOnClose.h"
#include "platform/ui/DialogService.h"

namespace kv::organizer {

TfrmPictureNotes::TfrmPictureNotes(binding::TDataSource& Pictures, QWidget* Parent)
    : QDialog(Parent), FPictures(Pictures) {
  setObjectName(QStringLiteral("frmPictureNotes"));
  setWindowTitle(QStringLiteral("Notes"));
  resize(360, 240);
  Memo = new QPlainTextEdit(this);
  Memo->setObjectName(QStringLiteral("Memo"));
  new binding::TMemoLink(*Memo, &FPictures, "Notes");
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->addWidget(Memo);
}

void TfrmPictureNotes::Execute(kv::ui::TDialogService& Dialogs) {
  Dialogs.ShowModal(*this);
  // The result of ShowModal is not looked at, so however the window was closed, the edit is
  // posted.
  PostPendingEdit(FPictures.DataSet());
}

}  // namespace kv::organizer
