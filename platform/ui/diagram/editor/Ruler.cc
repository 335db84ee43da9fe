/*
 * Works out which ruler ticks fall inside a widget and paints them. SetOrigin stores the scene
 * start and scale and asks for a repaint; paintEvent then gets its ticks from the free function
 * RulerTicks, which needs no widget and returns positions in pixels along the ruler's length.
 * Orientation decides which side is the length and which the thickness.
 */
#include "platform/ui/diagram/editor/Ruler.h"

#include <QPainter>
#include <cmath>

namespace kv::ui::diagram {

std::vector<TRulerTick> RulerTicks(double FirstScene, double Scale, int LengthPx) {
  std::vector<TRulerTick> Ticks;
  if (Scale <= 0 || LengthPx <= 0) return Ticks;
  const double PxPerCm = kSceneUnitsPerCm * Scale;
  // At scale 1 a centimetre is about 37.8 pixels and a division about 7.6, so the small ticks
  // show. Below a scale of about 0.4 a division drops under 3 pixels and Step becomes a whole
  // centimetre.
  const bool Minor = PxPerCm / kRulerDivisions >= 3;
  const int Step = Minor ? 1 : kRulerDivisions;  // in divisions
  const double FirstCm = FirstScene / kSceneUnitsPerCm;
  // The first multiple of Step divisions at or after the ruler's start.
  long long Div = static_cast<long long>(std::ceil(FirstCm * kRulerDivisions / Step - 1e-9)) * Step;
  for (;; Div += Step) {
    // Computed afresh from the integer Div, so rounding errors do not add up along the ruler.
    const double Pixel = (Div / double(kRulerDivisions) - FirstCm) * PxPerCm;
    if (Pixel < -1e-9) continue;
    if (Pixel > LengthPx) break;
    const bool Major = Div % kRulerDivisions == 0;
    Ticks.push_back({Pixel, Major, Major ? int(Div / kRulerDivisions) : 0});
  }
  return Ticks;
}

TDiagramRuler::TDiagramRuler(Qt::Orientation Orientation, QWidget* Parent)
    : QWidget(Parent), FOrientation(Orientation) {
  if (Orientation == Qt::Horizontal)
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  else
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
}

void TDiagramRuler::SetOrigin(double FirstScene, double Scale) {
  // An unchanged origin costs no repaint.
  if (FirstScene == FFirstScene && Scale == FScale) return;
  FFirstScene = FirstScene;
  FScale = Scale;
  update();
}

std::vector<TRulerTick> TDiagramRuler::Ticks() const {
  return RulerTicks(FFirstScene, FScale, FOrientation == Qt::Horizontal ? width() : height());
}

QSize TDiagramRuler::sizeHint() const {
  const int Thick = fontMetrics().height() + 8;
  return FOrientation == Qt::Horizontal ? QSize(100, Thick) : QSize(Thick + 8, 100);
}

void TDiagramRuler::paintEvent(QPaintEvent*) {
  QPainter P(this);
  P.fillRect(rect(), palette().window());
  P.setPen(palette().windowText().color());
  const bool H = FOrientation == Qt::Horizontal;
  const int Thick = H ? height() : width();
  for (const TRulerTick& T : Ticks()) {
    const int Len = T.Major ? Thick / 2 : Thick / 5;
    const int Pos = int(std::lround(T.Pixel));
    if (H) {
      P.drawLine(Pos, Thick - Len, Pos, Thick);
      if (T.Major) P.drawText(Pos + 2, fontMetrics().ascent() + 1, QString::number(T.Cm));
    } else {
      P.drawLine(Thick - Len, Pos, Thick, Pos);
      if (T.Major) P.drawText(2, Pos + fontMetrics().ascent() + 1, QString::number(T.Cm));
    }
  }
}

}  // namespace kv::ui::diagram
