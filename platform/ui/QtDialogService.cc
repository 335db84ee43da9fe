/*
 * Builds a Qt dialog on the stack for each request, runs it modally over FParent and translates
 * the outcome into the service's own terms. Message boxes get their buttons from one table, which
 * also links each button to its result. The input, folder and file dialogs write to the caller's
 * string only after acceptance, so a cancelled dialog leaves it unchanged.
 */
#include "platform/ui/QtDialogService.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <utility>
#include <vector>

namespace kv::ui {

namespace {

QMessageBox::Icon IconFor(TMsgDlgType DlgType) {
  switch (DlgType) {
    case TMsgDlgType::mtWarning: return QMessageBox::Warning;
    case TMsgDlgType::mtError: return QMessageBox::Critical;
    case TMsgDlgType::mtInformation: return QMessageBox::Information;
    case TMsgDlgType::mtConfirmation: return QMessageBox::Question;
  }
  return QMessageBox::NoIcon;
}

// Ties a request bit to the button shown for it and to the result its click returns.
struct ButtonKind {
  TMsgDlgBtn Bit;
  const char* Text;
  QMessageBox::ButtonRole Role;
  TModalResult Result;
};

// Button order and texts of every message box the programs show.
constexpr ButtonKind kButtons[] = {
    {mbYes, "&Yes", QMessageBox::YesRole, TModalResult::mrYes},
    {mbNo, "&No", QMessageBox::NoRole, TModalResult::mrNo},
    {mbOK, "OK", QMessageBox::AcceptRole, TModalResult::mrOk},
    {mbCancel, "Cancel", QMessageBox::RejectRole, TModalResult::mrCancel},
    {mbAbort, "&Abort", QMessageBox::RejectRole, TModalResult::mrAbort},
    {mbRetry, "&Retry", QMessageBox::AcceptRole, TModalResult::mrRetry},
    {mbIgnore, "&Ignore", QMessageBox::AcceptRole, TModalResult::mrIgnore},
    {mbAll, "&All", QMessageBox::YesRole, TModalResult::mrAll},
};

}  // namespace

TModalResult TQtDialogService::MessageDlg(const QString& Msg, TMsgDlgType DlgType,
                                          TMsgDlgButtons Buttons) {
  // The box starts with no standard buttons, so the loop below decides which ones appear and in
  // what order.
  QMessageBox Box(IconFor(DlgType), CaptionFor(DlgType), Msg, QMessageBox::NoButton, FParent);
  std::vector<std::pair<QAbstractButton*, TModalResult>> Added;
  for (const ButtonKind& K : kButtons) {
    if ((Buttons & K.Bit) == 0) continue;
    QPushButton* B = Box.addButton(QString::fromLatin1(K.Text), K.Role);
    Added.emplace_back(B, K.Result);
    // Escape means Cancel when that was requested, otherwise No. With mbYes and mbNo alone Escape
    // answers mrNo; adding mbCancel makes it mrCancel.
    if (K.Bit == mbCancel || (K.Bit == mbNo && (Buttons & mbCancel) == 0)) Box.setEscapeButton(B);
  }
  // A mask with no known bit still gets an OK button, which also guarantees that front() below has
  // an element.
  if (Added.empty()) Added.emplace_back(Box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole),
                                        TModalResult::mrOk);
  // The first button in table order is the default, so mbNo combined with mbYes still preselects
  // Yes.
  Box.setDefaultButton(static_cast<QPushButton*>(Added.front().first));
  Box.exec();
  // Buttons are compared by pointer while Box still owns them. If none was clicked, the loop finds
  // no match and the answer is mrCancel.
  for (const auto& [Button, Result] : Added)
    if (Box.clickedButton() == Button) return Result;
  return TModalResult::mrCancel;
}

bool TQtDialogService::InputQuery(const QString& Caption, const QString& Prompt, QString& Value,
                                  bool Masked) {
  QInputDialog Dlg(FParent);
  Dlg.setInputMode(QInputDialog::TextInput);
  Dlg.setWindowTitle(Caption);
  Dlg.setLabelText(Prompt);
  Dlg.setTextEchoMode(Masked ? QLineEdit::Password : QLineEdit::Normal);
  Dlg.setTextValue(Value);
  if (Dlg.exec() != QDialog::Accepted) return false;
  Value = Dlg.textValue();
  return true;
}

bool TQtDialogService::SelectDirectory(const QString& Caption, QString& Directory) {
  QFileDialog Dlg(FParent, Caption, Directory);
  Dlg.setFileMode(QFileDialog::Directory);
  Dlg.setOption(QFileDialog::ShowDirsOnly, true);
  // The empty check protects front() in case the dialog was accepted without a selection.
  if (Dlg.exec() != QDialog::Accepted || Dlg.selectedFiles().isEmpty()) return false;
  Directory = Dlg.selectedFiles().front();
  return true;
}

bool TQtDialogService::FileDialog(const TFileDialogOptions& Options, bool Save, QString& FileName) {
  QFileDialog Dlg(FParent, Options.Caption, Options.InitialDir, QtFilter(Options.Filter));
  Dlg.setAcceptMode(Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  // Saving must allow a name that does not exist yet, while opening accepts only an existing file.
  Dlg.setFileMode(Save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  Dlg.setDefaultSuffix(Options.DefaultExt);
  // An empty name is skipped, so the dialog simply opens in InitialDir with nothing preselected.
  if (!FileName.isEmpty()) Dlg.selectFile(FileName);
  if (Dlg.exec() != QDialog::Accepted || Dlg.selectedFiles().isEmpty()) return false;
  FileName = Dlg.selectedFiles().front();
  return true;
}

bool TQtDialogService::OpenFileDialog(const TFileDialogOptions& Options, QString& FileName) {
  return FileDialog(Options, false, FileName);
}

bool TQtDialogService::SaveFileDialog(const TFileDialogOptions& Options, QString& FileName) {
  return FileDialog(Options, true, FileName);
}

TModalResult TQtDialogService::ShowModal(QDialog& Window) { return ResultOf(Window.exec()); }

}  // namespace kv::ui
