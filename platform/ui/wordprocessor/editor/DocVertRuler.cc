/*
 * Draws a vertical centimetre scale whose zero is the page top reported by the editor. It keeps no
 * position of its own: cursor, zoom, layout and scroll signals only request a repaint, and
 * painting reads scale, page top and page setup from the editor afresh. Margins are shaded before
 * the ticks, so the marks stay visible over them.
 */
#include "platform/ui/wordprocessor/editor/DocVertRuler.h"

#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

#include "platform/ui/wordprocessor/editor/DocEditor.h"
#include "platform/ui/wordprocessor/editor/DocParagraphPropDlg.h"

namespace kv::ui::wp {

TDocVertRuler::TDocVertRuler(TDocEditor* Editor, QWidget* Parent) : QWidget(Parent), FEditor(Editor) {
  setObjectName("DocVertRuler1");
  const auto Refresh = [this] { update(); };
  connect(Editor, &TDocEditor::CursorChanged, this, Refresh);
  connect(Editor, &TDocEditor::ZoomChanged, this, Refresh);
  connect(Editor, &TDocEditor::LayoutChanged, this, Refresh);
  connect(Editor->verticalScrollBar(), &QScrollBar::valueChanged, this, Refresh);
}

void TDocVertRuler::paintEvent(QPaintEvent*) {
  QPainter P(this);
  P.fillRect(rect(), palette().window());
  const double Z = FEditor->Scale();
  // Mapping through global coordinates gives the viewport's top in ruler coordinates, even when
  // the two widgets start at different heights.
  const double Offset = mapFromGlobal(FEditor->viewport()->mapToGlobal(QPoint(0, 0))).y();
  const double Top = Offset + FEditor->PageTopInView();
  const QRectF Band(4, 0, width() - 8, height());
  P.fillRect(Band, palette().base());
  if (FEditor->Layout() == TDocLayout::Page) {
    const TPageSetup& S = FEditor->PageSetup();
    const double H = TwipsToPixels(S.PaperHeight) * Z;
    P.fillRect(QRectF(Band.left(), Top, Band.width(), TwipsToPixels(S.MarginTop) * Z), palette().mid());
    P.fillRect(QRectF(Band.left(), Top + H - TwipsToPixels(S.MarginBottom) * Z, Band.width(),
                      TwipsToPixels(S.MarginBottom) * Z),
               palette().mid());
  }
  QFont Small = font();
  Small.setPointSizeF(std::max(5.0, Small.pointSizeF() * 0.7));
  P.setFont(Small);
  P.setPen(palette().text().color());
  const double Quarter = CmToPixels(0.25) * Z;
  // Limits the loop to ticks near the visible strip: with Top -100, Quarter 10 and height 300,
  // First is 9 and Last 41.
  const int First = static_cast<int>(std::floor(-Top / Quarter)) - 1;
  const int Last = static_cast<int>(std::ceil((height() - Top) / Quarter)) + 1;
  for (int I = std::max(First, 0); I <= std::min(Last, 4000); I++) {
    const double Y = Top + I * Quarter;
    const double Mid = Band.center().x();
    // I = 8 prints "2", I = 6 draws the longer dash and I = 7 the short one; zero gets a dash, not
    // a number.
    if (I % 4 == 0 && I != 0)
      P.drawText(QRectF(Band.left(), Y - 8, Band.width(), 16), Qt::AlignCenter, QString::number(I / 4));
    else if (I % 2 == 0)
      P.drawLine(QPointF(Mid - 3, Y), QPointF(Mid + 3, Y));
    else
      P.drawLine(QPointF(Mid - 1, Y), QPointF(Mid + 1, Y));
  }
}

}  // namespace kv::ui::wp
