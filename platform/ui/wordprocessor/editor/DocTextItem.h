// The editable text of the document view: a QGraphicsTextItem that draws a
// red caret of its own, shows hyperlinks blue and underlined (red while the
// mouse is over one) and reports a Ctrl+click on a link. Pictures can be resized by their corner
// handle, keeping their proportions; table columns by dragging their edges.
#pragma once

#include <QGraphicsTextItem>
#include <QString>
#include <QList>
#include <QTextCursor>

#include "platform/ui/wordprocessor/editor/DocSpellMarks.h"

class QTextTable;

namespace kv::ui::wp {

class TDocLinkHighlighter;

class TDocTextItem : public QGraphicsTextItem {
  Q_OBJECT
 public:
  explicit TDocTextItem(QGraphicsItem* Parent = nullptr);
  // Call after every setDocument: our caret replaces the layout's.
  void AdoptDocument(QTextDocument* Doc);
  QString AnchorAt(QPointF ItemPos) const;
  QString HotLink() const;
  // The marks under misspelt words, drawn over the text.
  TDocSpellMarks& SpellMarks() { return FSpellMarks; }
  void SetHotLink(const QString& Href);
  // The picture the cursor's selection holds (exactly one), or a null cursor.
  QTextCursor SelectedPicture() const;
  // Scales the selected picture by Factor, keeping its proportions.
  bool ResizeSelectedPicture(double Factor);
  QRectF CaretRect() const;
  // Right edges of the columns of Table in item coordinates, on row Row.
  QList<double> TableColumnEdges(const QTextTable* Table, int Row = 0) const;
  // Sets column Column of Table to Width pixels; the other columns keep
  // the widths they are shown with.
  void SetTableColumnWidth(QTextTable* Table, int Column, double Width);

  void paint(QPainter* Painter, const QStyleOptionGraphicsItem* Option, QWidget* Widget) override;

 signals:
  void LinkActivated(const QString& Href);
  void CursorMoved();  // the caret moved or the text under it changed

 protected:
  void mousePressEvent(QGraphicsSceneMouseEvent* Event) override;
  void mouseMoveEvent(QGraphicsSceneMouseEvent* Event) override;
  void mouseReleaseEvent(QGraphicsSceneMouseEvent* Event) override;
  void hoverMoveEvent(QGraphicsSceneHoverEvent* Event) override;
  void hoverLeaveEvent(QGraphicsSceneHoverEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  void inputMethodEvent(QInputMethodEvent* Event) override;

 private:
  QRectF PictureRect(const QTextCursor& Picture) const;

  TDocLinkHighlighter* FLinks = nullptr;  // link colours; owned by the document
  TDocSpellMarks FSpellMarks;
  bool TableEdgeAt(QPointF Pos, QTextTable*& Table, int& Column) const;
  double ShownColumnWidth(const QTextTable* Table, int Column) const;

  bool FResizing = false;    // dragging a picture's corner handle
  QTextTable* FEdgeTable = nullptr;  // table whose column edge is dragged
  int FEdgeColumn = -1;              // the column left of that edge
  QPointF FResizeStart;      // where the drag began
  QSizeF FResizeFrom;        // picture size when it began
};

}  // namespace kv::ui::wp
