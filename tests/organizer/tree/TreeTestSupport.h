// A collection with its archive, the real tree widget shown offscreen, a
// scripted dialog service and the tree's controller over them; and trees
// compared by what the saved rows keep (caption, identifier, image).
#pragma once

#include <QApplication>
#include <QTest>
#include <memory>
#include <string>

#include "archive/Parcelon.h"
#include "organizer/tree/NodeTreeController.h"
#include "platform/ui/ScriptedDialogService.h"
#include "platform/ui/tree/widget/NodeTree.h"
#include "tests/organizer/data/DataFormTestSupport.h"

namespace kv::organizer::test {

// What a rebuilt tree has of the tree that was saved: the caption as the
// rows keep it, the identifier and the image; no type, no expansion.
inline ui::tree::TTreeNodes Kept(ui::tree::TTreeNodes Nodes) {
  std::vector<ui::tree::TTreeNodes*> stack{&Nodes};
  while (!stack.empty()) {
    ui::tree::TTreeNodes* list = stack.back();
    stack.pop_back();
    for (ui::tree::TTreeNode& n : *list) {
      n.Caption = std::string(ui::tree::CutUtf8(n.Caption, ui::tree::kRowDescriptionBytes));
      n.TypeName.clear();
      n.Expanded = false;
      n.SelectedIndex = n.ImageIndex;
      stack.push_back(&n.Children);
    }
  }
  return Nodes;
}

struct TTreeFixture : TCollection {
  std::unique_ptr<archive::TParcelon> Archive =
      std::make_unique<archive::TParcelon>(Dir.File("notes.kbx"), archive::TParcelon::kModeCreate, "", "", "", 0);
  ui::TScriptedDialogService Dialogs;
  ui::tree::TNodeTree Tree;
  TNodeTreeController Control{Tree, *Form, Dialogs};

  TTreeFixture() {
    Control.SetArchive(Archive.get());
    Tree.addActions({Control.ActNodeAdd, Control.ActNodeRootAdd, Control.ActNodeDetele});
    Tree.resize(400, 600);
    Tree.show();
    QApplication::setActiveWindow(&Tree);
    Tree.setFocus();
  }
  ~TTreeFixture() { Control.SetArchive(nullptr); }

  // A NodeData row of the type; its NodeID.
  int32_t AddNodeRow(const char* Type = "Files") {
    kv::engine::sql::TZYRTable& nodes = Form->TblNodeData;
    nodes.Append();
    nodes.FieldByName("Nodetype").SetAsString(Type);
    nodes.Post();
    return nodes.FieldByName("NodeID").GetAsInteger();
  }
};

}  // namespace kv::organizer::test
