/*
 * Creates the editor first, because both rulers are handed it, and sets the three in a grid whose
 * stretch goes to the editor's cell.
 */
#include "platform/ui/wordprocessor/editor/DocEditorPane.h"

#include <QGridLayout>

#include "platform/ui/wordprocessor/editor/DocEditor.h"
#include "platform/ui/wordprocessor/editor/DocRuler.h"
#include "platform/ui/wordprocessor/editor/DocVertRuler.h"

namespace kv::ui::wp {

TDocEditorPane::TDocEditorPane(QWidget* Parent) : QWidget(Parent) {
  FEditor = new TDocEditor(this);
  FEditor->setObjectName("DBRichEdit1");
  FRuler = new TDocRuler(FEditor, this);
  FVertRuler = new TDocVertRuler(FEditor, this);
  auto* Grid = new QGridLayout(this);
  Grid->setContentsMargins(0, 0, 0, 0);
  Grid->setSpacing(0);
  // Spans both columns, so this ruler also covers the corner above the vertical one.
  Grid->addWidget(FRuler, 0, 0, 1, 2);
  Grid->addWidget(FVertRuler, 1, 0);
  Grid->addWidget(FEditor, 1, 1);
  Grid->setRowStretch(1, 1);
  Grid->setColumnStretch(1, 1);
  // Focus given to the pane lands in the editor.
  setFocusProxy(FEditor);
}

void TDocEditorPane::SetRulersVisible(bool Visible) {
  FRuler->setVisible(Visible);
  FVertRuler->setVisible(Visible);
}

}  // namespace kv::ui::wp
