/*
 * Shows and edits a document in a graphics scene, adding its own caret, spelling marks, picture
 * resizing, column dragging and links to what QGraphicsTextItem does. A left press is tried in
 * turn as a grab of the selected picture's handle, a grab of a column edge and, with Ctrl, a click
 * on a link; what remains goes to the base class. FResizing or a non-null FEdgeTable marks a drag
 * in progress, and the change to the document is made on release. Events passed to the base class
 * for editing are followed by a repaint and CursorMoved.
 */
#include "platform/ui/wordprocessor/editor/DocTextItem.h"

#include "platform/ui/wordprocessor/editor/DocLinkHighlighter.h"

#include <QAbstractTextDocumentLayout>
#include <QCursor>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionGraphicsItem>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextImageFormat>
#include <QTextLayout>
#include <QTextTable>

#include <algorithm>

namespace kv::ui::wp {
namespace {

constexpr double kHandle = 6;  // size of a picture's resize handle

}  // namespace

TDocTextItem::TDocTextItem(QGraphicsItem* Parent) : QGraphicsTextItem(Parent) {
  setTextInteractionFlags(Qt::TextEditorInteraction);
  setAcceptHoverEvents(true);
  setFlag(QGraphicsItem::ItemUsesExtendedStyleOption);  // paint what is exposed only
  // The page is white paper whatever the desktop's palette: text without a
  // colour of its own is black ink on it, never the palette's light text.
  setDefaultTextColor(Qt::black);
}

void TDocTextItem::AdoptDocument(QTextDocument* Doc) {
  setDocument(Doc);
  // Hides the built-in caret, since paint draws one. The property belongs to the layout, so it is
  // set for each adopted document.
  Doc->documentLayout()->setProperty("cursorWidth", 0);
  // Adopting the same document again keeps its highlighter.
  if (!FLinks || FLinks->document() != Doc) FLinks = new TDocLinkHighlighter(Doc);
  QTextCursor C(Doc);
  setTextCursor(C);
}

QString TDocTextItem::AnchorAt(QPointF ItemPos) const {
  return document()->documentLayout()->anchorAt(ItemPos);
}

// FLinks is used unchecked here and in HotLink, so AdoptDocument must have run before, and before
// the mouse hovers over the item.
void TDocTextItem::SetHotLink(const QString& Href) { FLinks->SetHotLink(Href); }

QString TDocTextItem::HotLink() const { return FLinks->HotLink(); }

// A picture is a single character in the text, so just a selection of length 1 can be one. The
// result is a null cursor when it is not.
QTextCursor TDocTextItem::SelectedPicture() const {
  QTextCursor C = textCursor();
  if (C.selectionEnd() - C.selectionStart() != 1) return QTextCursor();
  QTextCursor Probe(document());
  // charFormat() describes the character before the cursor, hence the position after the picture.
  Probe.setPosition(C.selectionStart() + 1);
  if (!Probe.charFormat().isImageFormat()) return QTextCursor();
  return C;
}

bool TDocTextItem::ResizeSelectedPicture(double Factor) {
  QTextCursor Picture = SelectedPicture();
  if (Picture.isNull() || Factor <= 0) return false;
  QTextCursor Probe(document());
  Probe.setPosition(Picture.selectionStart() + 1);
  QTextImageFormat F = Probe.charFormat().toImageFormat();
  const QRectF Now = PictureRect(Picture);
  // The width is limited and the height follows from the old proportions: 200 by 100 at factor 1.5
  // becomes 300 by 150, while at factor 50 it stops at 4000 by 2000. The max below avoids dividing
  // by a zero width.
  const double W = std::clamp(Now.width() * Factor, 4.0, 4000.0);
  const double H = W * (Now.height() / std::max(Now.width(), 1.0));
  F.setWidth(W);
  F.setHeight(H);
  Picture.setCharFormat(F);
  return true;
}

// The picture stands on the baseline, so its top is the baseline less its height. The width is the
// space its one character takes in the line. A format without a height falls back to the line's
// ascent.
QRectF TDocTextItem::PictureRect(const QTextCursor& Picture) const {
  const QTextBlock B = document()->findBlock(Picture.selectionStart());
  const QTextLayout* L = B.layout();
  const int Pos = Picture.selectionStart() - B.position();
  const QTextLine Line = L->lineForTextPosition(Pos);
  if (!Line.isValid()) return QRectF();
  const QPointF Origin = L->position();
  const double X1 = Line.cursorToX(Pos), X2 = Line.cursorToX(Pos + 1);
  QTextCursor Probe(document());
  Probe.setPosition(Picture.selectionStart() + 1);
  const QTextImageFormat F = Probe.charFormat().toImageFormat();
  const double H = F.height() > 0 ? F.height() : Line.ascent();
  return QRectF(Origin.x() + X1, Origin.y() + Line.y() + Line.ascent() - H, X2 - X1, H);
}

QRectF TDocTextItem::CaretRect() const {
  const QTextCursor C = textCursor();
  const QTextBlock B = C.block();
  const QTextLayout* L = B.layout();
  if (!L) return QRectF();
  const int Pos = C.position() - B.position();
  const QTextLine Line = L->lineForTextPosition(Pos);
  const QPointF Origin = L->position();  // the block's place in the document
  // Without a laid out line the caret stands at the block's origin, as high as the default font.
  if (!Line.isValid()) return QRectF(Origin, QSizeF(1, QFontMetricsF(document()->defaultFont()).height()));
  return QRectF(Origin.x() + Line.cursorToX(Pos), Origin.y() + Line.y(), 1, Line.height());
}

// A cell's right edge is that of its first block plus the padding, which lies outside the block's
// rectangle.
QList<double> TDocTextItem::TableColumnEdges(const QTextTable* Table, int Row) const {
  QList<double> Edges;
  const double Pad = Table->format().cellPadding();
  for (int C = 0; C < Table->columns(); C++) {
    const QTextBlock B = Table->cellAt(Row, C).firstCursorPosition().block();
    Edges.append(document()->documentLayout()->blockBoundingRect(B).right() + Pad);
  }
  return Edges;
}

// Measured from the first row. A block 100 wide with a padding of 4 gives 100 + 2 * 4 = 108.
double TDocTextItem::ShownColumnWidth(const QTextTable* Table, int Column) const {
  const QTextBlock B = Table->cellAt(0, Column).firstCursorPosition().block();
  return document()->documentLayout()->blockBoundingRect(B).width() + 2 * Table->format().cellPadding();
}

// Table and Column are meaningful only when this returns true: Table may be set although no edge
// is near.
bool TDocTextItem::TableEdgeAt(QPointF Pos, QTextTable*& Table, int& Column) const {
  const int At = document()->documentLayout()->hitTest(Pos, Qt::FuzzyHit);
  if (At < 0) return false;
  QTextCursor C(document());
  C.setPosition(At);
  Table = C.currentTable();
  if (!Table) return false;
  const QList<double> Edges = TableColumnEdges(Table, Table->cellAt(C).row());
  // Only right edges are listed, so the table's outer left side cannot be grabbed. A point within
  // 3 pixels counts as on the edge.
  for (int I = 0; I < Edges.size(); I++)
    if (std::abs(Pos.x() - Edges[I]) <= 3) {
      Column = I;
      return true;
    }
  return false;
}

// The other columns are fixed at the width they show now, so that the layout does not redistribute
// them when one changes. The widths are collected before setFormat, which lays the table out anew.
void TDocTextItem::SetTableColumnWidth(QTextTable* Table, int Column, double Width) {
  QList<QTextLength> Widths;
  for (int C = 0; C < Table->columns(); C++)
    Widths.append(QTextLength(QTextLength::FixedLength,
                              C == Column ? std::max(8.0, Width) : ShownColumnWidth(Table, C)));
  QTextTableFormat F = Table->format();
  F.setColumnWidthConstraints(Widths);
  Table->setFormat(F);
}

void TDocTextItem::paint(QPainter* Painter, const QStyleOptionGraphicsItem* Option, QWidget* Widget) {
  // No dashed frame around the text: the page shows where it is.
  QStyleOptionGraphicsItem Plain(*Option);
  Plain.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
  QGraphicsTextItem::paint(Painter, &Plain, Widget);
  // exposedRect is exact thanks to ItemUsesExtendedStyleOption, set in the constructor, and limits
  // the spelling check to the visible blocks.
  FSpellMarks.Paint(*Painter, *document(), Option->exposedRect);
  if (hasFocus() && !textCursor().hasSelection()) Painter->fillRect(CaretRect(), Qt::red);
  const QTextCursor Picture = SelectedPicture();
  if (!Picture.isNull()) {
    const QRectF R = PictureRect(Picture);
    Painter->setPen(QPen(Qt::darkGray, 0, Qt::DashLine));
    Painter->drawRect(R);
    Painter->fillRect(QRectF(R.bottomRight() - QPointF(kHandle, kHandle), QSizeF(kHandle, kHandle)), Qt::black);
  }
}

void TDocTextItem::mousePressEvent(QGraphicsSceneMouseEvent* Event) {
  const QTextCursor Picture = SelectedPicture();
  if (!Picture.isNull() && Event->button() == Qt::LeftButton) {
    const QRectF R = PictureRect(Picture);
    // The area that reacts is twice the drawn square and reaches outside the picture: with the
    // corner at (100, 50) the square covers x 94 to 100, the grab area x 94 to 106.
    const QRectF Handle(R.bottomRight() - QPointF(kHandle, kHandle), QSizeF(kHandle * 2, kHandle * 2));
    if (Handle.contains(Event->pos())) {
      FResizing = true;
      FResizeStart = Event->pos();
      FResizeFrom = R.size();
      Event->accept();
      return;
    }
  }
  // Fills FEdgeTable and FEdgeColumn, which the release uses.
  if (Event->button() == Qt::LeftButton && TableEdgeAt(Event->pos(), FEdgeTable, FEdgeColumn)) {
    FResizeStart = Event->pos();
    Event->accept();
    return;
  }
  // TableEdgeAt can leave the table set after a miss, and the move and release handlers would take
  // that for a drag.
  FEdgeTable = nullptr;
  const QString Href = AnchorAt(Event->pos());
  if (!Href.isEmpty() && (Event->modifiers() & Qt::ControlModifier)) {
    emit LinkActivated(Href);
    Event->accept();
    return;
  }
  QGraphicsTextItem::mousePressEvent(Event);
  // The base class does not know about the caret and picture frame drawn in paint, so the whole
  // item is repainted.
  update();
  emit CursorMoved();
}

void TDocTextItem::mouseMoveEvent(QGraphicsSceneMouseEvent* Event) {
  // Were the base class to see these moves, it would change the selection, which the picture
  // resize still needs.
  if (FResizing || FEdgeTable) {
    Event->accept();
    return;
  }
  QGraphicsTextItem::mouseMoveEvent(Event);
  update();
  emit CursorMoved();
}

void TDocTextItem::mouseReleaseEvent(QGraphicsSceneMouseEvent* Event) {
  if (FResizing) {
    FResizing = false;
    // Counting the distance from the press point avoids a jump when the handle is grabbed off
    // centre: width 200, pressed at x 198 and released at 248, gives 250 and a factor of 1.25.
    // Vertical movement is ignored.
    const double Wanted = FResizeFrom.width() + (Event->pos().x() - FResizeStart.x());
    // Dragging past the left side makes the factor zero or negative, which ResizeSelectedPicture
    // refuses.
    if (FResizeFrom.width() > 0) ResizeSelectedPicture(Wanted / FResizeFrom.width());
    Event->accept();
    update();
    return;
  }
  if (FEdgeTable) {
    // The column left of the dragged edge takes the distance moved.
    const double Width = ShownColumnWidth(FEdgeTable, FEdgeColumn) + (Event->pos().x() - FResizeStart.x());
    SetTableColumnWidth(FEdgeTable, FEdgeColumn, Width);
    // Ends the drag; until then moves stay blocked.
    FEdgeTable = nullptr;
    Event->accept();
    update();
    return;
  }
  QGraphicsTextItem::mouseReleaseEvent(Event);
  update();
  emit CursorMoved();
}

void TDocTextItem::keyPressEvent(QKeyEvent* Event) {
  // The base class goes first, so that listeners of CursorMoved find the caret at its new place.
  QGraphicsTextItem::keyPressEvent(Event);
  update();
  emit CursorMoved();
}

void TDocTextItem::inputMethodEvent(QInputMethodEvent* Event) {
  QGraphicsTextItem::inputMethodEvent(Event);
  update();
  emit CursorMoved();
}

void TDocTextItem::hoverMoveEvent(QGraphicsSceneHoverEvent* Event) {
  const QString Href = AnchorAt(Event->pos());
  SetHotLink(Href);
  // Locals are used here so that hovering does not set FEdgeTable and start a drag.
  QTextTable* Table = nullptr;
  int Column = -1;
  const bool Edge = TableEdgeAt(Event->pos(), Table, Column);
  // An edge outranks a link, in the same order as in mousePressEvent.
  setCursor(Edge ? Qt::SplitHCursor : Href.isEmpty() ? Qt::IBeamCursor : Qt::PointingHandCursor);
  QGraphicsTextItem::hoverMoveEvent(Event);
}

void TDocTextItem::hoverLeaveEvent(QGraphicsSceneHoverEvent* Event) {
  SetHotLink(QString());
  QGraphicsTextItem::hoverLeaveEvent(Event);
}

}  // namespace kv::ui::wp
