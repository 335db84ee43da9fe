/*
 * Draws one picture with its selection and caption, and turns mouse drags into a selection in
 * picture pixels. DisplayScale and PictureOrigin define the mapping between picture and viewport;
 * painting, hit testing and ToPicture share it, so what is drawn and what is grabbed agree. Edits
 * reported by FProc arrive in Changed, while a press picks the kind of drag that later moves act
 * on until the release. The selection is set through SetSelection, which cuts it to the picture.
 */
#include "platform/ui/pictures/widgets/PictureView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

#include "platform/ui/pictures/imaging/PictureEncoder.h"
#include "platform/ui/pictures/imaging/PictureLoader.h"

namespace kv::ui {
namespace {

constexpr double kMaxZoom = 10000;  // percent
constexpr int kHandle = 5;          // reach of a selection corner, in screen pixels

}  // namespace

TPictureView::TPictureView(QWidget* Parent) : QAbstractScrollArea(Parent) {
  FProc.OnChange = [this] {
    // Set before Changed, so that a slot on PictureChanged already finds Modified() true.
    FModified = true;
    Changed();
  };
  viewport()->setMouseTracking(false);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

void TPictureView::SetPicture(const QImage& Image) {
  FProc.SetImage(Image);
  FModified = false;
  SetSelection(QRect());
}

void TPictureView::LoadFromData(const QByteArray& Data) {
  if (Data.isEmpty()) return Clear();
  try {
    SetPicture(LoadPicture(Data));
  } catch (...) {
    Clear();
    throw;
  }
}

QByteArray TPictureView::SaveToData() const {
  if (Picture().isNull()) return {};
  return FStoreFormat == TStoreFormat::Jpeg ? EncodeJpeg(Picture()) : EncodeBmp(Picture());
}

void TPictureView::SetFit(bool Fit) {
  FFit = Fit;
  UpdateScrollBars();
  viewport()->update();
}

void TPictureView::SetZoom(double Percent) {
  // The negated test turns NaN away too.
  if (!(Percent > 0)) return;
  FZoom = std::min(Percent, kMaxZoom);
  UpdateScrollBars();
  viewport()->update();
}

double TPictureView::DisplayScale() const {
  const QImage& P = Picture();
  if (P.isNull()) return 1;
  if (!FFit) return FZoom / 100;
  const QSize V = viewport()->size();
  // The smaller ratio lets both sides fit: a 1000 x 600 picture in a 320 x 240 viewport gives 0.32
  // and 0.4, so 0.32. The floor keeps the scale above zero in a viewport without area, since
  // ToPicture divides by it.
  return std::max(1e-6, std::min(static_cast<double>(V.width()) / P.width(),
                                 static_cast<double>(V.height()) / P.height()));
}

void TPictureView::SetCaption(const QString& Caption) {
  FCaption = Caption;
  viewport()->update();
}

void TPictureView::SetSelection(const QRect& R) {
  const QRect Clamped = R.normalized().intersected(Picture().rect());
  // Every empty result becomes the same QRect(), so the comparison below sees no change between
  // two empty selections and emits nothing.
  const QRect New = Clamped.isEmpty() ? QRect() : Clamped;
  if (New == FSelection) return;
  FSelection = New;
  viewport()->update();
  emit SelectionChanged(FSelection);
}

QSizeF TPictureView::ShownSize() const { return QSizeF(Picture().size()) * DisplayScale(); }

QPointF TPictureView::PictureOrigin() const {
  const QSizeF S = ShownSize();
  const QSize V = viewport()->size();
  // Each axis is centred or scrolled by itself: in a viewport 320 wide, a shown width of 200
  // starts at 60, while one of 500 with the bar at 100 starts at -100.
  const double X = S.width() <= V.width() ? (V.width() - S.width()) / 2 : -horizontalScrollBar()->value();
  const double Y = S.height() <= V.height() ? (V.height() - S.height()) / 2 : -verticalScrollBar()->value();
  return QPointF(X, Y);
}

QPointF TPictureView::ToPicture(const QPointF& ViewportPoint) const {
  return (ViewportPoint - PictureOrigin()) / DisplayScale();
}

QRectF TPictureView::SelectionOnScreen() const {
  const double S = DisplayScale();
  return QRectF(PictureOrigin() + QPointF(FSelection.topLeft()) * S, QSizeF(FSelection.size()) * S);
}

void TPictureView::UpdateScrollBars() {
  const QSize S = ShownSize().toSize(), V = viewport()->size();
  horizontalScrollBar()->setRange(0, std::max(0, S.width() - V.width()));
  verticalScrollBar()->setRange(0, std::max(0, S.height() - V.height()));
  horizontalScrollBar()->setPageStep(V.width());
  verticalScrollBar()->setPageStep(V.height());
}

void TPictureView::Changed() {
  SetSelection(FSelection);  // keeps it inside a smaller picture
  UpdateScrollBars();
  viewport()->update();
  emit PictureChanged();
}

void TPictureView::paintEvent(QPaintEvent*) {
  QPainter P(viewport());
  P.fillRect(viewport()->rect(), palette().color(QPalette::Base));
  if (!Picture().isNull()) {
    P.setRenderHint(QPainter::SmoothPixmapTransform, DisplayScale() < 1);
    P.drawImage(QRectF(PictureOrigin(), ShownSize()), Picture());
  }
  if (!FSelection.isEmpty()) {
    const QRectF R = SelectionOnScreen();
    P.setPen(QPen(Qt::white, 1));
    P.drawRect(R);
    P.setPen(QPen(Qt::black, 1, Qt::DashLine));
    P.drawRect(R);
    // The brush is set only after the frame is drawn, or the frame would be filled white over the
    // picture.
    P.setBrush(Qt::white);
    P.setPen(Qt::black);
    for (QPointF C : {R.topLeft(), R.topRight(), R.bottomLeft(), R.bottomRight()})
      P.drawRect(QRectF(C - QPointF(kHandle / 2.0, kHandle / 2.0), QSizeF(kHandle, kHandle)));
  }
  if (!FCaption.isEmpty()) {
    const QRect Text = P.fontMetrics().boundingRect(FCaption).translated(4, 2 + P.fontMetrics().ascent());
    P.fillRect(Text.adjusted(-3, -1, 3, 1), QColor(255, 255, 225));
    P.setPen(Qt::black);
    P.drawText(Text, Qt::AlignLeft | Qt::AlignVCenter, FCaption);
  }
}

void TPictureView::resizeEvent(QResizeEvent* Event) {
  QAbstractScrollArea::resizeEvent(Event);
  UpdateScrollBars();
}

// A full repaint, as the caption stays in its corner while the picture moves.
void TPictureView::scrollContentsBy(int, int) { viewport()->update(); }

void TPictureView::mousePressEvent(QMouseEvent* Event) {
  FDragged = false;
  if (Event->button() != Qt::LeftButton || Picture().isNull()) return;
  const QPointF At = Event->position();
  const QPointF Pic = ToPicture(At);
  FDrag = TDrag::None;
  if (!FSelection.isEmpty()) {
    // A corner sizes the selection, holding the opposite corner fixed.
    const QRectF R = SelectionOnScreen();
    const QPointF Corners[4] = {R.topLeft(), R.topRight(), R.bottomLeft(), R.bottomRight()};
    // QRect's right and bottom are the last pixels inside, so 1 is added to reach the outer edge:
    // left 10 and width 20 give right() 29 and an edge at 30.
    const QPointF Opposite[4] = {FSelection.bottomRight() + QPoint(1, 1), QPointF(FSelection.left(), FSelection.bottom() + 1),
                                 QPointF(FSelection.right() + 1, FSelection.top()), FSelection.topLeft()};
    for (int I = 0; I < 4; I++) {
      if (std::abs(At.x() - Corners[I].x()) <= kHandle && std::abs(At.y() - Corners[I].y()) <= kHandle) {
        FDrag = TDrag::Corner;
        FAnchor = Opposite[I];
        return;
      }
    }
    if (R.contains(At)) {
      FDrag = TDrag::Move;
      FGrab = Pic.toPoint() - FSelection.topLeft();
      return;
    }
  }
  FDrag = TDrag::New;
  FAnchor = Pic;
}

void TPictureView::mouseMoveEvent(QMouseEvent* Event) {
  if (FDrag == TDrag::None) return;
  FDragged = true;
  const QPointF Pic = ToPicture(Event->position());
  if (FDrag == TDrag::Move) {
    // The selection keeps its size and stays inside the picture.
    QRect R = FSelection;
    QPoint TopLeft = Pic.toPoint() - FGrab;
    // The inner max keeps the upper bound from falling below 0, which std::clamp does not allow. A
    // selection 30 wide in a picture 100 wide can start at 0 to 70.
    TopLeft.setX(std::clamp(TopLeft.x(), 0, std::max(0, Picture().width() - R.width())));
    TopLeft.setY(std::clamp(TopLeft.y(), 0, std::max(0, Picture().height() - R.height())));
    R.moveTopLeft(TopLeft);
    SetSelection(R);
    return;
  }
  const QPoint A(static_cast<int>(std::lround(FAnchor.x())), static_cast<int>(std::lround(FAnchor.y())));
  const QPoint B(static_cast<int>(std::lround(Pic.x())), static_cast<int>(std::lround(Pic.y())));
  // Both points are pixel edges, so the far one less 1 is the last pixel inside: a drag from 10.4
  // to 29.6 rounds to 10 and 30 and selects pixels 10 to 29.
  SetSelection(QRect(QPoint(std::min(A.x(), B.x()), std::min(A.y(), B.y())),
                     QPoint(std::max(A.x(), B.x()) - 1, std::max(A.y(), B.y()) - 1)));
}

void TPictureView::mouseReleaseEvent(QMouseEvent* Event) {
  if (Event->button() != Qt::LeftButton) return;
  // A click without a drag drops the selection.
  if (FDrag == TDrag::New && !FDragged) SetSelection(QRect());
  FDrag = TDrag::None;
  if (!FDragged) emit Clicked();
}

// The second press of a double click arrives here and leaves FDrag at None, so moving the mouse
// after it does not change the selection.
void TPictureView::mouseDoubleClickEvent(QMouseEvent* Event) {
  if (Event->button() == Qt::LeftButton) emit DoubleClicked();
}

}  // namespace kv::ui
