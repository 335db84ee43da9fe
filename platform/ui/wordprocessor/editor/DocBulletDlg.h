// Bullets and numbering of the selected paragraphs: the list style (or
// none) and the level.
#pragma once

#include <QDialog>
#include <QTextCursor>
#include <QTextListFormat>

class QListWidget;
class QSpinBox;

namespace kv::ui::wp {

class TDocBulletDlg : public QDialog {
  Q_OBJECT
 public:
  explicit TDocBulletDlg(QWidget* Parent = nullptr);
  void LoadFrom(const QTextCursor& Cursor);
  // Style 0: no list.
  void Select(int Style, int Level);
  int SelectedStyle() const;
  void ApplyTo(QTextCursor& Cursor) const;

 private:
  QListWidget* FStyles;
  QSpinBox* FLevel;
};

}  // namespace kv::ui::wp
