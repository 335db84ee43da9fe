// One undoable change of a diagram: the diagram before and after. Diagrams
// share their pictures and texts, so keeping both costs little; applying one
// reuses the scene's items by id.
#pragma once

#include <QUndoCommand>

#include "platform/ui/diagram/model/Diagram.h"

namespace kv::ui::diagram {

class TDiagramScene;

class TDiagramChange : public QUndoCommand {
 public:
  TDiagramChange(const QString& Text, TDiagramScene* Scene, TDiagram Before, TDiagram After);
  void undo() override;
  void redo() override;

 private:
  TDiagramScene* FScene;  // outlives the undo stack's commands
  TDiagram FBefore;
  TDiagram FAfter;
};

}  // namespace kv::ui::diagram
