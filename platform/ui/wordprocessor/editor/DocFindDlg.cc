/*
 * Collects the search text, the replacement and the options, and leaves the searching and
 * replacing to the editor. The check boxes and the direction are read afresh at each search, so
 * nothing has to be kept in step between calls. The dialog holds no search position: the editor's
 * cursor is the state that links one step to the next. Empty search text ends a command at once,
 * without a message.
 */
#include "platform/ui/wordprocessor/editor/DocFindDlg.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "platform/ui/wordprocessor/editor/DocEditor.h"

namespace kv::ui::wp {

TDocFindDlg::TDocFindDlg(TDocEditor* Editor, QWidget* Parent) : QDialog(Parent), FEditor(Editor) {
  setObjectName("DocFindDlg1");
  setWindowTitle(tr("Find"));
  FFind = new QLineEdit(this);
  FFind->setObjectName("FindText");
  FReplace = new QLineEdit(this);
  FReplace->setObjectName("ReplaceText");
  // Room for a phrase, in the dialog's own font.
  for (QLineEdit* E : {FFind, FReplace}) E->setMinimumWidth(E->fontMetrics().averageCharWidth() * 24);
  FMatchCase = new QCheckBox(tr("Match case"), this);
  FMatchCase->setObjectName("MatchCase");
  FWholeWords = new QCheckBox(tr("Whole words only"), this);
  FWholeWords->setObjectName("WholeWords");
  auto* Direction = new QGroupBox(tr("Direction"), this);
  auto* Forward = new QRadioButton(tr("Down"), Direction);
  FBackward = new QRadioButton(tr("Up"), Direction);
  FBackward->setObjectName("Backward");
  Forward->setChecked(true);
  auto* DirLayout = new QHBoxLayout(Direction);
  DirLayout->addWidget(Forward);
  DirLayout->addWidget(FBackward);

  auto* Form = new QFormLayout;
  Form->addRow(tr("Find what:"), FFind);
  Form->addRow(tr("Replace with:"), FReplace);
  auto* Left = new QVBoxLayout;
  Left->addLayout(Form);
  Left->addWidget(FMatchCase);
  Left->addWidget(FWholeWords);
  Left->addWidget(Direction);
  Left->addStretch();

  auto* Buttons = new QVBoxLayout;
  // Captures the locals by reference, which is sound because it runs only while the constructor
  // does; the slots passed in capture the dialog instead. It returns the button so that one of
  // them can be made the default.
  auto Button = [&](const QString& Text, const char* Name, auto Slot) {
    auto* B = new QPushButton(Text, this);
    B->setObjectName(Name);
    // Qt makes push buttons in a dialog auto-default, so a focused one would take over Enter. With
    // that off, Enter in a text field stays with Find Next.
    B->setAutoDefault(false);
    connect(B, &QPushButton::clicked, this, Slot);
    Buttons->addWidget(B);
    return B;
  };
  Button(tr("Find Next"), "FindNext", [this] { FindNext(); })->setDefault(true);
  Button(tr("Replace"), "Replace", [this] { Replace(); });
  Button(tr("Replace All"), "ReplaceAll", [this] { ReplaceAll(); });
  Button(tr("Close"), "Close", [this] { reject(); });
  Buttons->addStretch();

  auto* Main = new QHBoxLayout(this);
  Main->addLayout(Left, 1);
  Main->addLayout(Buttons);
  // The selected text is what the user most likely looks for.
  const QString Selected = FEditor->TextCursor().selectedText();
  // Qt's selectedText() marks paragraph breaks with U+2029. A selection that crosses one is not
  // taken over, as the field holds a single line.
  if (!Selected.isEmpty() && !Selected.contains(QChar::ParagraphSeparator)) FFind->setText(Selected);
}

QTextDocument::FindFlags TDocFindDlg::Flags() const {
  QTextDocument::FindFlags F;
  if (FMatchCase->isChecked()) F |= QTextDocument::FindCaseSensitively;
  if (FWholeWords->isChecked()) F |= QTextDocument::FindWholeWords;
  if (FBackward->isChecked()) F |= QTextDocument::FindBackward;
  return F;
}

void TDocFindDlg::Tell(const QString& Text) { FEditor->ShowMessage(Text); }

// False means that the text is empty or that the editor found nothing; only the second case shows
// a message.
bool TDocFindDlg::FindNext() {
  if (FFind->text().isEmpty()) return false;
  if (FEditor->FindText(FFind->text(), Flags())) return true;
  Tell(tr("Cannot find \"%1\".").arg(FFind->text()));
  return false;
}

// The result is that of the search that follows, so replacing the last occurrence can still return
// false.
bool TDocFindDlg::Replace() {
  if (FFind->text().isEmpty()) return false;
  const Qt::CaseSensitivity Case = FMatchCase->isChecked() ? Qt::CaseSensitive : Qt::CaseInsensitive;
  QTextCursor C = FEditor->TextCursor();
  // Guards against overwriting a selection that is not a match. On a first click with something
  // else selected, nothing is replaced and the search simply moves to an occurrence.
  if (C.hasSelection() && C.selectedText().compare(FFind->text(), Case) == 0) {
    C.insertText(FReplace->text());
    // insertText() changed the document through a copy of the cursor, which now stands behind the
    // new text. Handing it back puts the editor's caret there before the next search.
    FEditor->SetTextCursor(C);
  }
  return FindNext();
}

int TDocFindDlg::ReplaceAll() {
  if (FFind->text().isEmpty()) return 0;
  // The direction is masked out, so Up and Down give the same result here, while case and whole
  // words still count.
  const int Count = FEditor->ReplaceAll(FFind->text(), FReplace->text(), Flags() & ~QTextDocument::FindBackward);
  if (Count == 0) Tell(tr("Cannot find \"%1\".").arg(FFind->text()));
  else Tell(tr("%1 occurrence(s) replaced.").arg(Count));
  return Count;
}

}  // namespace kv::ui::wp
