// How RTF list levels (\levelnfc and the bullet of \leveltext) map to the
// list styles of QTextDocument, both ways.
#pragma once

#include <QTextListFormat>

namespace kv::ui::wp {

// A list level's indentation in QTextDocument (its default indent width).
inline constexpr double kListIndentPixels = 40.0;

QTextListFormat::Style ListStyleOfLevel(int Nfc, char16_t Bullet);

struct TListLevelCode {
  int Nfc;          // \levelnfc
  char16_t Bullet;  // the bullet character, 0 for numbers
};
TListLevelCode LevelCodeOfStyle(QTextListFormat::Style Style);

}  // namespace kv::ui::wp
