/*
 * Runs find and replace over a grid's sheet, with both dialogs sharing one set of search fields
 * and one search step. A search first commits the open cell editor, so that the sheet holds what
 * was just typed, then moves the current cell to the match and reopens the editor. Replacing one
 * cell goes through the model's setData, which makes the grid signal the edit; the batch without
 * prompts edits the sheet directly and signals once itself. The grid and the dialog service are
 * borrowed and must outlive the dialogs.
 */
#include "platform/ui/sheetgrid/grid/GridSearchDialog.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "platform/ui/sheetgrid/grid/SheetGrid.h"

namespace kv::ui::grid {

TGridFindDialog::TGridFindDialog(TSheetGrid* Grid, TDialogService& Dialogs, QWidget* Parent)
    : TGridFindDialog(Grid, Dialogs, Parent, false) {}

// Builds the rows common to both dialogs. With ForReplace it leaves the button column without
// Close and stretch, because the derived constructor appends its own buttons below "Find next".
// FReplaceEdit and FPrompt stay null in the plain find dialog.
TGridFindDialog::TGridFindDialog(TSheetGrid* Grid, TDialogService& Dialogs, QWidget* Parent, bool ForReplace)
    : QDialog(Parent), FGrid(Grid), FDialogs(Dialogs) {
  setWindowTitle(ForReplace ? "Replace text" : "Find text");
  auto* Fields = new QFormLayout;
  FFindEdit = new QLineEdit;
  Fields->addRow("Text to find", FFindEdit);
  if (ForReplace) {
    FReplaceEdit = new QLineEdit;
    Fields->addRow("Text to replace", FReplaceEdit);
  }
  FMatchCase = new QCheckBox("Match case");
  FWholeCell = new QCheckBox("Whole cell only");
  auto* OptionsBox = new QGroupBox("Options");
  auto* OptionsLayout = new QVBoxLayout(OptionsBox);
  OptionsLayout->addWidget(FMatchCase);
  OptionsLayout->addWidget(FWholeCell);
  if (ForReplace) {
    FPrompt = new QCheckBox("Prompt on replace");
    FPrompt->setChecked(true);
    OptionsLayout->addWidget(FPrompt);
  }
  auto* DirectionBox = new QGroupBox("Direction");
  auto* DirectionLayout = new QVBoxLayout(DirectionBox);
  auto* Forward = new QRadioButton("Forward");
  // Radio buttons under one parent exclude each other, so storing only FBackward is enough to know
  // the direction.
  Forward->setChecked(true);
  FBackward = new QRadioButton("Backward");
  DirectionLayout->addWidget(Forward);
  DirectionLayout->addWidget(FBackward);

  auto* Left = new QVBoxLayout;
  Left->addLayout(Fields);
  auto* Boxes = new QHBoxLayout;
  Boxes->addWidget(OptionsBox);
  Boxes->addWidget(DirectionBox);
  Left->addLayout(Boxes);

  FButtons = new QVBoxLayout;
  FFindButton = new QPushButton("Find next");
  FFindButton->setDefault(true);
  connect(FFindButton, &QPushButton::clicked, this, [this] { FindNext(); });
  FButtons->addWidget(FFindButton);
  if (!ForReplace) {
    auto* Close = new QPushButton("Close");
    connect(Close, &QPushButton::clicked, this, &QDialog::reject);
    FButtons->addWidget(Close);
    FButtons->addStretch();
  }
  auto* Main = new QHBoxLayout(this);
  Main->addLayout(Left, 1);
  Main->addLayout(FButtons);
}

// The fixed counts are read from the grid at each call, so a change made while the dialog is open
// takes effect in the next search.
TSearchOptions TGridFindDialog::Options() const {
  TSearchOptions O;
  O.MatchCase = FMatchCase->isChecked();
  O.WholeCell = FWholeCell->isChecked();
  O.Backward = FBackward->isChecked();
  O.FixedCols = FGrid->FixedCols();
  O.FixedRows = FGrid->FixedRows();
  return O;
}

bool TGridFindDialog::CurrentMatches() const {
  const QPoint At = FGrid->CurrentCell();
  // CurrentCell gives (-1, -1) when there is no current cell; the test on x keeps those
  // coordinates from reaching Cells.
  return At.x() >= 0 && CellMatches(FGrid->Cells(At.x(), At.y()), FFindEdit->text(), Options());
}

bool TGridFindDialog::FindNext() {
  const QString Text = FFindEdit->text();
  if (Text.isEmpty()) return false;
  FGrid->CommitEditor();
  const QPoint At = FGrid->CurrentCell();
  const auto Found = FindNextCell(FGrid->Sheet(), Text, {At.x(), At.y()}, Options());
  if (!Found) {
    // FFoundText is compared with the present text, so the message depends on this text's own
    // history: after a hit for "ab", a failed search for "ab" says there are no more, while one
    // for "cd" says it was not found.
    if (FFoundText == Text) FDialogs.MessageDlg("No more occurences of text " + Text, TMsgDlgType::mtInformation, mbOK);
    else FDialogs.MessageDlg("Could not find text", TMsgDlgType::mtInformation, mbOK);
    FGrid->ReopenEditor();
    return false;
  }
  FFoundText = Text;
  FGrid->SetCurrentCell(Found->Col, Found->Row);
  // Needed when the match is the cell that is already current: no change of current cell then
  // occurs to reopen the editor that CommitEditor closed.
  FGrid->ReopenEditor();
  return true;
}

TGridReplaceDialog::TGridReplaceDialog(TSheetGrid* Grid, TDialogService& Dialogs, QWidget* Parent)
    : TGridFindDialog(Grid, Dialogs, Parent, true) {
  auto* ReplaceButton = new QPushButton("Replace");
  auto* AllButton = new QPushButton("Replace all");
  auto* Close = new QPushButton("Close");
  connect(ReplaceButton, &QPushButton::clicked, this, [this] { Replace(); });
  connect(AllButton, &QPushButton::clicked, this, [this] { ReplaceAll(); });
  connect(Close, &QPushButton::clicked, this, &QDialog::reject);
  FButtons->addWidget(ReplaceButton);
  FButtons->addWidget(AllButton);
  FButtons->addWidget(Close);
  FButtons->addStretch();
}

void TGridReplaceDialog::ReplaceCell(int Col, int Row) {
  const QString New = ReplaceInCell(FGrid->Cells(Col, Row), FFindEdit->text(), FReplaceEdit->text(), Options());
  // Fixed cells have no model index and are left alone. setData, unlike SetCell, emits
  // CellChanged, which the grid turns into EditingDone.
  if (const QModelIndex I = FGrid->Model()->IndexOf(Col, Row); I.isValid())
    FGrid->Model()->setData(I, New, Qt::EditRole);
}

// Yes replaces and moves on, No only moves on, and Cancel stays on the cell. The result tells
// whether a further match was found, not whether anything was replaced.
bool TGridReplaceDialog::Replace() {
  if (FFindEdit->text().isEmpty()) return false;
  FGrid->CommitEditor();
  if (CurrentMatches()) {
    const QPoint At = FGrid->CurrentCell();
    const TModalResult Answer = FPrompt->isChecked()
                                    ? FDialogs.MessageDlg("Replace this occurence ?", TMsgDlgType::mtConfirmation,
                                                          mbYes | mbNo | mbCancel)
                                    : TModalResult::mrYes;
    if (Answer == TModalResult::mrCancel) {
      FGrid->ReopenEditor();
      return false;
    }
    if (Answer == TModalResult::mrYes) ReplaceCell(At.x(), At.y());
    // Recorded after No as well, so that a search that then fails reports no more occurrences
    // instead of text not found.
    FFoundText = FFindEdit->text();
  }
  return FindNext();
}

int TGridReplaceDialog::ReplaceAll() {
  const QString Text = FFindEdit->text();
  if (Text.isEmpty()) return 0;
  FGrid->CommitEditor();
  TSearchOptions O = Options();
  // The whole sheet is covered in one forward pass, whatever direction is chosen in the dialog.
  O.Backward = false;
  int Changed = 0;
  if (!FPrompt->isChecked()) {
    const QString With = FReplaceEdit->text();
    Changed = FGrid->Model()->EditCells([&](TSheetData& S) { return ReplaceAllCells(S, Text, With, O); });
    if (Changed) emit FGrid->EditingDone();
  } else {
    bool All = false;
    TCellPos At;
    while (auto Found = FindNextCell(FGrid->Sheet(), Text, At, O)) {
      // The search resumes from this cell whether or not it is replaced, so a refused cell is not
      // offered again, nor is one where "a" became "aa".
      At = *Found;
      FGrid->SetCurrentCell(At.Col, At.Row);
      if (!All) {
        const TModalResult Answer = FDialogs.MessageDlg("Replace this occurence ?", TMsgDlgType::mtConfirmation,
                                                        mbYes | mbNo | mbAll | mbCancel);
        if (Answer == TModalResult::mrCancel) break;
        if (Answer == TModalResult::mrNo) continue;
        All = Answer == TModalResult::mrAll;
      }
      // Making the cell current queues its editor, which can open while the prompt is showing. It
      // is closed before the replacement, since its old text could otherwise be committed over the
      // new one later.
      FGrid->CommitEditor();
      ReplaceCell(At.Col, At.Row);
      Changed++;
    }
  }
  // No change can also mean that the user refused each match, so a fresh search from the start
  // decides whether the text is really absent.
  if (Changed == 0 && !FindNextCell(FGrid->Sheet(), Text, {}, O))
    FDialogs.MessageDlg("Could not find text", TMsgDlgType::mtInformation, mbOK);
  FGrid->ReopenEditor();
  return Changed;
}

}  // namespace kv::ui::grid
