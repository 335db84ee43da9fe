// TScriptedDialogService: a dialog service that shows nothing and answers
// from a queue filled in advance, recording every dialog it was asked for.
// Tests drive windows with it; a program can load its answers from text lines
// (AddAnswer) to be run unattended.
#pragma once

#include <QString>
#include <deque>
#include <functional>
#include <vector>

#include "platform/ui/DialogService.h"

namespace kv::ui {

enum class TDialogKind { dkMessage, dkInput, dkFolder, dkOpenFile, dkSaveFile, dkWindow };

// One dialog as it was asked for.
struct TDialogRecord {
  TDialogKind Kind = TDialogKind::dkMessage;
  QString Caption;              // dialog or window caption; message box: by type
  QString Text;                 // message text, input prompt, file filter or window object name
  TMsgDlgType DlgType = TMsgDlgType::mtInformation;
  TMsgDlgButtons Buttons = 0;
  bool Masked = false;          // input box hides what is typed
  QString Value;                // input, folder or file name shown when the dialog opened
  bool Answered = false;        // an answer of the right kind was queued

  // One line: kind, caption, text and the answer state.
  QString ToText() const;
};

class TScriptedDialogService : public TDialogService {
 public:
  // Queue the answer of the next message box.
  void AnswerMessage(TModalResult Result) { FAnswers.push_back({TDialogKind::dkMessage, Result, true, {}}); }
  // Queue the next input box: typed text, or cancelled.
  void AnswerInput(const QString& Text) { FAnswers.push_back({TDialogKind::dkInput, {}, true, Text}); }
  void CancelInput() { FAnswers.push_back({TDialogKind::dkInput, {}, false, {}}); }
  // Queue the next folder dialog: chosen folder, or cancelled.
  void AnswerFolder(const QString& Folder) { FAnswers.push_back({TDialogKind::dkFolder, {}, true, Folder}); }
  void CancelFolder() { FAnswers.push_back({TDialogKind::dkFolder, {}, false, {}}); }
  // Queue the next open or save file dialog: chosen file, or cancelled.
  void AnswerOpenFile(const QString& File) { FAnswers.push_back({TDialogKind::dkOpenFile, {}, true, File}); }
  void CancelOpenFile() { FAnswers.push_back({TDialogKind::dkOpenFile, {}, false, {}}); }
  void AnswerSaveFile(const QString& File) { FAnswers.push_back({TDialogKind::dkSaveFile, {}, true, File}); }
  void CancelSaveFile() { FAnswers.push_back({TDialogKind::dkSaveFile, {}, false, {}}); }
  // Queue the next modal window: Act works the window as a user would (types
  // into it, clicks its buttons); the window's result afterwards is the
  // answer, mrCancel when Act closed it with none. The window is not shown.
  using TWindowAct = std::function<void(QDialog& Window)>;
  void AnswerWindow(TWindowAct Act) {
    FAnswers.push_back({TDialogKind::dkWindow, {}, true, {}, std::move(Act)});
  }

  // Queues an answer written as text: "message Yes|No|OK|Cancel|Abort|Retry|
  // Ignore|All", "input <text>", "input-cancel", "folder <path>",
  // "folder-cancel", "open <file>", "open-cancel", "save <file>",
  // "save-cancel"; the text after the verb's space is kept as it stands.
  // False for a line of another form.
  bool AddAnswer(const QString& Line);

  TModalResult MessageDlg(const QString& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons) override;
  bool InputQuery(const QString& Caption, const QString& Prompt, QString& Value,
                  bool Masked = false) override;
  bool SelectDirectory(const QString& Caption, QString& Directory) override;
  bool OpenFileDialog(const TFileDialogOptions& Options, QString& FileName) override;
  bool SaveFileDialog(const TFileDialogOptions& Options, QString& FileName) override;
  TModalResult ShowModal(QDialog& Window) override;

  const std::vector<TDialogRecord>& Shown() const { return FShown; }
  // Dialogs that found no answer of their kind at the head of the queue; they
  // were treated as closed without a choice.
  int Unanswered() const;
  // Answers not used yet.
  size_t Pending() const { return FAnswers.size(); }

  // Called with every dialog after it has been answered (a program's log).
  std::function<void(const TDialogRecord&)> OnShow;

 private:
  struct Answer {
    TDialogKind Kind;
    TModalResult Result;  // message boxes
    bool Accept;          // input and folder dialogs
    QString Text;         // typed text, chosen folder or file
    TWindowAct Act = {};  // modal windows
  };
  // Takes the head answer when it is of Kind.
  bool Take(TDialogKind Kind, Answer& Out);
  void Record(TDialogRecord R);
  // An input or folder dialog: records R and answers with a text into Value.
  bool AskText(TDialogRecord R, QString& Value);
  // An open or save file dialog of Kind.
  bool AskFile(TDialogKind Kind, const TFileDialogOptions& Options, QString& FileName);

  std::deque<Answer> FAnswers;        // answers still to give, in order
  std::vector<TDialogRecord> FShown;  // every dialog asked for
};

}  // namespace kv::ui
