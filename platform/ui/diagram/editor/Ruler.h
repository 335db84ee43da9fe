// A ruler beside the diagram in centimetres with five divisions each, kept in
// step with the view's scroll position and zoom.
#pragma once

#include <QWidget>
#include <vector>

namespace kv::ui::diagram {

// Scene units per centimetre (the scene counts 96 units per inch).
inline constexpr double kSceneUnitsPerCm = 96.0 / 2.54;
inline constexpr int kRulerDivisions = 5;

struct TRulerTick {
  double Pixel;  // from the ruler's start
  bool Major;    // a whole centimetre
  int Cm;        // the centimetre a major tick marks
  bool operator==(const TRulerTick&) const = default;
};

// The ticks of a ruler LengthPx long whose first pixel shows scene coordinate
// FirstScene, at Scale pixels per scene unit. Divisions too close to see are
// left out; whole centimetres always stay.
std::vector<TRulerTick> RulerTicks(double FirstScene, double Scale, int LengthPx);

class TDiagramRuler : public QWidget {
  Q_OBJECT
 public:
  explicit TDiagramRuler(Qt::Orientation Orientation, QWidget* Parent = nullptr);
  void SetOrigin(double FirstScene, double Scale);
  std::vector<TRulerTick> Ticks() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* Event) override;

 private:
  Qt::Orientation FOrientation;
  double FFirstScene = 0;  // scene coordinate at the ruler's first pixel
  double FScale = 1;       // pixels per scene unit
};

}  // namespace kv::ui::diagram
