// The find and replace dialogs of the sheet grid. Both search from the cell
// after the current one, row by row (or back), through the cells that are
// not fixed; messages go through the dialog service so tests can answer them.
#pragma once

#include <QDialog>

#include "platform/ui/DialogService.h"
#include "platform/ui/sheetgrid/codec/SheetSearch.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QVBoxLayout;

namespace kv::ui::grid {

class TSheetGrid;

// The find dialog ("Find text"); the replace dialog adds to it.
class TGridFindDialog : public QDialog {
  Q_OBJECT
 public:
  TGridFindDialog(TSheetGrid* Grid, TDialogService& Dialogs, QWidget* Parent = nullptr);

  // Moves to the next cell holding the text; when there is none, says
  // "Could not find text", or "No more occurences of text <text>" once a
  // cell was found. True when found.
  bool FindNext();

  QLineEdit* FindEdit() const { return FFindEdit; }
  QCheckBox* MatchCaseBox() const { return FMatchCase; }
  QCheckBox* WholeCellBox() const { return FWholeCell; }
  QRadioButton* BackwardButton() const { return FBackward; }
  QPushButton* FindButton() const { return FFindButton; }

 protected:
  // For the replace dialog: its caption and extra rows above the buttons.
  TGridFindDialog(TSheetGrid* Grid, TDialogService& Dialogs, QWidget* Parent, bool ForReplace);
  TSearchOptions Options() const;
  // The current cell when it holds the text.
  bool CurrentMatches() const;

  TSheetGrid* FGrid;
  TDialogService& FDialogs;
  QLineEdit* FFindEdit;
  QLineEdit* FReplaceEdit = nullptr;  // replace dialog only
  QCheckBox* FMatchCase;
  QCheckBox* FWholeCell;
  QCheckBox* FPrompt = nullptr;       // replace dialog only
  QRadioButton* FBackward;
  QPushButton* FFindButton;
  QVBoxLayout* FButtons;
  QString FFoundText;                 // the text a cell was last found for
};

// The replace dialog ("Replace text").
class TGridReplaceDialog : public TGridFindDialog {
  Q_OBJECT
 public:
  TGridReplaceDialog(TSheetGrid* Grid, TDialogService& Dialogs, QWidget* Parent = nullptr);

  // Replaces in the current cell when it holds the text (asking "Replace
  // this occurence ?" when prompting is on), then finds the next one.
  bool Replace();
  // Replaces in every cell (asking per cell when prompting); the number of
  // cells changed. "Could not find text" when none held it.
  int ReplaceAll();

  QLineEdit* ReplaceEdit() const { return FReplaceEdit; }
  QCheckBox* PromptBox() const { return FPrompt; }

 private:
  // Puts new text into a cell as an edit (the grid signals EditingDone).
  void ReplaceCell(int Col, int Row);
};

}  // namespace kv::ui::grid
