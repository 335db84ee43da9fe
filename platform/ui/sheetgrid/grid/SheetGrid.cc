/*
 * Connects a table view to a sheet whose fixed row and column appear as headers, translating
 * between sheet coordinates and header sections by the fixed counts. User edits follow one order:
 * commit the open editor, change the model, move the current cell, emit EditingDone. Setters and
 * loading change the model without that signal. A model reset leads to ApplyWidths, which sizes
 * the headers from the sheet, while header drags travel the other way and are written into the
 * sheet.
 */
#include "platform/ui/sheetgrid/grid/SheetGrid.h"

#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QTextDocument>

#include "platform/ui/sheetgrid/codec/SheetCodec.h"
#include "platform/ui/sheetgrid/import/DelimitedText.h"
#include "platform/ui/sheetgrid/import/SheetImport.h"
#include "platform/ui/sheetgrid/grid/CellDelegate.h"

namespace kv::ui::grid {

TSheetGrid::TSheetGrid(QWidget* Parent) : QTableView(Parent), FModel(new TSheetModel(this)) {
  TCellDelegate::TActions Actions;
  Actions.Advance = [this] { AdvanceOnEnter(); };
  Actions.OpenMemo = [this](int Pos, const QString& Text) { OpenMemo(Pos, Text); };
  // The delegate gets the same key handler that keyPressEvent uses, so row and paste keys can act
  // while a cell editor has the focus.
  Actions.GridKey = [this](QKeyEvent* Key) { return HandleGridKey(Key); };
  setItemDelegate(new TCellDelegate(std::move(Actions), this));
  setModel(FModel);
  setEditTriggers(QAbstractItemView::AllEditTriggers);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setSelectionBehavior(QAbstractItemView::SelectItems);
  setTabKeyNavigation(true);
  setShowGrid(true);
  setWordWrap(false);
  setCornerButtonEnabled(false);

  QHeaderView* H = horizontalHeader();
  H->setSectionsMovable(true);
  H->setSectionResizeMode(QHeaderView::Interactive);
  H->setHighlightSections(true);
  // A zero minimum lets narrow stored widths be applied as they are, instead of being raised to
  // the style's minimum.
  H->setMinimumSectionSize(0);
  QHeaderView* V = verticalHeader();
  V->setSectionsMovable(true);
  V->setSectionResizeMode(QHeaderView::Interactive);
  V->setDefaultSectionSize(kDefaultRowHeight);
  V->setMinimumSectionSize(0);
  V->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);

  connect(H, &QHeaderView::sectionMoved, this, &TSheetGrid::OnColumnMoved);
  connect(V, &QHeaderView::sectionMoved, this, &TSheetGrid::OnRowMoved);
  connect(H, &QHeaderView::sectionResized, this, &TSheetGrid::OnColumnResized);
  // Mouse events of a header arrive at its viewport, so the filter that detects the end of a width
  // drag has to sit there.
  H->viewport()->installEventFilter(this);
  // Connected after setModel, so on a reset the view's own handler runs first and the sections
  // exist when their widths are set.
  connect(FModel, &QAbstractItemModel::modelReset, this, &TSheetGrid::ApplyWidths);
  connect(FModel, &QAbstractItemModel::headerDataChanged, this, &TSheetGrid::FitFixedColumn);
  connect(FModel, &QAbstractItemModel::rowsInserted, this, &TSheetGrid::FitFixedColumn);
  connect(FModel, &QAbstractItemModel::rowsRemoved, this, &TSheetGrid::FitFixedColumn);
  // Only setData emits CellChanged. Code that calls SetCell, EditCells or the row and column
  // operations has to emit EditingDone itself, once per user action.
  connect(FModel, &TSheetModel::CellChanged, this, [this] { emit EditingDone(); });
  ApplyWidths();
}

void TSheetGrid::SetCells(int ACol, int ARow, const QString& Text) { FModel->SetCell(ACol, ARow, Text); }

void TSheetGrid::SetColCount(int Count) { FModel->SetSize(Count, RowCount()); }
void TSheetGrid::SetRowCount(int Count) { FModel->SetSize(ColCount(), Count); }

void TSheetGrid::SetColWidths(int ACol, int Width) {
  FModel->SetColWidth(ACol, Width);
  ApplyWidths();
}

void TSheetGrid::SetFixedCols(int Count) { FModel->SetFixed(Count, FixedRows()); }
void TSheetGrid::SetFixedRows(int Count) { FModel->SetFixed(FixedCols(), Count); }

void TSheetGrid::SetSheet(TSheetData Sheet) {
  FModel->SetSheet(std::move(Sheet));
}

void TSheetGrid::Clear() {
  // Works on a copy and puts it back through SetSheet, so the view learns of the change by a model
  // reset.
  TSheetData Sheet = FModel->Sheet();
  Sheet.ClearCells();
  SetSheet(std::move(Sheet));
}

QByteArray TSheetGrid::SaveToBytes() const { return SaveSheet(FModel->Sheet()); }

void TSheetGrid::LoadFromBytes(const QByteArray& Bytes, const QString& Name) {
  SetSheet(LoadSheet(Bytes, Name));  // throws before the grid changes
}

void TSheetGrid::SaveToFile(const QString& Path) const { SaveSheetToFile(FModel->Sheet(), Path); }

void TSheetGrid::LoadFromFile(const QString& Path) { SetSheet(LoadSheetFromFile(Path)); }

void TSheetGrid::ImportFile(const QString& Path) {
  // Read before anything is touched, so a failed import leaves the fixed counts as well as the
  // sheet unchanged.
  TSheetData Sheet = ImportSheetFile(Path);
  FModel->SetFixed(1, 1);
  SetSheet(std::move(Sheet));
}

bool TSheetGrid::SaveToHTML(const QString& Path, TDialogService& Dialogs) {
  if (QFileInfo::exists(Path) &&
      Dialogs.MessageDlg(QString("File %1 already exists\rOk to overwrite ?").arg(Path), TMsgDlgType::mtConfirmation,
                         mbYes | mbNo) != TModalResult::mrYes)
    return false;
  // Text still in the open editor is not yet in the sheet and would be missing from the export.
  CommitEditor();
  const QByteArray Html = SheetToHtml(FModel->Sheet(), FixedCols(), FixedRows(), FHTMLSettings);
  // QSaveFile writes to a temporary file and replaces the target only in commit(), so a failed or
  // short write leaves an existing file intact.
  QSaveFile File(Path);
  if (!File.open(QIODevice::WriteOnly) || File.write(Html) != Html.size() || !File.commit()) {
    Dialogs.MessageDlg("Cannot Create " + Path, TMsgDlgType::mtError, mbOK);
    return false;
  }
  return true;
}

QPoint TSheetGrid::CurrentCell() const {
  const QModelIndex I = currentIndex();
  if (!I.isValid()) return {-1, -1};
  return {FModel->SheetCol(I), FModel->SheetRow(I)};
}

QRect TSheetGrid::SelectionRect() const {
  // A null rectangle united with another gives the other, so the first cell sets the start. The
  // result is a bounding box: cells (1, 2) and (3, 4) give columns 1 to 3 and rows 2 to 4,
  // including cells that are not selected.
  QRect Out;
  for (const QModelIndex& I : selectionModel()->selectedIndexes())
    Out |= QRect(FModel->SheetCol(I), FModel->SheetRow(I), 1, 1);
  return Out;
}

void TSheetGrid::SetCurrentCell(int ACol, int ARow) {
  const QModelIndex I = FModel->IndexOf(ACol, ARow);
  // Fixed cells and positions outside the sheet have no valid index; the current cell then stays
  // where it is.
  if (I.isValid()) setCurrentIndex(I);
}

void TSheetGrid::CommitEditor() {
  const QModelIndex I = currentIndex();
  if (!I.isValid() || state() != QAbstractItemView::EditingState) return;
  if (QWidget* Editor = indexWidget(I)) {
    // Committing comes first because closing alone would drop the typed text. NoHint keeps the
    // view from opening a neighbouring editor. The commit can itself emit EditingDone, through
    // setData.
    commitData(Editor);
    closeEditor(Editor, QAbstractItemDelegate::NoHint);
  } else if (QWidget* Focus = QApplication::focusWidget(); Focus && Focus->parentWidget() == viewport()) {
    commitData(Focus);
    closeEditor(Focus, QAbstractItemDelegate::NoHint);
  }
}

bool TSheetGrid::InsertRowAt(int ARow) {
  CommitEditor();
  const QPoint At = CurrentCell();
  if (!FModel->InsertSheetRows(ARow, 1)) return false;
  // Qt keeps the old current cell, which has moved down with its row, so the new row must be
  // selected explicitly. The clamp matches the model's own: row 99 in a sheet of 5 rows appends,
  // and row 5 becomes current.
  SetCurrentCell(At.x() < 0 ? FixedCols() : At.x(), std::clamp(ARow, FixedRows(), RowCount() - 1));
  emit EditingDone();
  return true;
}

bool TSheetGrid::DeleteRowAt(int ARow) {
  CommitEditor();
  const QPoint At = CurrentCell();
  if (!FModel->RemoveSheetRows(ARow, 1)) return false;
  // Deleting the last row moves to the one above: with 5 rows, deleting row 4 leaves 4 rows and
  // selects row 3.
  SetCurrentCell(At.x() < 0 ? FixedCols() : At.x(), std::min(ARow, RowCount() - 1));
  emit EditingDone();
  return true;
}

void TSheetGrid::PasteText(const QString& Text) {
  CommitEditor();
  QPoint At = CurrentCell();
  if (At.x() < 0) At = {FixedCols(), FixedRows()};
  QString Clip = Text;
  if (Clip.endsWith(u'\n')) Clip.chop(1);  // a copied range ends with a line break
  if (Clip.endsWith(u'\r')) Clip.chop(1);
  TImportedTable Table;
  try {
    Table = ReadDelimitedText(Clip.toUtf8(), QChar(u'\t'), "clipboard");
  } catch (const std::exception&) {
    return;  // more than a sheet can hold: nothing is pasted
  }
  if (Table.RowCount() == 0) return;
  // Pasting 4 columns at column 3 needs 7 columns. The need is capped at the sheet's limits, and
  // the resize below takes the larger of need and present size, so a paste does not shrink the
  // sheet.
  const int NeedCols = std::min(kMaxColCount, At.x() + Table.ColCount());
  const int NeedRows = std::min(kMaxRowCount, At.y() + Table.RowCount());
  FModel->EditCells([&](TSheetData& S) {
    if (NeedCols > S.ColCount() || NeedRows > S.RowCount())
      S.SetSize(std::max(NeedCols, S.ColCount()), std::max(NeedRows, S.RowCount()));
    for (int R = 0; R < Table.RowCount(); R++)
      for (int C = 0; C < Table.ColCount(); C++) S.SetCell(At.x() + C, At.y() + R, Table.Cell(R, C));
    return 0;
  });
  SetCurrentCell(At.x(), At.y());
  emit EditingDone();
}

void TSheetGrid::AdvanceOnEnter() {
  QPoint At = CurrentCell();
  if (At.x() < 0) return;
  int C = At.x(), R = At.y();
  if (AdvanceDirection == TAdvanceDirection::adLeftRight) {
    if (C + 1 < ColCount()) C++;
    else C = FixedCols(), R++;
  } else {
    R++;
  }
  if (R >= RowCount()) {
    if (!AdvanceInsert || !FModel->InsertSheetRows(RowCount(), 1)) {
      // The current cell does not change here, so nothing else would reopen the editor after Enter
      // finished the edit.
      ReopenEditor();
      return;
    }
    emit EditingDone();
  }
  SetCurrentCell(C, R);
}

void TSheetGrid::OpenMemo(int CursorPos, const QString& Text) {
  const QModelIndex I = currentIndex();
  if (!I.isValid()) return;
  // The open editor is closed without a commit, because Text is what the cell is to hold. It is
  // stored in the model before edit() is called, since the new editor loads its content from
  // there.
  if (QWidget* Editor = QApplication::focusWidget(); Editor && Editor->parentWidget() == viewport())
    closeEditor(Editor, QAbstractItemDelegate::RevertModelCache);
  FModel->setData(I, Text, Qt::EditRole);
  edit(I);
  if (auto* Memo = viewport()->findChild<QPlainTextEdit*>("CellMemoEditor")) {
    QTextCursor Cur = Memo->textCursor();
    // Places the cursor one character after CursorPos, limited to the end of the text: position 5
    // in a text of 5 characters stays 5.
    Cur.setPosition(std::min<int>(CursorPos + 1, Memo->toPlainText().size()));
    Memo->setTextCursor(Cur);
  }
}

bool TSheetGrid::HandleGridKey(QKeyEvent* Key) {
  // Keys on the numeric pad carry an extra modifier, which is removed so that its Insert and
  // Delete work too.
  const Qt::KeyboardModifiers Mods = Key->modifiers() & ~Qt::KeypadModifier;
  if (Key->key() == Qt::Key_Insert && Mods == Qt::NoModifier) {
    const QPoint At = CurrentCell();
    InsertRowAt(At.y() < 0 ? FixedRows() : At.y());
    return true;
  }
  if (Key->key() == Qt::Key_Delete && Mods == Qt::ControlModifier) {
    const QPoint At = CurrentCell();
    if (At.y() >= 0) DeleteRowAt(At.y());
    // Reported as handled even when no row was deleted, so the key does not go on to act as a text
    // command in the editor.
    return true;
  }
  if (Key->matches(QKeySequence::Paste)) {
    const QMimeData* Mime = QApplication::clipboard()->mimeData();
    QString Text = Mime ? Mime->text() : QString();
    if (Text.isEmpty() && Mime && Mime->hasHtml()) {
      QTextDocument Doc;  // rich text: its plain text, tables as tab-separated lines
      Doc.setHtml(Mime->html());
      Text = Doc.toPlainText();
    }
    // One line without tabs is the editor's own paste.
    QString Trimmed = Text;
    while (Trimmed.endsWith(u'\n') || Trimmed.endsWith(u'\r')) Trimmed.chop(1);
    // Trailing line breaks do not count: "abc" with a line break is left to the editor, while "a",
    // tab, "b" is spread over cells. A single line that exists only as HTML is still pasted here,
    // from the text extracted above.
    if (!Trimmed.contains(u'\t') && !Trimmed.contains(u'\n') && !Trimmed.contains(u'\r')) {
      if (!Mime || Mime->hasText()) return false;
    }
    PasteText(Text);
    return true;
  }
  return false;
}

void TSheetGrid::keyPressEvent(QKeyEvent* Event) {
  if (HandleGridKey(Event)) return;
  if (Event->matches(QKeySequence::Paste)) {  // no editor open: the text goes to the cell
    PasteText(QApplication::clipboard()->text());
    return;
  }
  if ((Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter) && Event->modifiers() == Qt::NoModifier) {
    AdvanceOnEnter();
    return;
  }
  if (Event->key() == Qt::Key_Delete && Event->modifiers() == Qt::NoModifier) {
    // Delete empties the selected cells.
    bool Changed = false;
    // SetCell is used instead of setData so that clearing many cells gives one EditingDone, and
    // none when all were empty already.
    for (const QModelIndex& I : selectionModel()->selectedIndexes())
      Changed |= FModel->SetCell(FModel->SheetCol(I), FModel->SheetRow(I), QString());
    if (Changed) emit EditingDone();
    return;
  }
  QTableView::keyPressEvent(Event);
}

void TSheetGrid::currentChanged(const QModelIndex& Current, const QModelIndex& Previous) {
  QTableView::currentChanged(Current, Previous);
  ReopenEditor();  // always in edit mode
}

void TSheetGrid::ReopenEditor() {
  const QModelIndex Current = currentIndex();
  if (!Current.isValid() || !isVisible()) return;
  // By the time the queued call runs, the current cell may have changed again. Moving quickly from
  // A to B to C leaves a call for B that finds C current and does nothing. The persistent index
  // follows its cell when rows are inserted, and repeated requests are harmless because an open
  // editor is left as it is.
  QMetaObject::invokeMethod(
      this,
      [this, Target = QPersistentModelIndex(Current)] {
        if (Target.isValid() && Target == currentIndex() && state() != QAbstractItemView::EditingState)
          edit(Target);
      },
      Qt::QueuedConnection);
}

void TSheetGrid::focusInEvent(QFocusEvent* Event) {
  QTableView::focusInEvent(Event);
  emit Entered();
}

void TSheetGrid::ApplyWidths() {
  // Resizing sections makes the header report each new size. The flag stops OnColumnResized from
  // storing these as user changes and marking a drag.
  FApplyingWidths = true;
  const TSheetData& S = FModel->Sheet();
  QHeaderView* H = horizontalHeader();
  for (int C = FixedCols(); C < S.ColCount(); C++) H->resizeSection(C - FixedCols(), S.ColWidth(C));
  verticalHeader()->setVisible(FixedCols() > 0);
  horizontalHeader()->setVisible(FixedRows() > 0);
  FitFixedColumn();
  FApplyingWidths = false;
}

// The fixed column's stored width is its least: it widens to show its
// longest text (three-digit row numbers do not fit 25 pixels).
void TSheetGrid::FitFixedColumn() {
  if (FixedCols() == 0) return;
  QHeaderView* V = verticalHeader();
  V->setFixedWidth(std::max(FModel->Sheet().ColWidth(0), V->sizeHint().width()));
}

void TSheetGrid::OnColumnMoved(int Logical, int OldVisual, int NewVisual) {
  // The header only moved its section; the cells move instead, and the
  // header goes back to showing sections in model order.
  QHeaderView* H = horizontalHeader();
  {
    // Moving the section back would emit sectionMoved again and re-enter this handler.
    const QSignalBlocker Block(H);
    H->moveSection(NewVisual, OldVisual);
  }
  // The typed text must reach its cell before the cell moves. As the header is always put back in
  // model order, Logical is also the model column: dragging section 0 to 2 with one fixed column
  // moves sheet column 1 to 3.
  CommitEditor();
  if (FModel->MoveSheetCol(Logical + FixedCols(), NewVisual + FixedCols())) {
    // Header sizes belong to positions, so after the move they are set again from the sheet's
    // columns.
    ApplyWidths();
    emit EditingDone();
  }
}

void TSheetGrid::OnRowMoved(int Logical, int OldVisual, int NewVisual) {
  QHeaderView* V = verticalHeader();
  {
    const QSignalBlocker Block(V);
    V->moveSection(NewVisual, OldVisual);
  }
  CommitEditor();
  if (FModel->MoveSheetRow(Logical + FixedRows(), NewVisual + FixedRows())) emit EditingDone();
}

void TSheetGrid::OnColumnResized(int Logical, int OldSize, int NewSize) {
  if (FApplyingWidths) return;
  // Runs for each step of a drag. The width is stored at once, but EditingDone waits for the mouse
  // release seen in eventFilter.
  FModel->SetColWidth(Logical + FixedCols(), NewSize);
  FWidthsDragged = true;
}

bool TSheetGrid::eventFilter(QObject* Object, QEvent* Event) {
  if (Object == horizontalHeader()->viewport() && Event->type() == QEvent::MouseButtonRelease && FWidthsDragged) {
    // Cleared before the signal, so a later release without a new resize emits nothing. The event
    // is still passed on, because the header needs it to end its drag.
    FWidthsDragged = false;
    emit EditingDone();
  }
  return QTableView::eventFilter(Object, Event);
}

}  // namespace kv::ui::grid
