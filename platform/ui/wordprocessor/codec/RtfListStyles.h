// How RTF list levels (\levelnfc and the bullet of \leveltext) map to the
// list styles of QTextDocument, both ways.
#pragma once

#include <QString>
#include <QTextListFormat>
#include <string_view>

class QTextBlock;
class QTextList;

namespace kv::ui::wp {

// A list level's indentation in QTextDocument (its default indent width).
inline constexpr double kListIndentPixels = 40.0;

QTextListFormat::Style ListStyleOfLevel(int Nfc, char16_t Bullet);

struct TListLevelCode {
  int Nfc;          // \levelnfc
  char16_t Bullet;  // the bullet character, 0 for numbers
};
TListLevelCode LevelCodeOfStyle(QTextListFormat::Style Style);

// A list level's text (\leveltext without its length): literal characters
// and the placeholders 0 to 8 of level numbers. Sets the prefix and suffix
// around the number (the text before the first placeholder and after the
// last) where they differ from Qt's ("" and ".").
void SetLabelAffixes(QTextListFormat& Format, std::u16string_view LevelText);

// The bullet character of a bullet list (its own when kept, else its style's)
// or 0 for a numbered one.
char16_t ListBullet(const QTextListFormat& Format);

// The first item's number (kListStartProperty, 1 when absent).
int ListStart(const QTextListFormat& Format);

// Block's label in List: the bullet, or prefix, number (counted from the
// list's start) and suffix.
QString ListItemLabel(const QTextList& List, const QTextBlock& Block);

}  // namespace kv::ui::wp
