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
  viewport()->setAcceptDrops(true);
  setFocusPolicy(Qt::StrongFocus);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

void TPictureGrid::SetColCount(int Count) {
  FColCount = std::max(1, Count);
  UpdateGeometry();
}

void TPictureGrid::SetRowCount(int Count) {
  FRowCount = std::max(1, Count);
  UpdateGeometry();
}

void TPictureGrid::SetPanelSize(QSize Size) {
  FPanelSize = Size.expandedTo(QSize(2 * kMargin + 1, 2 * kMargin + 1));
  FCache.clear();  // pictures were decoded for the old size
  UpdateGeometry();
}

void TPictureGrid::SetSource(int Count, TSource Source) {
  FCount = Source ? std::max(0, Count) : 0;
  FSource = std::move(Source);
  FCache.clear();
  FCurrent = FCount > 0 ? 0 : -1;
  verticalScrollBar()->setValue(0);
  UpdateScrollBar();
  viewport()->update();
  emit CurrentChanged(FCurrent);
}

void TPictureGrid::SetCurrentIndex(int Index) {
  Index = FCount == 0 ? -1 : std::clamp(Index, 0, FCount - 1);
  if (Index == FCurrent) return;
  FCurrent = Index;
  // The chosen panel is scrolled into view.
  if (Index >= 0) {
    const int Row = Index / FColCount;
    if (Row < TopRow()) SetTopRow(Row);
    else if (Row >= TopRow() + FRowCount) SetTopRow(Row - FRowCount + 1);
  }
  viewport()->update();
  emit CurrentChanged(FCurrent);
}

int TPictureGrid::TopRow() const { return verticalScrollBar()->value(); }

void TPictureGrid::SetTopRow(int Row) { verticalScrollBar()->setValue(Row); }

int TPictureGrid::TotalRows() const { return (FCount + FColCount - 1) / FColCount; }

QRect TPictureGrid::PanelRect(int Index) const {
  if (Index < 0 || Index >= FCount) return {};
  const int Row = Index / FColCount - TopRow(), Col = Index % FColCount;
  const QRect R(QPoint(Col * FPanelSize.width(), Row * FPanelSize.height()), FPanelSize);
  return R.intersects(viewport()->rect()) ? R : QRect();
}

QRect TPictureGrid::PictureArea() const {
  const int Caption = fontMetrics().height() + 2;
  return QRect(kMargin, kMargin, FPanelSize.width() - 2 * kMargin,
               std::max(1, FPanelSize.height() - 2 * kMargin - Caption));
}

int TPictureGrid::IndexAt(const QPoint& P) const {
  if (P.x() < 0 || P.y() < 0) return -1;
  const int Col = P.x() / FPanelSize.width(), Row = P.y() / FPanelSize.height() + TopRow();
  if (Col >= FColCount) return -1;
  const int Index = Row * FColCount + Col;
  return Index < FCount ? Index : -1;
}

const TPictureGrid::TPanel& TPictureGrid::Panel(int Index) {
  if (TPanel* Cached = FCache.object(Index)) return *Cached;
  auto* New = new TPanel;  // owned by the cache from here on
  const TPictureItem Item = FSource(Index);
  New->Caption = Item.Caption;
  FDecoded++;
  try {
    if (!Item.Data.isEmpty()) New->Picture = LoadPicture(Item.Data, PictureArea().size());
  } catch (const EPictureError&) {
    New->Picture = QImage();  // an empty panel
  }
  FCache.insert(Index, New);
  return *New;
}

QImage TPictureGrid::PanelPicture(int Index) {
  if (Index < 0 || Index >= FCount) return {};
  return Panel(Index).Picture;
}

QSize TPictureGrid::sizeHint() const {
  const int Frame = 2 * frameWidth();
  return QSize(FColCount * FPanelSize.width() + Frame + verticalScrollBar()->sizeHint().width(),
               FRowCount * FPanelSize.height() + Frame);
}

void TPictureGrid::UpdateScrollBar() {
  const int Visible = std::max(1, viewport()->height() / FPanelSize.height());
  verticalScrollBar()->setRange(0, std::max(0, TotalRows() - Visible));
  verticalScrollBar()->setPageStep(Visible);
  verticalScrollBar()->setSingleStep(1);
}

void TPictureGrid::UpdateGeometry() {
  UpdateScrollBar();
  updateGeometry();
  viewport()->update();
}

void TPictureGrid::paintEvent(QPaintEvent*) {
  QPainter P(viewport());
  P.fillRect(viewport()->rect(), palette().color(QPalette::Base));
  const int Rows = viewport()->height() / FPanelSize.height() + 1;
  const QRect Area = PictureArea();
  for (int Index = TopRow() * FColCount; Index < std::min(FCount, (TopRow() + Rows) * FColCount); Index++) {
    const QRect R = PanelRect(Index);
    if (R.isEmpty()) continue;
    const TPanel& Pn = Panel(Index);
    if (!Pn.Picture.isNull()) {
      // Fitted into the picture area, proportions kept, centred.
      const QSize Shown = FittedSize(Pn.Picture.size(), Area.size(), true);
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
    P.drawRect(R.adjusted(1, 1, -1, -1));
  }
}

void TPictureGrid::resizeEvent(QResizeEvent* Event) {
  QAbstractScrollArea::resizeEvent(Event);
  UpdateScrollBar();
}

void TPictureGrid::scrollContentsBy(int, int) { viewport()->update(); }

void TPictureGrid::mousePressEvent(QMouseEvent* Event) {
  const int Index = IndexAt(Event->position().toPoint());
  if (Index < 0) return;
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
  if (FCurrent >= 0) SetCurrentIndex(std::clamp(FCurrent + Step, 0, FCount - 1));
}

void TPictureGrid::dragEnterEvent(QDragEnterEvent* Event) {
  if (!LocalFiles(Event->mimeData()).isEmpty()) Event->acceptProposedAction();
}

void TPictureGrid::dragMoveEvent(QDragMoveEvent* Event) {
  if (!LocalFiles(Event->mimeData()).isEmpty()) Event->acceptProposedAction();
}

void TPictureGrid::dropEvent(QDropEvent* Event) {
  const QStringList Files = LocalFiles(Event->mimeData());
  if (Files.isEmpty()) return;
  Event->acceptProposedAction();
  emit FilesDropped(Files);
}

}  // namespace kv::ui
