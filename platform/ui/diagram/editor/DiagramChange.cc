/*
 * Undoes and redoes an edit by handing the scene a whole stored diagram, so no edit needs inverse
 * code of its own.
 */
#include "platform/ui/diagram/editor/DiagramChange.h"

#include "platform/ui/diagram/editor/DiagramScene.h"

namespace kv::ui::diagram {

TDiagramChange::TDiagramChange(const QString& Text, TDiagramScene* Scene, TDiagram Before,
                               TDiagram After)
    : QUndoCommand(Text), FScene(Scene), FBefore(std::move(Before)), FAfter(std::move(After)) {}

void TDiagramChange::undo() { FScene->ApplyDiagram(FBefore); }

// QUndoStack::push calls this at once, so pushing the command is what applies the edit.
void TDiagramChange::redo() { FScene->ApplyDiagram(FAfter); }

}  // namespace kv::ui::diagram
