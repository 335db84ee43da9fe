// TfrmFileProp: the properties of one attached file, bound to the current
// `NodeFiles` row: its stored name, dates, folder, size, identifiers and
// icon shown; the file date, shown name and notes editable. The opener
// checks "Located" when the archive holds the file. The edits are stored
// when the window closes, however it closes; then the file list is filled
// again (OnClosed).
#pragma once

#include <QDialog>
#include <functional>

#include "organizer/binding/DataSource.h"

class QCheckBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace kv::ui {
class TDialogService;
class TPictureView;
}  // namespace kv::ui

namespace kv::organizer {

class TfrmFileProp : public QDialog {
  Q_OBJECT

 public:
  // Files: the data source of the file table (DSFiles).
  explicit TfrmFileProp(binding::TDataSource& Files, QWidget* MainWindow = nullptr);

  // Shows the window modally for the current row with "Located" as given,
  // posts the edits (a failed post is cancelled and raised) and calls OnClosed.
  void Execute(kv::ui::TDialogService& Dialogs, bool Located);

  // The file list is to be filled again.
  std::function<void()> OnClosed;

  QLabel* lbFilename;
  QLabel* lbSavedDate;
  QDateTimeEdit* CreateDate;
  QLabel* lbFilePath;
  QLineEdit* FilenameOnly;
  kv::ui::TPictureView* Icon;
  QPlainTextEdit* Notes;
  QLabel* lbFileSize;
  QLabel* lbFileID;
  QLabel* lbNodeID;
  QCheckBox* Located;
  QPushButton* bnOk;

 private:
  binding::TDataSource& FFiles;
};

}  // namespace kv::organizer
