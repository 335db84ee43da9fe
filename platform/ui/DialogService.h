// TDialogService: the one door through which the programs show their modal
// dialogs (message boxes, input boxes, folder browsing). Windows receive a
// service instead of calling Qt's dialogs themselves, so a test can put a
// TScriptedDialogService in its place and answer every dialog.
#pragma once

#include <QString>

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

  // The caption a message box of this type carries.
  static QString CaptionFor(TMsgDlgType DlgType);
};

}  // namespace kv::ui
