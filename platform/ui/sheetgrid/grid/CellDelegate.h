// TCellDelegate: the sheet grid's cell editors. A one-line cell is edited in a
// line editor; a cell holding line breaks opens a memo editor that pops out
// over the cell, tall enough for its lines. Enter finishes the edit and moves
// on; Ctrl+Enter (or Shift+Enter) starts a new line; Insert and Ctrl+Delete
// insert and delete rows; a multi-cell paste goes to the grid.
#pragma once

#include <QStyledItemDelegate>
#include <functional>

namespace kv::ui::grid {

class TCellDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  // What the grid does for keys the editors do not handle themselves.
  struct TActions {
    std::function<void()> Advance;                            // after Enter
    std::function<void(int CursorPos, const QString& Text)> OpenMemo;  // Ctrl+Enter in a line editor
    std::function<bool(QKeyEvent*)> GridKey;                  // rows, paste; true when handled
  };

  explicit TCellDelegate(TActions Actions, QObject* Parent = nullptr)
      : QStyledItemDelegate(Parent), FActions(std::move(Actions)) {}

  // Lines a memo editor shows at most before it scrolls.
  static constexpr int kMemoMaxLines = 10;

  QWidget* createEditor(QWidget* Parent, const QStyleOptionViewItem& Option,
                        const QModelIndex& Index) const override;
  void setEditorData(QWidget* Editor, const QModelIndex& Index) const override;
  void setModelData(QWidget* Editor, QAbstractItemModel* Model, const QModelIndex& Index) const override;
  void updateEditorGeometry(QWidget* Editor, const QStyleOptionViewItem& Option,
                            const QModelIndex& Index) const override;

 protected:
  bool eventFilter(QObject* Object, QEvent* Event) override;

 private:
  TActions FActions;
};

}  // namespace kv::ui::grid
