// The editor's find dialog ("Find"), with a replace part: searches the
// document from the caret forward or back, wrapping round once, and
// replaces the found text or every occurrence. Messages go through the
// editor's dialog service.
#pragma once

#include <QDialog>
#include <QTextDocument>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace kv::ui::wp {

class TDocEditor;

class TDocFindDlg : public QDialog {
  Q_OBJECT
 public:
  TDocFindDlg(TDocEditor* Editor, QWidget* Parent = nullptr);

  // Selects the next occurrence; says "Cannot find "<text>"." when there is none.
  bool FindNext();
  // Replaces the selection when it is the text sought, then finds the next one.
  bool Replace();
  // Replaces every occurrence as one undo step; the count, with a message.
  int ReplaceAll();

  QLineEdit* FindEdit() const { return FFind; }
  QLineEdit* ReplaceEdit() const { return FReplace; }
  QCheckBox* MatchCaseBox() const { return FMatchCase; }
  QCheckBox* WholeWordsBox() const { return FWholeWords; }
  QRadioButton* BackwardButton() const { return FBackward; }

 private:
  QTextDocument::FindFlags Flags() const;
  void Tell(const QString& Text);

  TDocEditor* FEditor;  // not owned
  QLineEdit* FFind;
  QLineEdit* FReplace;
  QCheckBox* FMatchCase;
  QCheckBox* FWholeWords;
  QRadioButton* FBackward;
};

}  // namespace kv::ui::wp
