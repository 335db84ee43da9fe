/*
 * Lets the user choose a list style and a level and applies them to paragraphs. Each row of the
 * style list carries its numeric style as item data, so selecting and reading back go by that
 * number and not by the row. The caller fills the dialog from a cursor, runs it and, once it is
 * accepted, passes a cursor to apply the choice to. Style 0 stands for no list throughout.
 */
#include "platform/ui/wordprocessor/editor/DocBulletDlg.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QListWidget>
#include <QSpinBox>
#include <QTextBlock>
#include <QTextList>
#include <QVBoxLayout>

#include "platform/ui/wordprocessor/editor/DocDialogParts.h"

namespace kv::ui::wp {
namespace {

struct TStyleName {
  int Style;
  const char* Name;
};
const TStyleName kStyles[] = {
    {0, QT_TRANSLATE_NOOP("TDocBulletDlg", "None")},
    {QTextListFormat::ListDisc, QT_TRANSLATE_NOOP("TDocBulletDlg", "\u2022 Bullet")},
    {QTextListFormat::ListCircle, QT_TRANSLATE_NOOP("TDocBulletDlg", "\u25E6 Circle")},
    {QTextListFormat::ListSquare, QT_TRANSLATE_NOOP("TDocBulletDlg", "\u25AA Square")},
    {QTextListFormat::ListDecimal, QT_TRANSLATE_NOOP("TDocBulletDlg", "1. 2. 3.")},
    {QTextListFormat::ListLowerAlpha, QT_TRANSLATE_NOOP("TDocBulletDlg", "a. b. c.")},
    {QTextListFormat::ListUpperAlpha, QT_TRANSLATE_NOOP("TDocBulletDlg", "A. B. C.")},
    {QTextListFormat::ListLowerRoman, QT_TRANSLATE_NOOP("TDocBulletDlg", "i. ii. iii.")},
    {QTextListFormat::ListUpperRoman, QT_TRANSLATE_NOOP("TDocBulletDlg", "I. II. III.")},
};

}  // namespace

TDocBulletDlg::TDocBulletDlg(QWidget* Parent) : QDialog(Parent) {
  setObjectName("DocBulletDlg1");
  setWindowTitle(tr("Bullets and numbering"));
  FStyles = new QListWidget(this);
  FStyles->setObjectName("Styles");
  for (const TStyleName& S : kStyles) {
    auto* Item = new QListWidgetItem(QString::fromUtf8(S.Name), FStyles);
    Item->setData(Qt::UserRole, S.Style);
  }
  FLevel = new QSpinBox(this);
  FLevel->setObjectName("Level");
  FLevel->setRange(1, 9);
  auto* Form = new QFormLayout;
  Form->addRow(FStyles);
  Form->addRow(tr("Level:"), FLevel);
  connect(FStyles, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
  FinishDialogLayout(this, Form);
  // Needs both widgets, so it comes after they are built; the dialog starts at no list, level 1.
  Select(0, 1);
}

void TDocBulletDlg::Select(int Style, int Level) {
  for (int I = 0; I < FStyles->count(); I++)
    if (FStyles->item(I)->data(Qt::UserRole).toInt() == Style) FStyles->setCurrentRow(I);
  // The spin box clamps to its range: a list with indent 12 shows as level 9.
  FLevel->setValue(Level);
}

int TDocBulletDlg::SelectedStyle() const {
  const QListWidgetItem* Item = FStyles->currentItem();
  // No current row counts as no list.
  return Item ? Item->data(Qt::UserRole).toInt() : 0;
}

void TDocBulletDlg::LoadFrom(const QTextCursor& Cursor) {
  const QTextList* List = Cursor.currentList();
  if (List) Select(List->format().style(), List->format().indent());
  else Select(0, 1);
}

void TDocBulletDlg::ApplyTo(QTextCursor& Cursor) const {
  const int Style = SelectedStyle();
  QTextList* List = Cursor.currentList();
  if (Style == 0) {
    if (!List) return;
    // Take the selected paragraphs out of their list.
    QTextCursor C = Cursor;
    // The end is read first, because setPosition drops the selection of the copy.
    const int End = C.selectionEnd();
    C.setPosition(C.selectionStart());
    for (QTextBlock B = C.block(); B.isValid() && B.position() <= End; B = B.next())
      if (QTextList* L = B.textList()) {
        L->remove(B);
        QTextCursor Reset(B);
        // Removing a block from its list adds the list's indent to the block's own, so a level 2
        // item would stay indented by 2 without the reset. The format is read after the removal;
        // one read before would still tie the block to the list.
        QTextBlockFormat F = B.blockFormat();
        F.setIndent(0);
        Reset.setBlockFormat(F);
      }
    return;
  }
  QTextListFormat F;
  F.setStyle(static_cast<QTextListFormat::Style>(Style));
  F.setIndent(FLevel->value());
  // An existing list is reformatted as a whole, with its paragraphs outside the selection too;
  // otherwise the selected paragraphs become a new list.
  if (List) List->setFormat(F);
  else Cursor.createList(F);
}

}  // namespace kv::ui::wp
