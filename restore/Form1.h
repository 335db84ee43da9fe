// TForm1: the restore program's one window: the destination folder, the
// overwrite switch, Extract and Exit. It only wires the controls; the
// extraction is TRestoreExtractor's.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "platform/ui/DialogService.h"
#include "restore/RestoreExtractor.h"

namespace kv::restore {

class TForm1 : public QDialog {
  Q_OBJECT

 public:
  TForm1(kv::ui::TDialogService& Dialogs, TRestoreArchive& Archive, const std::string& OwnFileName,
         QWidget* Parent = nullptr);

  QLabel* Label1;
  QLineEdit* edPath;
  QPushButton* bnSelectDestPath;
  QCheckBox* cboverwrite;
  QPushButton* bnExtract;
  QPushButton* bnExit;

  // How the last press of Extract ended (eoFailed before any press).
  TExtractOutcome LastOutcome() const { return FLastOutcome; }

 public slots:
  void bnSelectDestPathClick();
  void bnExtractClick();
  void bnExitClick();

 private:
  void FormCreate();

  kv::ui::TDialogService& FDialogs;
  TRestoreExtractor FExtractor;  // the extraction behind the Extract button
  std::string FOwnFileName;      // the program file that carries the archive
  TExtractOutcome FLastOutcome = TExtractOutcome::eoFailed;
};

}  // namespace kv::restore
