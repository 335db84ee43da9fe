// TNodeTree: the organizer's node tree control. Each item carries a caption,
// an identifier and a type name (two string fields), and one image index used
// for both the normal and the selected image. Items are addressed by their
// absolute index (pre-order over the whole tree). The control offers the four
// moves of the selected item, the drag rules for its own items and for file
// items dragged from the file list, and the conversion to and from the plain
// tree that the saved rows and the snapshot stream use.
#pragma once

#include <QHash>
#include <QIcon>
#include <QList>
#include <QPointer>
#include <QTreeWidget>
#include <vector>

#include "platform/ui/tree/model/TreeNode.h"
#include "platform/ui/tree/model/TreeRows.h"

namespace kv::ui::tree {

// The four "Move node" buttons, in order.
enum class TNodeMove {
  BeforePrevious,      // before the item preceding it in absolute order, as its sibling
  AfterNext,           // after the item following it in absolute order, as its next sibling
  BeforePrevSibling,   // before its previous sibling
  AfterNextSibling,    // after its next sibling
};

class TNodeTree : public QTreeWidget {
  Q_OBJECT

 public:
  // Images of a node type and of new items.
  static constexpr int kImageNewChild = 0;
  static constexpr int kImageRoot = 1;
  static constexpr int kImageDocument = 2;
  static constexpr int kImageSpreadSheet = 3;
  static constexpr int kImageFiles = 4;
  static constexpr int kImagePictures = 7;
  static constexpr int kImageNewRoot = 8;

  explicit TNodeTree(QWidget* Parent = nullptr);
  ~TNodeTree() override;

  // The image list the image indexes refer to.
  void SetImages(QList<QIcon> Images);

  // ---- items ----------------------------------------------------------------------------------
  static QString Identifier(const QTreeWidgetItem* Item);
  static void SetIdentifier(QTreeWidgetItem* Item, const QString& Identifier);
  static QString TypeName(const QTreeWidgetItem* Item);
  static void SetTypeName(QTreeWidgetItem* Item, const QString& TypeName);
  static int ImageIndex(const QTreeWidgetItem* Item);
  void SetImageIndex(QTreeWidgetItem* Item, int Index);
  // The image a node type shows; -1 for an unknown type.
  static int ImageForType(const QString& TypeName);

  // A top-level item after the last one, or a child after Parent's last child.
  QTreeWidgetItem* AddItem(QTreeWidgetItem* Parent, const QString& Caption);

  // ---- absolute index -------------------------------------------------------------------------
  int Count() const { return static_cast<int>(Absolute().size()); }
  // Null when Index names no item.
  QTreeWidgetItem* ItemAt(int Index) const;
  // -1 for an item not in this tree.
  int AbsoluteIndex(const QTreeWidgetItem* Item) const;
  static int Level(const QTreeWidgetItem* Item);
  // True when Item is Ancestor or lies below it.
  static bool InSubtree(const QTreeWidgetItem* Item, const QTreeWidgetItem* Ancestor);

  // ---- commands -------------------------------------------------------------------------------
  // New child: "New" after the selected item's last child; in an empty tree a
  // top-level "First", selected. One item in all: it is expanded.
  QTreeWidgetItem* NodeAdd();
  // New root: "New" after the last top-level item with the new-root image; in
  // an empty tree a top-level "First", selected.
  QTreeWidgetItem* NodeRootAdd();
  // Moves the selected item; false (tree unchanged) when there is nowhere to
  // go or the move would put it inside its own subtree.
  bool MoveSelected(TNodeMove Move);

  // ---- drag and drop --------------------------------------------------------------------------
  // The file list whose items may be dropped onto tree items.
  void SetFileSource(QWidget* Source) { FFileSource = Source; }
  // A tree item may be dropped on no item, or on one that is neither the
  // dragged (selected) item nor below it.
  bool AcceptsTreeDrop(const QTreeWidgetItem* Target) const;
  // A file item may be dropped on an item with an identifier other than the
  // selected item's; that identifier becomes the drop target.
  bool AcceptsFileDrop(const QTreeWidgetItem* Target);
  // The identifier of the last item a file was accepted over.
  const QString& DropTarget() const { return FDropTarget; }
  // The selected item becomes Target's first child (the first top-level item
  // when Target is null); Target is expanded one level and selected. Emits
  // TreeItemDropped in any case.
  void DropTreeItem(QTreeWidgetItem* Target);

  // ---- the plain tree -------------------------------------------------------------------------
  TTreeNodes Nodes() const;
  // Replaces every item. Expansion follows each node's Expanded flag.
  void SetNodes(const TTreeNodes& Nodes);
  // Rebuilds from saved rows: every item expanded and the first selected, or,
  // with more than three items, every item collapsed. A damaged saved tree
  // leaves the tree empty and raises ETreeIndexError.
  void LoadRows(const std::vector<TTreeRow>& Rows);

 signals:
  // A tree item was dropped: the tree rows are to be saved.
  void TreeItemDropped();
  // A file item was dropped on the item whose identifier is DropTarget.
  void FileDropped(const QString& DropTarget);

 protected:
  void dragEnterEvent(QDragEnterEvent* Event) override;
  void dragMoveEvent(QDragMoveEvent* Event) override;
  void dropEvent(QDropEvent* Event) override;

 private:
  const std::vector<QTreeWidgetItem*>& Absolute() const;
  void Invalidate() { FAbsoluteValid = false; }
  // Takes Item out and puts it into NewParent (null: top level) at Index,
  // keeping its subtree's expansion; selection signals are held meanwhile.
  void Relocate(QTreeWidgetItem* Item, QTreeWidgetItem* NewParent, int Index);
  // True when the drag comes from this tree or from the file list.
  bool AcceptsDrag(QDropEvent* Event);

  QList<QIcon> FImages;
  QPointer<QWidget> FFileSource;                          // the file list, when set
  QString FDropTarget;                                    // identifier a file was last accepted over
  mutable std::vector<QTreeWidgetItem*> FAbsolute;        // items in absolute order
  mutable QHash<const QTreeWidgetItem*, int> FIndexOf;    // and back
  mutable bool FAbsoluteValid = false;
};

}  // namespace kv::ui::tree
