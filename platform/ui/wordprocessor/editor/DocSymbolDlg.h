// Symbol: a character chosen from a Unicode block in a chosen font.
#pragma once

#include <QChar>
#include <QDialog>

class QComboBox;
class QFontComboBox;
class QTableWidget;

namespace kv::ui::wp {

class TDocSymbolDlg : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kColumns = 16;
  explicit TDocSymbolDlg(QWidget* Parent = nullptr);
  QChar Symbol() const;
  QString FontFamily() const;
  // Shows the block holding C and selects C.
  void SelectSymbol(QChar C);

 private:
  void FillBlock(int Index);

  QFontComboBox* FFont;
  QComboBox* FBlock;
  QTableWidget* FGrid;
};

}  // namespace kv::ui::wp
