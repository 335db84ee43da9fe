/*
 * Shows a scrolling grid of captioned pictures that a source callback supplies by index. Painting
 * asks for the panels in view, and one that is not cached, or was made for another screen scale,
 * is fetched and decoded on the spot, so the cost follows what is seen and not the item count. The
 * scroll bar's value is the top row, counted in whole rows, and panel positions and hit testing
 * both derive from it. Mouse and keys choose the current panel through the same setter; dropped
 * local files are just reported by a signal.
 */
#include "platform/ui/pictures/widgets/PictureGrid.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QUrl>
#include <algorithm>
#include <cstdint>

#include "platform/ui/pictures/imaging/PictureError.h"
#include "platform/ui/pictures/imaging/PictureLoader.h"

namespace kv::ui {
namespace {

constexpr int kMargin = 4;  // between a panel's edge and its contents

QStringList LocalFiles(const QMimeData* Mime) {
  QStringList Files;
  if (!Mime) return Files;
  for (const QUrl& Url : Mime->urls())
    if (Url.isLocalFile()) Files.append(Url.toLocalFile());
  return Files;
}

}  // namespace

TPictureGrid::TPictureGrid(QWidget* Parent) : QAbstractScrollArea(Parent) {
  setAcceptDrops(true);
  // Drags land on the viewport, and the scroll area passes its events to the handlers below.
  viewport()->setAcceptDrops(true);
  setFocusPolicy(Qt::StrongFocus);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

void TPictureGrid::SetColCount(int Count) {
  // At least 1, since the count is a divisor below. Cached panels stay valid: they are keyed by
  // index, not by place.
  FColCount = std::max(1, Count);
  UpdateGeometry();
}

void TPictureGrid::SetRowCount(int Count) {
  FRowCount = std::max(1, Count);
  UpdateGeometry();
}

void TPictureGrid::SetPanelSize(QSize Size) {
  // The smallest panel is 9 x 9, which leaves a picture area one pixel wide and keeps the
  // divisions by panel size defined.
  FPanelSize = Size.expandedTo(QSize(2 * kMargin + 1, 2 * kMargin + 1));
  FCache.clear();  // pictures were decoded for the old size
  UpdateGeometry();
}

void TPictureGrid::SetSource(int Count, TSource Source) {
  // No source means no items, so the index checks keep Panel from calling an empty callback.
  FCount = Source ? std::max(0, Count) : 0;
  FSource = std::move(Source);
  // Keys are bare indexes, so the old source's pictures would otherwise appear under the new one.
  FCache.clear();
  FCurrent = FCount > 0 ? 0 : -1;
  verticalScrollBar()->setValue(0);
  UpdateScrollBar();
  viewport()->update();
  // Sent even if the index is the same as before, because it now stands for another item.
  emit CurrentChanged(FCurrent);
}

void TPictureGrid::SetCurrentIndex(int Index) {
  // The empty grid is handled apart because clamp needs an upper bound no lower than 0.
  Index = FCount == 0 ? -1 : std::clamp(Index, 0, FCount - 1);
  if (Index == FCurrent) return;
  FCurrent = Index;
  // The chosen panel is scrolled into view.
  if (Index >= 0) {
    // Scrolls no further than needed: with FRowCount 3 and the top at 0, choosing row 7 asks for
    // top row 5.
    const int Row = Index / FColCount;
    if (Row < TopRow()) SetTopRow(Row);
    else if (Row - TopRow() >= FRowCount) SetTopRow(Row - FRowCount + 1);
  }
  viewport()->update();
  emit CurrentChanged(FCurrent);
}

int TPictureGrid::TopRow() const { return verticalScrollBar()->value(); }

void TPictureGrid::SetTopRow(int Row) { verticalScrollBar()->setValue(Row); }

int TPictureGrid::TotalRows() const {
  // Rounds up, so 10 items in 4 columns take 3 rows; the 64-bit sum cannot overflow.
  return static_cast<int>((static_cast<int64_t>(FCount) + FColCount - 1) / FColCount);
}

QRect TPictureGrid::PanelRect(int Index) const {
  if (Index < 0 || Index >= FCount) return {};
  // Far from the view, a panel's position would not fit an int.
  const int64_t Row = Index / FColCount - TopRow(), Col = Index % FColCount;
  const int64_t X = Col * FPanelSize.width(), Y = Row * FPanelSize.height();
  const QRect View = viewport()->rect();
  // Out of view gives an empty rectangle, the same answer as for a bad index; paintEvent skips
  // both.
  if (X > View.right() || Y > View.bottom() || X + FPanelSize.width() <= 0 || Y + FPanelSize.height() <= 0)
    return {};
  return QRect(QPoint(static_cast<int>(X), static_cast<int>(Y)), FPanelSize);
}

QRect TPictureGrid::PictureArea() const {
  // The area is relative to the panel's corner, and the strip kept free below it holds one line of
  // caption.
  const int Caption = fontMetrics().height() + 2;
  return QRect(kMargin, kMargin, FPanelSize.width() - 2 * kMargin,
               std::max(1, FPanelSize.height() - 2 * kMargin - Caption));
}

int TPictureGrid::IndexAt(const QPoint& P) const {
  // Needed because division rounds towards zero: x = -3 would otherwise count as column 0.
  if (P.x() < 0 || P.y() < 0) return -1;
  const int Col = P.x() / FPanelSize.width(), Row = P.y() / FPanelSize.height() + TopRow();
  if (Col >= FColCount) return -1;
  const int64_t Index = static_cast<int64_t>(Row) * FColCount + Col;
  return Index < FCount ? static_cast<int>(Index) : -1;
}

// Index must be in range. The panel belongs to the cache and lasts no longer than its entry there,
// so callers finish with it before asking for another.
const TPictureGrid::TPanel& TPictureGrid::Panel(int Index) {
  // Decoded at the screen's own pixels (twice the panel's at 200 %), so the
  // picture is not blown up from a smaller one; a move to a screen of
  // another scale decodes it again.
  const qreal Ratio = devicePixelRatioF();
  if (TPanel* Cached = FCache.object(Index); Cached && Cached->Ratio == Ratio) return *Cached;
  auto* New = new TPanel;  // owned by the cache from here on
  const TPictureItem Item = FSource(Index);
  New->Caption = Item.Caption;
  New->Ratio = Ratio;
  FDecoded++;
  try {
    if (!Item.Data.isEmpty()) {
      // At ratio 2 an area of 100 x 80 is decoded into 200 x 160 pixels; the ratio set next makes
      // it count as 100 x 80 again when drawn.
      New->Picture = LoadPicture(Item.Data, PictureArea().size() * Ratio);
      New->Picture.setDevicePixelRatio(Ratio);
    }
  } catch (const EPictureError&) {
    New->Picture = QImage();  // an empty panel
  }
  // Failures and empty items are cached too, so a damaged picture is not decoded again at each
  // repaint.
  FCache.insert(Index, New);
  return *New;
}

QImage TPictureGrid::PanelPicture(int Index) {
  if (Index < 0 || Index >= FCount) return {};
  return Panel(Index).Picture;
}

QSize TPictureGrid::sizeHint() const {
  const int Frame = 2 * frameWidth();
  // Held to the largest size a widget may have, however many panels are asked for.
  auto Span = [](int64_t Panels, int Side, int Extra) {
    return static_cast<int>(std::min<int64_t>(Panels * Side + Extra, QWIDGETSIZE_MAX));
  };
  return QSize(Span(FColCount, FPanelSize.width(), Frame + verticalScrollBar()->sizeHint().width()),
               Span(FRowCount, FPanelSize.height(), Frame));
}

void TPictureGrid::UpdateScrollBar() {
  // Counts whole rows only, so that the last one can be scrolled fully into view: a height of 250
  // with panels of 100 shows 2, and 10 rows give a range of 0 to 8.
  const int Visible = std::max(1, viewport()->height() / FPanelSize.height());
  verticalScrollBar()->setRange(0, std::max(0, TotalRows() - Visible));
  verticalScrollBar()->setPageStep(Visible);
  verticalScrollBar()->setSingleStep(1);
}

void TPictureGrid::UpdateGeometry() {
  UpdateScrollBar();
  // This is QWidget's own method, differing from ours only in case; it tells the layout that
  // sizeHint has changed.
  updateGeometry();
  viewport()->update();
}

void TPictureGrid::paintEvent(QPaintEvent*) {
  QPainter P(viewport());
  P.fillRect(viewport()->rect(), palette().color(QPalette::Base));
  // One more than fits, for the row cut off at the bottom edge.
  const int Rows = viewport()->height() / FPanelSize.height() + 1;
  const QRect Area = PictureArea();
  // Only the columns the viewport reaches: there may be far more.
  const int Cols = std::min(FColCount, viewport()->width() / FPanelSize.width() + 1);
  for (int64_t Slot = 0; Slot < int64_t(Rows) * Cols; Slot++) {
    // Slots number just the columns in reach, while indexes count them all: with 10 columns, 4 in
    // reach and top row 2, slot 5 is item 3 * 10 + 1 = 31. Indexes rise with the slot, so the
    // first one past the end stops the loop.
    const int64_t At = (TopRow() + Slot / Cols) * int64_t(FColCount) + Slot % Cols;
    if (At >= FCount) break;
    const int Index = static_cast<int>(At);
    const QRect R = PanelRect(Index);
    if (R.isEmpty()) continue;
    const TPanel& Pn = Panel(Index);
    if (!Pn.Picture.isNull()) {
      // Fitted into the picture area, proportions kept, centred.
      const QSize Shown = FittedSize(Pn.Picture.deviceIndependentSize().toSize(), Area.size(), true);
      const QRect Target(R.topLeft() + Area.topLeft() +
                             QPoint((Area.width() - Shown.width()) / 2, (Area.height() - Shown.height()) / 2),
                         Shown);
      P.setRenderHint(QPainter::SmoothPixmapTransform);
      P.drawImage(Target, Pn.Picture);
    }
    const QRect Text(R.left() + kMargin, R.top() + Area.bottom() + 2, Area.width(), fontMetrics().height());
    P.setPen(palette().color(QPalette::Text));
    P.drawText(Text, Qt::AlignHCenter | Qt::AlignVCenter,
               fontMetrics().elidedText(Pn.Caption, Qt::ElideRight, Text.width()));
    P.setPen(Index == FCurrent ? QPen(palette().color(QPalette::Highlight), 2) : QPen(palette().color(QPalette::Mid)));
    // The inset makes room for the highlight, whose two-pixel pen reaches one pixel beyond the
    // rectangle.
    P.drawRect(R.adjusted(1, 1, -1, -1));
  }
}

void TPictureGrid::resizeEvent(QResizeEvent* Event) {
  QAbstractScrollArea::resizeEvent(Event);
  // The new height changes how many rows fit, and with it the scroll range.
  UpdateScrollBar();
}

// The offsets are in rows, not pixels, so everything is redrawn from the new top row.
void TPictureGrid::scrollContentsBy(int, int) { viewport()->update(); }

void TPictureGrid::mousePressEvent(QMouseEvent* Event) {
  const int Index = IndexAt(Event->position().toPoint());
  if (Index < 0) return;
  // Any button chooses the panel, but only the left one clicks. CurrentChanged thus comes before
  // Clicked.
  SetCurrentIndex(Index);
  if (Event->button() == Qt::LeftButton) emit Clicked(Index);
}

// A press chose the panel already; the release only ends the click.
void TPictureGrid::mouseReleaseEvent(QMouseEvent* Event) { Event->accept(); }

void TPictureGrid::mouseDoubleClickEvent(QMouseEvent* Event) {
  const int Index = IndexAt(Event->position().toPoint());
  if (Index < 0 || Event->button() != Qt::LeftButton) return;
  SetCurrentIndex(Index);  // the panel opened is the chosen one
  emit DoubleClicked(Index);
}

void TPictureGrid::keyPressEvent(QKeyEvent* Event) {
  int Step = 0;
  switch (Event->key()) {
    case Qt::Key_Left: Step = -1; break;
    case Qt::Key_Right: Step = 1; break;
    case Qt::Key_Up: Step = -FColCount; break;
    case Qt::Key_Down: Step = FColCount; break;
    default: return QAbstractScrollArea::keyPressEvent(Event);
  }
  if (FCurrent >= 0)
    SetCurrentIndex(static_cast<int>(std::clamp<int64_t>(int64_t(FCurrent) + Step, 0, FCount - 1)));
}

void TPictureGrid::dragEnterEvent(QDragEnterEvent* Event) {
  if (!LocalFiles(Event->mimeData()).isEmpty()) Event->acceptProposedAction();
}

void TPictureGrid::dragMoveEvent(QDragMoveEvent* Event) {
  // The same test as on entry and on drop, so a drag is accepted just when dropEvent would take
  // it.
  if (!LocalFiles(Event->mimeData()).isEmpty()) Event->acceptProposedAction();
}

void TPictureGrid::dropEvent(QDropEvent* Event) {
  const QStringList Files = LocalFiles(Event->mimeData());
  if (Files.isEmpty()) return;
  Event->acceptProposedAction();
  // Receivers get the local paths in the order of the drop, folders included; what they hold is
  // not examined here.
  emit FilesDropped(Files);
}

}  // namespace kv::ui
