/*
 * Lets the user pick one character from a grid showing a range of Unicode, in a font of their
 * choice. The subset box and kBlocks share their indexes, so a change of subset leads straight to
 * FillBlock, which rebuilds the grid. Each cell carries its character as data, and Symbol reads it
 * back from the current cell. SelectSymbol goes the other way, from a character to its block and
 * cell.
 */
#include "platform/ui/wordprocessor/editor/DocSymbolDlg.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontComboBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "platform/ui/wordprocessor/editor/DocDialogParts.h"

namespace kv::ui::wp {
namespace {

// First and Last both belong to the block. Being char16_t, they reach just those characters that
// fit in a single QChar.
struct TBlock {
  const char* Name;
  char16_t First, Last;
};
const TBlock kBlocks[] = {
    {QT_TRANSLATE_NOOP("TDocSymbolDlg", "Latin-1"), 0x00A0, 0x00FF},
    {QT_TRANSLATE_NOOP("TDocSymbolDlg", "Latin Extended-A"), 0x0100, 0x017F},
    {QT_TRANSLATE_NOOP("TDocSymbolDlg", "Greek"), 0x0370, 0x03FF},
    {QT_TRANSLATE_NOOP("TDocSymbolDlg", "Cyrillic"), 0x0400, 0x04FF},
    {QT_TRANSLATE_NOOP("TDocSymbolDlg", "Punctuation"), 0x2000, 0x206F},
    {QT_TRANSLATE_NOOP("TDocSymbolDlg", "Currency"), 0x20A0, 0x20CF},
    {QT_TRANSLATE_NOOP("TDocSymbolDlg", "Letterlike"), 0x2100, 0x214F},
    {QT_TRANSLATE_NOOP("TDocSymbolDlg", "Arrows"), 0x2190, 0x21FF},
    {QT_TRANSLATE_NOOP("TDocSymbolDlg", "Mathematical operators"), 0x2200, 0x22FF},
    {QT_TRANSLATE_NOOP("TDocSymbolDlg", "Box drawing and shapes"), 0x2500, 0x25FF},
    {QT_TRANSLATE_NOOP("TDocSymbolDlg", "Miscellaneous symbols"), 0x2600, 0x26FF},
};

}  // namespace

TDocSymbolDlg::TDocSymbolDlg(QWidget* Parent) : QDialog(Parent) {
  setObjectName("DocSymbolDlg1");
  setWindowTitle(tr("Symbol"));
  FFont = new QFontComboBox(this);
  FFont->setObjectName("Font");
  FBlock = new QComboBox(this);
  FBlock->setObjectName("Block");
  // Items are added in table order, which makes the combo box index an index into kBlocks.
  for (const TBlock& B : kBlocks) FBlock->addItem(tr(B.Name));
  FGrid = new QTableWidget(this);
  FGrid->setObjectName("Symbols");
  FGrid->setColumnCount(kColumns);
  FGrid->horizontalHeader()->hide();
  FGrid->verticalHeader()->hide();
  FGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  // With editing off a double click cannot open a cell editor; it accepts the dialog instead.
  FGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FGrid->setSelectionMode(QAbstractItemView::SingleSelection);
  FGrid->setMinimumWidth(kColumns * 32);
  auto* Form = new QFormLayout;
  Form->addRow(tr("Font:"), FFont);
  Form->addRow(tr("Subset:"), FBlock);
  Form->addRow(FGrid);
  FinishDialogLayout(this, Form)->button(QDialogButtonBox::Ok)->setText(tr("Insert"));
  connect(FGrid, &QTableWidget::cellDoubleClicked, this, &QDialog::accept);
  // Connected after the items are in, so adding them does not trigger a fill; the constructor
  // fills the first block itself at the end.
  connect(FBlock, &QComboBox::currentIndexChanged, this, &TDocSymbolDlg::FillBlock);
  connect(FFont, &QFontComboBox::currentFontChanged, this, [this](const QFont& F) {
    QFont Shown = F;
    Shown.setPointSize(14);
    FGrid->setFont(Shown);
  });
  FillBlock(0);
}

// A combo box reports -1 when it has no current item, so the index is checked before use.
void TDocSymbolDlg::FillBlock(int Index) {
  if (Index < 0 || Index >= static_cast<int>(std::size(kBlocks))) return;
  const TBlock& B = kBlocks[Index];
  const int Count = B.Last - B.First + 1;
  FGrid->clear();
  // Rounds up so that a part-filled last row would still get its place. Latin-1 has 0xFF - 0xA0 +
  // 1 = 96 characters, which makes (96 + 15) / 16 = 6 rows.
  FGrid->setRowCount((Count + kColumns - 1) / kColumns);
  for (int I = 0; I < Count; I++) {
    const QChar C(static_cast<char16_t>(B.First + I));
    auto* Item = new QTableWidgetItem(QString(C));
    Item->setTextAlignment(Qt::AlignCenter);
    Item->setData(Qt::UserRole, C);
    FGrid->setItem(I / kColumns, I % kColumns, Item);
  }
  FGrid->setCurrentCell(0, 0);
}

// A character outside the listed blocks leaves the selection as it was. The ranges do not overlap,
// so one block at most matches.
void TDocSymbolDlg::SelectSymbol(QChar C) {
  for (int I = 0; I < static_cast<int>(std::size(kBlocks)); I++)
    if (C.unicode() >= kBlocks[I].First && C.unicode() <= kBlocks[I].Last) {
      FBlock->setCurrentIndex(I);
      // setCurrentIndex sends no signal if the block is already current, so the grid is filled
      // here in either case. This must come before the cell is chosen, because FillBlock selects
      // the first one.
      FillBlock(I);
      const int At = C.unicode() - kBlocks[I].First;
      // For U+20AC, At is 0x20AC - 0x20A0 = 12, which is row 0, column 12.
      FGrid->setCurrentCell(At / kColumns, At % kColumns);
    }
}

// Gives a null QChar when there is no current cell.
QChar TDocSymbolDlg::Symbol() const {
  const QTableWidgetItem* Item = FGrid->currentItem();
  return Item ? Item->data(Qt::UserRole).toChar() : QChar();
}

QString TDocSymbolDlg::FontFamily() const { return FFont->currentFont().family(); }

}  // namespace kv::ui::wp
