// TDialogService: the one door through which the programs show their modal
// dialogs (message boxes, input boxes, folder browsing, open and save file
// dialogs) and their own modal windows. Windows receive a
// service instead of calling Qt's dialogs themselves, so a test can put a
// TScriptedDialogService in its place and answer every dialog.
#pragma once

#include <QString>

class QDialog;

namespace kv::ui {

// What a message box is about; it chooses the icon and the caption.
enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation };

// Buttons of a message box, combined as bits.
enum TMsgDlgBtn : unsigned {
  mbYes = 1u << 0,
  mbNo = 1u << 1,
  mbOK = 1u << 2,
  mbCancel = 1u << 3,
  mbAbort = 1u << 4,
  mbRetry = 1u << 5,
  mbIgnore = 1u << 6,
  mbAll = 1u << 7,
};
using TMsgDlgButtons = unsigned;

// The answer of a message box: the button pressed, mrCancel when the box was
// closed without one.
enum class TModalResult { mrNone, mrOk, mrCancel, mrAbort, mrRetry, mrIgnore, mrYes, mrNo, mrAll };

// An open or save file dialog: Filter pairs names and patterns as
// "Name|*.ext|Other|*.a;*.b"; DefaultExt (without the dot) is added to a
// name typed without an extension; InitialDir is the folder shown first.
struct TFileDialogOptions {
  QString Caption;
  QString Filter;
  QString DefaultExt;
  QString InitialDir;
};

class TDialogService {
 public:
  virtual ~TDialogService() = default;

  // A message box with Msg and the given buttons; the caption follows DlgType.
  virtual TModalResult MessageDlg(const QString& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons) = 0;

  // An input box; Value is shown first and holds the typed text afterwards.
  // Masked hides what is typed (passwords). False when the user cancels.
  virtual bool InputQuery(const QString& Caption, const QString& Prompt, QString& Value,
                          bool Masked = false) = 0;

  // A folder browse dialog starting at Directory; the chosen folder replaces
  // it. False when the user cancels.
  virtual bool SelectDirectory(const QString& Caption, QString& Directory) = 0;

  // A dialog choosing an existing file to open, or a file name to save to;
  // FileName is shown first and holds the choice afterwards. False when the
  // user cancels.
  virtual bool OpenFileDialog(const TFileDialogOptions& Options, QString& FileName) = 0;
  virtual bool SaveFileDialog(const TFileDialogOptions& Options, QString& FileName) = 0;

  // Shows one of the program's own windows modally and gives the result it
  // closed with (accept: mrOk, reject: mrCancel, done(int(result)) that result).
  virtual TModalResult ShowModal(QDialog& Window) = 0;

  // The caption a message box of this type carries.
  static QString CaptionFor(TMsgDlgType DlgType);
  // The modal result of a dialog's result code.
  static TModalResult ResultOf(int DialogCode);
  // A "Name|*.a;*.b" filter in Qt's form, "Name (*.a *.b)", pairs joined by ";;".
  static QString QtFilter(const QString& Filter);
};

}  // namespace kv::ui
