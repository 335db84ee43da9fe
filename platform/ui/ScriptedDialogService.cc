/*
 * Answers dialogs from the FIFO queue FAnswers instead of showing them, and logs each request in
 * FShown. Every request first tries to take the head answer, then builds a record that goes
 * through Record, which also calls OnShow. Input, folder and file requests share AskText, while
 * message boxes and windows handle their answers themselves. Answers must be queued in the order
 * the dialogs will appear, because a head of another kind blocks those behind it.
 */
#include "platform/ui/ScriptedDialogService.h"

#include <QDialog>
#include <array>
#include <utility>

namespace kv::ui {

namespace {

// AddAnswer compares these names exactly, so "message yes" is refused.
constexpr std::array<std::pair<const char*, TModalResult>, 8> kResultNames = {{
    {"Yes", TModalResult::mrYes},
    {"No", TModalResult::mrNo},
    {"OK", TModalResult::mrOk},
    {"Cancel", TModalResult::mrCancel},
    {"Abort", TModalResult::mrAbort},
    {"Retry", TModalResult::mrRetry},
    {"Ignore", TModalResult::mrIgnore},
    {"All", TModalResult::mrAll},
}};

const char* KindName(TDialogKind Kind) {
  switch (Kind) {
    case TDialogKind::dkMessage: return "message";
    case TDialogKind::dkInput: return "input";
    case TDialogKind::dkFolder: return "folder";
    case TDialogKind::dkOpenFile: return "open";
    case TDialogKind::dkSaveFile: return "save";
    case TDialogKind::dkWindow: return "window";
  }
  return "";
}

// Message text on one line: CR and LF become "\n".
QString OneLine(QString S) {
  // The pair is replaced first; otherwise one CR LF would turn into two "\n" marks.
  S.replace(QStringLiteral("\r\n"), QStringLiteral("\\n"));
  S.replace(QChar('\n'), QStringLiteral("\\n"));
  S.replace(QChar('\r'), QStringLiteral("\\n"));
  return S;
}

}  // namespace

// An error box that found no answer reads "message [Error] Disk full (unanswered)".
QString TDialogRecord::ToText() const {
  QString S = QString::fromLatin1(KindName(Kind)) + QStringLiteral(" [") + Caption + QStringLiteral("] ") +
              OneLine(Text);
  if (Masked) S += QStringLiteral(" (masked)");
  if (!Answered) S += QStringLiteral(" (unanswered)");
  return S;
}

bool TScriptedDialogService::AddAnswer(const QString& Line) {
  // The text after the verb and one space is taken as it stands (a password
  // may begin or end with spaces); only a line ending is dropped.
  QString L = Line;
  while (L.endsWith(QChar('\n')) || L.endsWith(QChar('\r'))) L.chop(1);
  const qsizetype Space = L.indexOf(QChar(' '));
  const QString Verb = Space < 0 ? L : L.left(Space);
  const QString Arg = Space < 0 ? QString() : L.mid(Space + 1);
  if (Verb == QLatin1String("message")) {
    // A bare "message" has an empty Arg, matches no name and is refused.
    for (const auto& [Name, Result] : kResultNames)
      if (Arg == QLatin1String(Name)) {
        AnswerMessage(Result);
        return true;
      }
    return false;
  }
  // Testing Space separates empty text from missing text: "input " queues an empty answer, while
  // "input" alone is refused. The cancel verbs accept no argument, not even a trailing space.
  if (Verb == QLatin1String("input") && Space >= 0) AnswerInput(Arg);
  else if (Verb == QLatin1String("input-cancel") && Space < 0) CancelInput();
  else if (Verb == QLatin1String("folder") && Space >= 0) AnswerFolder(Arg);
  else if (Verb == QLatin1String("folder-cancel") && Space < 0) CancelFolder();
  else if (Verb == QLatin1String("open") && Space >= 0) AnswerOpenFile(Arg);
  else if (Verb == QLatin1String("open-cancel") && Space < 0) CancelOpenFile();
  else if (Verb == QLatin1String("save") && Space >= 0) AnswerSaveFile(Arg);
  else if (Verb == QLatin1String("save-cancel") && Space < 0) CancelSaveFile();
  else return false;
  return true;
}

// Only the head is examined. On a mismatch the queue stays as it is, so that answer remains
// available to a later dialog of its kind.
bool TScriptedDialogService::Take(TDialogKind Kind, Answer& Out) {
  if (FAnswers.empty() || FAnswers.front().Kind != Kind) return false;
  Out = std::move(FAnswers.front());
  FAnswers.pop_front();
  return true;
}

void TScriptedDialogService::Record(TDialogRecord R) {
  FShown.push_back(std::move(R));
  // The reference points into FShown and holds only until another dialog is recorded.
  if (OnShow) OnShow(FShown.back());
}

TModalResult TScriptedDialogService::MessageDlg(const QString& Msg, TMsgDlgType DlgType,
                                                TMsgDlgButtons Buttons) {
  Answer A;
  const bool Found = Take(TDialogKind::dkMessage, A);
  TDialogRecord R;
  R.Kind = TDialogKind::dkMessage;
  R.Caption = CaptionFor(DlgType);
  R.Text = Msg;
  R.DlgType = DlgType;
  R.Buttons = Buttons;
  R.Answered = Found;
  Record(std::move(R));
  // The queued result is returned as it is, without being compared with Buttons.
  return Found ? A.Result : TModalResult::mrCancel;
}

bool TScriptedDialogService::AskText(TDialogRecord R, QString& Value) {
  Answer A;
  const bool Found = Take(R.Kind, A);
  // The opening value is saved before Value can be overwritten below. A queued cancellation still
  // counts as answered, though it returns false and leaves Value alone.
  R.Value = Value;
  R.Answered = Found;
  Record(std::move(R));
  if (!Found || !A.Accept) return false;
  Value = A.Text;
  return true;
}

bool TScriptedDialogService::InputQuery(const QString& Caption, const QString& Prompt, QString& Value,
                                        bool Masked) {
  TDialogRecord R;
  R.Kind = TDialogKind::dkInput;
  R.Caption = Caption;
  R.Text = Prompt;
  R.Masked = Masked;
  return AskText(std::move(R), Value);
}

bool TScriptedDialogService::SelectDirectory(const QString& Caption, QString& Directory) {
  TDialogRecord R;
  R.Kind = TDialogKind::dkFolder;
  R.Caption = Caption;
  return AskText(std::move(R), Directory);
}

bool TScriptedDialogService::AskFile(TDialogKind Kind, const TFileDialogOptions& Options, QString& FileName) {
  TDialogRecord R;
  R.Kind = Kind;
  R.Caption = Options.Caption;
  // The filter is recorded in its "Name|*.ext" form, not in Qt's.
  R.Text = Options.Filter;
  return AskText(std::move(R), FileName);
}

bool TScriptedDialogService::OpenFileDialog(const TFileDialogOptions& Options, QString& FileName) {
  return AskFile(TDialogKind::dkOpenFile, Options, FileName);
}

bool TScriptedDialogService::SaveFileDialog(const TFileDialogOptions& Options, QString& FileName) {
  return AskFile(TDialogKind::dkSaveFile, Options, FileName);
}

TModalResult TScriptedDialogService::ShowModal(QDialog& Window) {
  Answer A;
  // The answer leaves the queue before Act runs, so dialogs opened by Act take the answers queued
  // after this one.
  const bool Found = Take(TDialogKind::dkWindow, A);
  TDialogRecord R;
  R.Kind = TDialogKind::dkWindow;
  R.Caption = Window.windowTitle();
  R.Text = Window.objectName();
  R.Answered = Found;
  // Resetting the result means that a window Act never closes gives mrCancel rather than a result
  // from an earlier run.
  Window.setResult(QDialog::Rejected);
  if (Found && A.Act) A.Act(Window);
  // Recording follows Act, so dialogs opened inside the window come before it in FShown. Caption
  // and Text were read earlier and show the window as it was before Act.
  Record(std::move(R));
  return ResultOf(Window.result());
}

// Counts over the whole log, so the number never falls as later dialogs are answered.
int TScriptedDialogService::Unanswered() const {
  int N = 0;
  for (const TDialogRecord& R : FShown) N += R.Answered ? 0 : 1;
  return N;
}

}  // namespace kv::ui
