// TQtDialogService: the dialog service that shows real Qt dialogs over a
// parent window; what the programs use outside tests.
#pragma once

#include <QPointer>
#include <QWidget>

#include "platform/ui/DialogService.h"

namespace kv::ui {

class TQtDialogService : public TDialogService {
 public:
  explicit TQtDialogService(QWidget* Parent = nullptr) : FParent(Parent) {}

  void SetParent(QWidget* Parent) { FParent = Parent; }

  TModalResult MessageDlg(const QString& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons) override;
  bool InputQuery(const QString& Caption, const QString& Prompt, QString& Value,
                  bool Masked = false) override;
  bool SelectDirectory(const QString& Caption, QString& Directory) override;
  bool OpenFileDialog(const TFileDialogOptions& Options, QString& FileName) override;
  bool SaveFileDialog(const TFileDialogOptions& Options, QString& FileName) override;
  TModalResult ShowModal(QDialog& Window) override;

 private:
  bool FileDialog(const TFileDialogOptions& Options, bool Save, QString& FileName);

  QPointer<QWidget> FParent;  // window the dialogs are centred on; may be null
};

}  // namespace kv::ui
