/*
 * Creates, fills, reads back and places the editors of grid cells, and handles their keys. The
 * text picks the editor: a line break in it gives a QPlainTextEdit, otherwise a QLineEdit, and the
 * later methods tell the two apart by qobject_cast. The view calls the overrides, and eventFilter
 * sees key presses before the editor does, handing the grid's share of the work to FActions.
 */
#include "platform/ui/sheetgrid/grid/CellDelegate.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextBlock>

namespace kv::ui::grid {

QWidget* TCellDelegate::createEditor(QWidget* Parent, const QStyleOptionViewItem& Option,
                                     const QModelIndex& Index) const {
  const QString Text = Index.data(Qt::EditRole).toString();
  if (Text.contains(u'\n')) {
    auto* Memo = new QPlainTextEdit(Parent);
    Memo->setObjectName("CellMemoEditor");
    Memo->setTabChangesFocus(true);  // a tab cannot be typed into a multi-line cell
    Memo->setFrameShape(QFrame::Box);
    Memo->setAutoFillBackground(true);
    return Memo;
  }
  auto* Line = new QLineEdit(Parent);
  Line->setObjectName("CellLineEditor");
  Line->setFrame(false);
  return Line;
}

void TCellDelegate::setEditorData(QWidget* Editor, const QModelIndex& Index) const {
  const QString Text = Index.data(Qt::EditRole).toString();
  if (auto* Memo = qobject_cast<QPlainTextEdit*>(Editor)) {
    // Setting the same text again would lose the cursor position and the undo history, so it is
    // set only when it differs.
    if (Memo->toPlainText() != Text) {
      Memo->setPlainText(Text);
      Memo->moveCursor(QTextCursor::End);
    }
  } else if (auto* Line = qobject_cast<QLineEdit*>(Editor)) {
    if (Line->text() != Text) Line->setText(Text);
  }
}

void TCellDelegate::setModelData(QWidget* Editor, QAbstractItemModel* Model, const QModelIndex& Index) const {
  if (auto* Memo = qobject_cast<QPlainTextEdit*>(Editor)) Model->setData(Index, Memo->toPlainText(), Qt::EditRole);
  else if (auto* Line = qobject_cast<QLineEdit*>(Editor)) Model->setData(Index, Line->text(), Qt::EditRole);
}

void TCellDelegate::updateEditorGeometry(QWidget* Editor, const QStyleOptionViewItem& Option,
                                         const QModelIndex& Index) const {
  QRect R = Option.rect;
  if (auto* Memo = qobject_cast<QPlainTextEdit*>(Editor)) {
    // The memo pops out below and to the right of the cell to show its lines.
    const int Lines = std::clamp(Memo->document()->blockCount() + 1, 3, kMemoMaxLines);
    // Lines is one more than the text has, within 3 and kMemoMaxLines: 2 lines give 3, 4 give 5
    // and 20 give 10.
    const int Height = Lines * Memo->fontMetrics().lineSpacing() + 2 * Memo->frameWidth() + 8;
    R.setWidth(std::max(R.width(), 200));
    R.setHeight(std::max(R.height(), Height));
    if (QWidget* Area = Editor->parentWidget()) {
      // In an area 300 high, a memo 120 high with its top at 250 gets bottom 299 and top 180. One
      // taller than the area starts at 0, so its first lines stay visible.
      if (R.bottom() > Area->height()) R.moveBottom(std::max(R.height() - 1, Area->height() - 1));
      if (R.right() > Area->width()) R.moveRight(std::max(R.width() - 1, Area->width() - 1));
    }
  }
  Editor->setGeometry(R);
}

bool TCellDelegate::eventFilter(QObject* Object, QEvent* Event) {
  auto* Editor = qobject_cast<QWidget*>(Object);
  if (!Editor || Event->type() != QEvent::KeyPress) return QStyledItemDelegate::eventFilter(Object, Event);
  auto* Key = static_cast<QKeyEvent*>(Event);
  const bool IsEnter = Key->key() == Qt::Key_Return || Key->key() == Qt::Key_Enter;
  // Enter on the keypad carries KeypadModifier and would not count as plain Enter without this
  // mask.
  const Qt::KeyboardModifiers Mods = Key->modifiers() & ~Qt::KeypadModifier;
  if (IsEnter && Mods == Qt::NoModifier) {
    // The commit has to come before the close, since the view lets go of the editor, and the text
    // in it, on closing.
    emit commitData(Editor);
    emit closeEditor(Editor, QAbstractItemDelegate::NoHint);
    if (FActions.Advance) FActions.Advance();
    return true;
  }
  if (IsEnter && (Mods == Qt::ControlModifier || Mods == Qt::ShiftModifier)) {
    if (auto* Line = qobject_cast<QLineEdit*>(Editor)) {
      // A line break turns the cell into a memo: the grid reopens it as one.
      const QString Text = Line->text();
      const int Pos = Line->cursorPosition();
      // With "abcd" and the cursor at 2, this passes 2 and the text with a line break between b
      // and c. The key is used up even when OpenMemo is not set.
      if (FActions.OpenMemo) FActions.OpenMemo(Pos, Text.left(Pos) + "\n" + Text.mid(Pos));
      return true;
    }
    if (auto* Memo = qobject_cast<QPlainTextEdit*>(Editor)) {
      Memo->insertPlainText("\n");
      return true;
    }
  }
  // The grid gets the remaining keys first, Enter with other modifiers included; what it declines
  // goes to the base class, which handles Tab and Escape.
  if (FActions.GridKey && FActions.GridKey(Key)) return true;
  return QStyledItemDelegate::eventFilter(Object, Event);
}

}  // namespace kv::ui::grid
