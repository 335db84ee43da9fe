/*
 * Implements a tree control on QTreeWidget: adding and moving items, dropping tree and file items,
 * and converting to and from plain nodes. Identifier, type name and image index live in item data
 * roles, so they travel with an item when it moves. Absolute positions come from a cached
 * pre-order list that model signals mark stale and the next lookup rebuilds. Moves by command and
 * by drop both end in Relocate. Loading runs from rows to nodes to items, with expansion applied
 * last.
 */
#include "platform/ui/tree/widget/NodeTree.h"

#include <QDragMoveEvent>
#include <QDropEvent>
#include <QItemSelectionModel>
#include <QSignalBlocker>
#include <utility>

namespace kv::ui::tree {

namespace {

constexpr int kIdentifierRole = Qt::UserRole;
constexpr int kTypeNameRole = Qt::UserRole + 1;
constexpr int kImageRole = Qt::UserRole + 2;

QString FromUtf8(const std::string& S) { return QString::fromUtf8(S.data(), static_cast<qsizetype>(S.size())); }
std::string ToUtf8(const QString& S) { return S.toUtf8().toStdString(); }

// The walks below keep their own stacks: a tree rebuilt from saved rows may
// be far deeper than the call stack.

// Item and its descendants in absolute order.
void Collect(QTreeWidgetItem* Item, std::vector<QTreeWidgetItem*>& Out) {
  std::vector<QTreeWidgetItem*> stack{Item};
  while (!stack.empty()) {
    QTreeWidgetItem* i = stack.back();
    stack.pop_back();
    Out.push_back(i);
    // Children are pushed last first, so the first child is popped next and its whole subtree
    // comes out before its sibling. For A with children B and D, and C under B, the output is A,
    // B, C, D.
    for (int c = i->childCount(); c-- > 0;) stack.push_back(i->child(c));
  }
}

// Item's own fields, without its children.
TTreeNode ToNode(const QTreeWidgetItem* Item) {
  TTreeNode n;
  n.Caption = ToUtf8(Item->text(0));
  n.Identifier = ToUtf8(TNodeTree::Identifier(Item));
  n.TypeName = ToUtf8(TNodeTree::TypeName(Item));
  n.ImageIndex = n.SelectedIndex = TNodeTree::ImageIndex(Item);
  n.Expanded = Item->isExpanded();
  return n;
}

}  // namespace

TNodeTree::TNodeTree(QWidget* Parent) : QTreeWidget(Parent) {
  setHeaderHidden(true);
  setColumnCount(1);
  setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
  setDragEnabled(true);
  setAcceptDrops(true);
  setDragDropMode(QAbstractItemView::DragDrop);
  // Drops are carried out here; a copy action keeps the source view from
  // removing what it dragged.
  setDefaultDropAction(Qt::CopyAction);
  QAbstractItemModel* m = model();
  connect(m, &QAbstractItemModel::rowsInserted, this, [this] { Invalidate(); });
  connect(m, &QAbstractItemModel::rowsRemoved, this, [this] { Invalidate(); });
  connect(m, &QAbstractItemModel::rowsMoved, this, [this] { Invalidate(); });
  connect(m, &QAbstractItemModel::modelReset, this, [this] { Invalidate(); });
  connect(m, &QAbstractItemModel::layoutChanged, this, [this] { Invalidate(); });
}

// The model outlives this part of the object and resets as the items go.
TNodeTree::~TNodeTree() { model()->disconnect(this); }

void TNodeTree::SetImages(QList<QIcon> Images) {
  FImages = std::move(Images);
  // Reapplies each stored index, so an index outside the old list can find its icon now: 7 is
  // blank with five icons and shown with nine.
  for (QTreeWidgetItem* Item : Absolute()) SetImageIndex(Item, ImageIndex(Item));
}

QString TNodeTree::Identifier(const QTreeWidgetItem* Item) { return Item->data(0, kIdentifierRole).toString(); }
void TNodeTree::SetIdentifier(QTreeWidgetItem* Item, const QString& Identifier) {
  Item->setData(0, kIdentifierRole, Identifier);
}
QString TNodeTree::TypeName(const QTreeWidgetItem* Item) { return Item->data(0, kTypeNameRole).toString(); }
void TNodeTree::SetTypeName(QTreeWidgetItem* Item, const QString& TypeName) {
  Item->setData(0, kTypeNameRole, TypeName);
}
int TNodeTree::ImageIndex(const QTreeWidgetItem* Item) { return Item->data(0, kImageRole).toInt(); }

void TNodeTree::SetImageIndex(QTreeWidgetItem* Item, int Index) {
  // The index is stored even when no icon matches it; -1 or an index past the list only shows an
  // empty icon.
  Item->setData(0, kImageRole, Index);
  Item->setIcon(0, Index >= 0 && Index < FImages.size() ? FImages[Index] : QIcon());
}

int TNodeTree::ImageForType(const QString& TypeName) {
  static const std::pair<const char*, int> kTypes[] = {{"Root", kImageRoot},
                                                       {"Document", kImageDocument},
                                                       {"SpreadSheet", kImageSpreadSheet},
                                                       {"Files", kImageFiles},
                                                       {"Pictures", kImagePictures}};
  for (const auto& [Name, Image] : kTypes)
    if (TypeName == QLatin1String(Name)) return Image;
  return -1;
}

QTreeWidgetItem* TNodeTree::AddItem(QTreeWidgetItem* Parent, const QString& Caption) {
  auto* item = new QTreeWidgetItem(QStringList{Caption});
  item->setFlags(item->flags() | Qt::ItemIsEditable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled);
  if (Parent) Parent->addChild(item);
  else addTopLevelItem(item);
  SetImageIndex(item, kImageNewChild);
  return item;
}

const std::vector<QTreeWidgetItem*>& TNodeTree::Absolute() const {
  // Rebuilds the list and the item-to-index map together, so they agree whenever the flag is set.
  // The returned reference is to the cache itself: adding, removing or moving an item makes its
  // contents stale until the next call refills it.
  if (!FAbsoluteValid) {
    FAbsolute.clear();
    for (int i = 0; i < topLevelItemCount(); ++i) Collect(topLevelItem(i), FAbsolute);
    FIndexOf.clear();
    FIndexOf.reserve(qsizetype(FAbsolute.size()));
    for (size_t i = 0; i < FAbsolute.size(); ++i) FIndexOf.insert(FAbsolute[i], int(i));
    FAbsoluteValid = true;
  }
  return FAbsolute;
}

QTreeWidgetItem* TNodeTree::ItemAt(int Index) const {
  const auto& items = Absolute();
  return Index >= 0 && size_t(Index) < items.size() ? items[size_t(Index)] : nullptr;
}

int TNodeTree::AbsoluteIndex(const QTreeWidgetItem* Item) const {
  // Called for its effect: it refreshes FIndexOf, which may otherwise still hold old positions.
  Absolute();
  return FIndexOf.value(Item, -1);
}

int TNodeTree::Level(const QTreeWidgetItem* Item) {
  int level = 0;
  for (const QTreeWidgetItem* p = Item->parent(); p; p = p->parent()) ++level;
  return level;
}

bool TNodeTree::InSubtree(const QTreeWidgetItem* Item, const QTreeWidgetItem* Ancestor) {
  for (const QTreeWidgetItem* p = Item; p; p = p->parent())
    if (p == Ancestor) return true;
  return false;
}

QTreeWidgetItem* TNodeTree::NodeAdd() {
  QTreeWidgetItem* item;
  if (Count() > 0) {
    // With items but no current one, currentItem() is null and the new item goes to the top level.
    item = AddItem(currentItem(), QStringLiteral("New"));
  } else {
    item = AddItem(nullptr, QStringLiteral("First"));
    setCurrentItem(item);
  }
  // True only just after "First" was made, since adding to a non-empty tree gives at least two
  // items; currentItem() is then that item.
  if (Count() == 1) expandRecursively(indexFromItem(currentItem()));
  viewport()->update();
  return item;
}

QTreeWidgetItem* TNodeTree::NodeRootAdd() {
  QTreeWidgetItem* item;
  if (Count() > 0) {
    item = AddItem(nullptr, QStringLiteral("New"));
    SetImageIndex(item, kImageNewRoot);
  } else {
    item = AddItem(nullptr, QStringLiteral("First"));
    setCurrentItem(item);
  }
  viewport()->update();
  return item;
}

void TNodeTree::Relocate(QTreeWidgetItem* Item, QTreeWidgetItem* NewParent, int Index) {
  // Selection-change handlers do not see the item leave and come back.
  const QSignalBlocker hold(selectionModel());
  std::vector<QTreeWidgetItem*> subtree;
  // Expansion is kept by the view rather than the item and is lost when the rows leave, so it is
  // recorded for the whole subtree first. The pointers stay good because taking an item out
  // deletes neither it nor its children.
  Collect(Item, subtree);
  std::vector<bool> expanded;
  for (QTreeWidgetItem* i : subtree) expanded.push_back(i->isExpanded());
  const bool wasCurrent = currentItem() == Item;
  if (QTreeWidgetItem* p = Item->parent()) p->removeChild(Item);
  else takeTopLevelItem(indexOfTopLevelItem(Item));
  // Index counts places after the removal above, which matters when the item stays in the same
  // list.
  if (NewParent) NewParent->insertChild(Index, Item);
  else insertTopLevelItem(Index, Item);
  // Works only with the items back in the tree: setExpanded does nothing on an item that has no
  // view.
  for (size_t i = 0; i < subtree.size(); ++i) subtree[i]->setExpanded(expanded[i]);
  if (wasCurrent) setCurrentItem(Item);
  viewport()->update();
}

bool TNodeTree::MoveSelected(TNodeMove Move) {
  QTreeWidgetItem* item = currentItem();
  if (!item) return false;
  QTreeWidgetItem* parent = item->parent();
  const int index = parent ? parent->indexOfChild(item) : indexOfTopLevelItem(item);
  auto sibling = [&](int I) -> QTreeWidgetItem* {
    if (I < 0) return nullptr;
    return parent ? parent->child(I) : topLevelItem(I);
  };
  QTreeWidgetItem* dest = nullptr;
  bool after = false;
  switch (Move) {
    case TNodeMove::BeforePrevious: dest = ItemAt(AbsoluteIndex(item) - 1); break;
    case TNodeMove::AfterNext: dest = ItemAt(AbsoluteIndex(item) + 1); after = true; break;
    case TNodeMove::BeforePrevSibling: dest = sibling(index - 1); break;
    case TNodeMove::AfterNextSibling: dest = sibling(index + 1); after = true; break;
  }
  // For an item with children, the next item in absolute order is its own first child, so
  // AfterNext is refused here.
  if (!dest || InSubtree(dest, item)) return false;
  QTreeWidgetItem* destParent = dest->parent();
  // The destination's place is counted once the item has left its own.
  const QSignalBlocker hold(selectionModel());
  auto placeOf = [&] {
    return (destParent ? destParent->indexOfChild(dest) : indexOfTopLevelItem(dest)) + (after ? 1 : 0);
  };
  if (QTreeWidgetItem* p = item->parent(); p == destParent) {
    // Same list: remove first so the destination's index is the final one.
    const int from = p ? p->indexOfChild(item) : indexOfTopLevelItem(item);
    const int destIndex = (destParent ? destParent->indexOfChild(dest) : indexOfTopLevelItem(dest));
    // Worked on A B C D: moving C (from 2) after D (index 3) gives 3 - 1 + 1 = 3, the end of A B
    // D; moving C before B gives 1, as removing C does not shift B.
    const int to = (destIndex > from ? destIndex - 1 : destIndex) + (after ? 1 : 0);
    Relocate(item, destParent, to);
  } else {
    Relocate(item, destParent, placeOf());
  }
  return true;
}

bool TNodeTree::AcceptsTreeDrop(const QTreeWidgetItem* Target) const {
  const QTreeWidgetItem* dragged = currentItem();
  return !Target || !dragged || !InSubtree(Target, dragged);
}

bool TNodeTree::AcceptsFileDrop(const QTreeWidgetItem* Target) {
  if (!Target) return false;
  const QString id = Identifier(Target);
  const QTreeWidgetItem* selected = currentItem();
  // Compared by identifier, so another item sharing the selected item's identifier is refused too;
  // a refusal leaves FDropTarget as it was.
  if (id.isEmpty() || (selected && id == Identifier(selected))) return false;
  FDropTarget = id;
  return true;
}

void TNodeTree::DropTreeItem(QTreeWidgetItem* Target) {
  QTreeWidgetItem* item = currentItem();
  if (item && AcceptsTreeDrop(Target)) {
    Relocate(item, Target, 0);
    if (Target) {
      Target->setExpanded(true);
      setCurrentItem(Target);
    }
  }
  emit TreeItemDropped();
}

bool TNodeTree::AcceptsDrag(QDropEvent* Event) {
  QTreeWidgetItem* target = itemAt(Event->position().toPoint());
  if (Event->source() == this) return AcceptsTreeDrop(target);
  // A drag from another application has a null source, and FFileSource is null when not set or
  // once its widget is destroyed; the first test keeps two nulls from matching.
  if (FFileSource && Event->source() == FFileSource) return AcceptsFileDrop(target);
  return false;
}

void TNodeTree::dragEnterEvent(QDragEnterEvent* Event) {
  // Looks only at where the drag comes from. The item under the pointer is checked on each move
  // and again at the drop.
  if (Event->source() == this || (FFileSource && Event->source() == FFileSource)) {
    Event->setDropAction(Qt::CopyAction);
    Event->accept();
  } else {
    Event->ignore();
  }
}

void TNodeTree::dragMoveEvent(QDragMoveEvent* Event) {
  if (AcceptsDrag(Event)) {
    Event->setDropAction(Qt::CopyAction);
    Event->accept();
  } else {
    Event->ignore();
  }
}

void TNodeTree::dropEvent(QDropEvent* Event) {
  // Checking again also sets FDropTarget for the item under the final position, which FileDropped
  // then carries. The base class handler is not called, so Qt does no item move of its own.
  if (!AcceptsDrag(Event)) {
    Event->ignore();
    return;
  }
  Event->setDropAction(Qt::CopyAction);
  Event->accept();
  QTreeWidgetItem* target = itemAt(Event->position().toPoint());
  if (Event->source() == this) DropTreeItem(target);
  else emit FileDropped(FDropTarget);
}

TTreeNodes TNodeTree::Nodes() const {
  TTreeNodes out;
  // Each item with the node it fills; a node's children are sized before
  // any of them is filled, so the pointers stay valid.
  std::vector<std::pair<const QTreeWidgetItem*, TTreeNode*>> stack;
  out.resize(static_cast<size_t>(topLevelItemCount()));
  for (int i = topLevelItemCount(); i-- > 0;) stack.emplace_back(topLevelItem(i), &out[size_t(i)]);
  while (!stack.empty()) {
    const auto [item, node] = stack.back();
    stack.pop_back();
    *node = ToNode(item);
    node->Children.resize(static_cast<size_t>(item->childCount()));
    for (int i = item->childCount(); i-- > 0;) stack.emplace_back(item->child(i), &node->Children[size_t(i)]);
  }
  return out;
}

void TNodeTree::SetNodes(const TTreeNodes& Nodes) {
  clear();
  // Items are made in absolute order, each under its parent made before it.
  std::vector<std::pair<QTreeWidgetItem*, const TTreeNode*>> made;
  made.reserve(CountNodes(Nodes));
  std::vector<std::pair<QTreeWidgetItem*, const TTreeNode*>> stack;
  // Pushed last first, because AddItem appends: siblings must be popped in their saved order.
  for (size_t i = Nodes.size(); i-- > 0;) stack.emplace_back(nullptr, &Nodes[i]);
  while (!stack.empty()) {
    const auto [parent, node] = stack.back();
    stack.pop_back();
    QTreeWidgetItem* item = AddItem(parent, FromUtf8(node->Caption));
    SetIdentifier(item, FromUtf8(node->Identifier));
    SetTypeName(item, FromUtf8(node->TypeName));
    SetImageIndex(item, node->ImageIndex);
    made.emplace_back(item, node);
    for (size_t i = node->Children.size(); i-- > 0;) stack.emplace_back(item, &node->Children[i]);
  }
  // Expansion once the items are in the tree, deepest first.
  for (auto it = made.rbegin(); it != made.rend(); ++it) it->first->setExpanded(it->second->Expanded);
}

void TNodeTree::LoadRows(const std::vector<TTreeRow>& Rows) {
  // Cleared before the rows are read: if BuildTreeFromRows throws, SetNodes is never entered, and
  // the old items must already be gone.
  clear();
  SetNodes(BuildTreeFromRows(Rows));
  if (Count() == 0) return;
  expandAll();
  setCurrentItem(topLevelItem(0));
  // Counts items at all levels: a single root with two children stays expanded, with three it is
  // collapsed. Collapsing leaves the first item current.
  if (Count() > 3) collapseAll();
}

}  // namespace kv::ui::tree
