// ISearchHost: what the find window asks of the main window when the user
// goes to a hit. The main window implements it over its tree and views.
#pragma once

#include <QString>
#include <cstdint>

class QTreeWidgetItem;

namespace kv::ui::tree {
class TNodeTree;
}

namespace kv::organizer::search {

class ISearchHost {
 public:
  virtual ~ISearchHost() = default;
  // The live node tree; null while no collection is open.
  virtual ui::tree::TNodeTree* SearchTree() = 0;
  // Selects Item as a click would: the node's row is located and its view shown.
  virtual void SelectNode(QTreeWidgetItem* Item) = 0;
  // The files view on its tab (index 2), with file FileID current and the
  // first list item whose caption begins with FileName selected; the file
  // properties window when the file has notes.
  virtual void ShowFile(int32_t FileID, const QString& FileName) = 0;
  // The pictures view on its tab (index 3) with picture PictureID current;
  // the picture notes window first when it has notes, then the grid focused.
  virtual void ShowPicture(int32_t PictureID) = 0;
  // The document view on its tab (index 0).
  virtual void ShowDocument() = 0;
  // The main window and its tree get the focus.
  virtual void FocusTree() = 0;
};

}  // namespace kv::organizer::search
