/*
 * Draws a centimetre scale with the caret paragraph's indents and tab stops, and turns mouse drags
 * into changes of that paragraph's format. The ruler keeps no copy of the positions: painting, hit
 * testing and dragging read the block format from the editor and convert between document pixels
 * and ruler x. A press chooses what is dragged and stores it in FDrag, DragTo merges the new value
 * through the editor, and the release ends the drag. Signals from the editor merely ask for a
 * repaint, which picks up the new state.
 */
#include "platform/ui/wordprocessor/editor/DocRuler.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QToolButton>

#include <algorithm>
#include <cmath>

#include "platform/ui/wordprocessor/editor/DocEditor.h"
#include "platform/ui/wordprocessor/editor/DocParagraphPropDlg.h"

namespace kv::ui::wp {
namespace {

constexpr int kHeight = 26;
constexpr int kSelectorWidth = 22;  // at least; wider when its symbol needs it
constexpr double kGrab = 5;        // pixels within which a marker is grabbed
constexpr int kDropDistance = 12;  // dragging a tab this far below or above removes it

// The result is UTF-8, so callers decode it with QString::fromUtf8. Left tabs take the default
// branch.
const char* TabSymbol(QTextOption::TabType Kind) {
  switch (Kind) {
    case QTextOption::CenterTab: return "\u22A5";
    case QTextOption::RightTab: return "\u2518";
    case QTextOption::DelimiterTab: return ".";
    default: return "\u2514";
  }
}

}  // namespace

TDocRuler::TDocRuler(TDocEditor* Editor, QWidget* Parent) : QWidget(Parent), FEditor(Editor) {
  setObjectName("DocRuler1");
  FSelector = new QToolButton(this);
  FSelector->setObjectName("TabSelector");
  FSelector->setAutoRaise(true);
  FSelector->setToolTip(tr("Kind of new tab stops"));
  // Qt numbers the kinds left 0, right 1, centre 2, delimiter 3, so the table stands in that order
  // and not in clicking order: from left, Next[0] is centre, Next[2] is right, Next[1] is
  // delimiter and Next[3] is left again.
  connect(FSelector, &QToolButton::clicked, this, [this] {
    // Left, centre, right, decimal, left again (indexed by the current kind).
    const QTextOption::TabType Next[] = {QTextOption::CenterTab, QTextOption::DelimiterTab,
                                         QTextOption::RightTab, QTextOption::LeftTab};
    SetTabKind(Next[static_cast<int>(FTabKind)]);
  });
  SetTabKind(QTextOption::LeftTab);
  const auto Refresh = [this] { update(); };
  connect(Editor, &TDocEditor::CursorChanged, this, Refresh);
  connect(Editor, &TDocEditor::ZoomChanged, this, Refresh);
  connect(Editor, &TDocEditor::LayoutChanged, this, Refresh);
  connect(Editor->horizontalScrollBar(), &QScrollBar::valueChanged, this, Refresh);
  // Moves matter during a drag alone, when a button is down, and Qt delivers those without
  // tracking.
  setMouseTracking(false);
}

QSize TDocRuler::sizeHint() const { return QSize(400, kHeight); }

// The button's width, the start of the scale and the click test in mousePressEvent share this
// value, so they stay in step.
int TDocRuler::SelectorWidth() const { return std::max(kSelectorWidth, FSelector->sizeHint().width()); }

void TDocRuler::resizeEvent(QResizeEvent* Event) {
  QWidget::resizeEvent(Event);
  FSelector->setGeometry(0, 0, SelectorWidth(), height());
}

void TDocRuler::SetTabKind(QTextOption::TabType Kind) {
  FTabKind = Kind;
  FSelector->setText(QString::fromUtf8(TabSymbol(Kind)));
}

// Going through global coordinates keeps the scale over the text whatever lies between the ruler
// and the viewport in the widget tree.
double TDocRuler::ViewToRuler(double ViewX) const {
  const QPoint Global = FEditor->viewport()->mapToGlobal(QPoint(0, 0));
  return mapFromGlobal(Global).x() + ViewX;
}

// XOfDoc and DocOfX are inverses. With the text's left edge at ruler x 100 and a scale of 1.5,
// document x 40 is drawn at 100 + 40 * 1.5 = 160, and 160 maps back to 40.
double TDocRuler::XOfDoc(double DocX) const {
  return ViewToRuler(FEditor->TextLeftInView() + DocX * FEditor->Scale());
}

double TDocRuler::DocOfX(double X) const {
  return (X - ViewToRuler(FEditor->TextLeftInView())) / FEditor->Scale();
}

// The first-line indent counts from the left margin, so a margin of 40 with an indent of -20 puts
// that marker at document x 20. The right indent is measured inwards from the text's right edge.
double TDocRuler::MarkerX(TRulerMarker Marker) const {
  const QTextBlockFormat F = FEditor->TextCursor().blockFormat();
  switch (Marker) {
    case TRulerMarker::FirstIndent: return XOfDoc(F.leftMargin() + F.textIndent());
    case TRulerMarker::LeftIndent: return XOfDoc(F.leftMargin());
    case TRulerMarker::RightIndent:
      return ViewToRuler(FEditor->TextRightInView()) - F.rightMargin() * FEditor->Scale();
  }
  return 0;
}

double TDocRuler::TabX(int Index) const {
  const auto Tabs = FEditor->TextCursor().blockFormat().tabPositions();
  return Index >= 0 && Index < Tabs.size() ? XOfDoc(Tabs[Index].position) : -1;
}

void TDocRuler::paintEvent(QPaintEvent*) {
  QPainter P(this);
  P.fillRect(rect(), palette().window());
  const double Left = ViewToRuler(FEditor->TextLeftInView());
  const double Right = ViewToRuler(FEditor->TextRightInView());
  const QRectF Band(SelectorWidth(), 4, width() - SelectorWidth(), height() - 8);
  P.fillRect(Band, palette().mid());
  // When the view is scrolled the text may begin under the selector, so its light strip starts no
  // further left than the band: with Left 10, a band from 22 and Right 300 it is 278 wide. The
  // outer max keeps the width from going negative once the text has left the band.
  P.fillRect(QRectF(std::max(Left, Band.left()), Band.top(), std::max(0.0, Right - std::max(Left, Band.left())),
                    Band.height()),
             palette().base());
  // Keeps ticks and markers off the selector. The band is inset by 4 at top and bottom, so the
  // clip grows by 4 again to let the triangles reach the widget's edges.
  P.setClipRect(Band.adjusted(0, -4, 0, 4));
  // A tick every quarter centimetre, a number every centimetre, both ways from the text's edge.
  const double Quarter = CmToPixels(0.25) * FEditor->Scale();
  QFont Small = font();
  // pointSizeF() is -1 for a font sized in pixels; the lower bound of 5 covers that too.
  Small.setPointSizeF(std::max(5.0, Small.pointSizeF() * 0.7));
  P.setFont(Small);
  P.setPen(palette().text().color());
  const int First = static_cast<int>(std::floor((Band.left() - Left) / Quarter)) - 1;
  const int Last = static_cast<int>(std::ceil((width() - Left) / Quarter)) + 1;
  for (int I = std::max(First, -400); I <= std::min(Last, 4000); I++) {
    const double X = Left + I * Quarter;
    const double Mid = Band.center().y();
    // I = 8 and I = -8 both read 2. Zero gets no number and falls through to the longer tick of
    // the half centimetres.
    if (I % 4 == 0 && I != 0)
      P.drawText(QRectF(X - 10, Band.top(), 20, Band.height()), Qt::AlignCenter, QString::number(std::abs(I / 4)));
    else if (I % 2 == 0)
      P.drawLine(QPointF(X, Mid - 3), QPointF(X, Mid + 3));
    else
      P.drawLine(QPointF(X, Mid - 1), QPointF(X, Mid + 1));
  }
  // Indent markers: first line from the top, left and right from the bottom.
  const auto Triangle = [&](double X, bool Down) {
    QPainterPath Path;
    const double Y = Down ? 0 : height();
    const double Tip = Down ? 6 : height() - 6;
    Path.moveTo(X - 5, Y);
    Path.lineTo(X + 5, Y);
    Path.lineTo(X, Tip);
    Path.closeSubpath();
    P.fillPath(Path, palette().windowText());
  };
  Triangle(MarkerX(TRulerMarker::FirstIndent), true);
  Triangle(MarkerX(TRulerMarker::LeftIndent), false);
  Triangle(MarkerX(TRulerMarker::RightIndent), false);
  const auto Tabs = FEditor->TextCursor().blockFormat().tabPositions();
  for (int I = 0; I < Tabs.size(); I++)
    P.drawText(QRectF(TabX(I) - 6, Band.bottom() - 12, 12, 12), Qt::AlignCenter,
               QString::fromUtf8(TabSymbol(Tabs[I].type)));
}

void TDocRuler::mousePressEvent(QMouseEvent* Event) {
  if (Event->button() != Qt::LeftButton) return;
  const double X = Event->position().x();
  // Without a first-line indent the first-line and left markers share one x. Splitting the ruler
  // at half height lets either of them still be grabbed.
  const bool Top = Event->position().y() < height() / 2.0;
  FDrag = TDrag::None;
  if (std::abs(X - MarkerX(TRulerMarker::FirstIndent)) <= kGrab && Top) FDrag = TDrag::FirstIndent;
  else if (std::abs(X - MarkerX(TRulerMarker::LeftIndent)) <= kGrab && !Top) FDrag = TDrag::LeftIndent;
  else if (std::abs(X - MarkerX(TRulerMarker::RightIndent)) <= kGrab && !Top) FDrag = TDrag::RightIndent;
  if (FDrag != TDrag::None) return;
  const auto Tabs = FEditor->TextCursor().blockFormat().tabPositions();
  // Tab stops can be grabbed at any height, and the first one within reach wins. Returning here
  // also prevents a second stop being added on top of it.
  for (int I = 0; I < Tabs.size(); I++)
    if (std::abs(X - TabX(I)) <= kGrab) {
      FDrag = TDrag::Tab;
      FDragTab = I;
      return;
    }
  // A click on the scale inside the text adds a tab stop there.
  const double Doc = DocOfX(X);
  if (X <= SelectorWidth() || Doc < 0) return;
  QList<QTextOption::Tab> New = Tabs;
  QTextOption::Tab Tab(Doc, FTabKind);
  if (FTabKind == QTextOption::DelimiterTab) Tab.delimiter = QLatin1Char('.');
  New.append(Tab);
  // Merging changes just the properties set in F, but the tab list is replaced as a whole, so it
  // must carry the existing stops along with the new one.
  QTextBlockFormat F;
  F.setTabPositions(New);
  FEditor->MergeBlockFormat(F);
  // The new stop was appended, so it has the last index; the same press can go on to drag it.
  FDrag = TDrag::Tab;
  FDragTab = static_cast<int>(New.size() - 1);
  update();
}

// Each case sets a single property in an empty format, so the merge leaves the paragraph's other
// settings alone. Outside matters for tab stops alone.
void TDocRuler::DragTo(double X, bool Outside) {
  QTextBlockFormat Now = FEditor->TextCursor().blockFormat();
  QTextBlockFormat F;
  const double Doc = DocOfX(X);
  switch (FDrag) {
    case TDrag::FirstIndent:
      // May be negative, which gives a hanging indent: with a left margin of 40, dropping the
      // marker at document x 20 stores -20.
      F.setTextIndent(Doc - Now.leftMargin());
      break;
    case TDrag::LeftIndent:
      // The first-line indent is relative to this margin, so its marker moves along.
      F.setLeftMargin(std::max(0.0, Doc));
      break;
    case TDrag::RightIndent:
      // Reverses MarkerX: with the text's right edge at 500, X at 440 and a scale of 1.5 the
      // margin is 60 / 1.5 = 40.
      F.setRightMargin(std::max(0.0, (ViewToRuler(FEditor->TextRightInView()) - X) / FEditor->Scale()));
      break;
    case TDrag::Tab: {
      QList<QTextOption::Tab> Tabs = Now.tabPositions();
      // The list is read afresh from the caret's paragraph, so the index remembered at the press
      // may no longer fit.
      if (FDragTab < 0 || FDragTab >= Tabs.size()) return;
      if (Outside) Tabs.removeAt(FDragTab);
      else Tabs[FDragTab].position = std::max(0.0, Doc);
      F.setTabPositions(Tabs);
      break;
    }
    case TDrag::None:
      return;
  }
  FEditor->MergeBlockFormat(F);
  update();
}

void TDocRuler::mouseMoveEvent(QMouseEvent* Event) {
  // Indents follow the mouse. A tab stop waits for the release, where it is settled whether it
  // moves or is removed.
  if (FDrag != TDrag::None && FDrag != TDrag::Tab) DragTo(Event->position().x(), false);
}

void TDocRuler::mouseReleaseEvent(QMouseEvent* Event) {
  if (FDrag == TDrag::None) return;
  const double Y = Event->position().y();
  // With a height of 26, letting go of a tab stop at y below -12 or above 38 removes it; anywhere
  // between moves it.
  DragTo(Event->position().x(), FDrag == TDrag::Tab && (Y < -kDropDistance || Y > height() + kDropDistance));
  FDrag = TDrag::None;
  FDragTab = -1;
}

}  // namespace kv::ui::wp
