// Paper and margins of a document, in twips as RTF stores them, and the
// conversion between twips and the pixels of QTextDocument (96 per inch).
#pragma once

#include <cmath>

namespace kv::ui::wp {

inline constexpr double kTwipsPerPixel = 15.0;
inline double TwipsToPixels(double Twips) { return Twips / kTwipsPerPixel; }
inline int PixelsToTwips(double Pixels) { return static_cast<int>(std::lround(Pixels * kTwipsPerPixel)); }
inline constexpr double kTwipsPerCm = 1440.0 / 2.54;

struct TPageSetup {
  int PaperWidth = 11906;   // A4
  int PaperHeight = 16838;
  int MarginLeft = 1134;    // 2 cm
  int MarginRight = 1134;
  int MarginTop = 1134;
  int MarginBottom = 1134;
  int HeaderY = 709;        // header's distance from the top edge
  int FooterY = 709;        // footer's distance from the bottom edge
  bool Landscape = false;
  bool operator==(const TPageSetup&) const = default;

  int TextWidth() const { return PaperWidth - MarginLeft - MarginRight; }
};

}  // namespace kv::ui::wp
