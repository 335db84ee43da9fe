// Table: rows and columns of a new table, or the border, padding and
// column width of the table holding the caret.
#pragma once

#include <QDialog>
#include <QTextCursor>

class QDoubleSpinBox;
class QSpinBox;
class QTextTable;

namespace kv::ui::wp {

class TDocTableDlg : public QDialog {
  Q_OBJECT
 public:
  explicit TDocTableDlg(QWidget* Parent = nullptr);
  // Table: the table to edit, or null to insert a new one.
  void LoadFrom(const QTextTable* Table);
  void SetValues(int Rows, int Columns, double BorderPx, double PaddingPx, double ColumnCm);
  void ApplyTo(QTextCursor& Cursor, QTextTable* Table) const;

 private:
  QSpinBox* FRows;
  QSpinBox* FColumns;
  QDoubleSpinBox* FBorder;   // pixels
  QDoubleSpinBox* FPadding;  // pixels
  QDoubleSpinBox* FWidth;    // column width in cm, 0: automatic
};

}  // namespace kv::ui::wp
