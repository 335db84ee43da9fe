/*
 * Maps RTF level codes to Qt list styles and back, and builds the label shown beside a list item.
 * Several bullet characters share one style, so the exact one survives a round trip only if
 * kListBulletProperty holds it; ListBullet prefers that to the style's own. SetLabelAffixes stores
 * a prefix or suffix only where it differs from Qt's default, and ListItemLabel fills in the same
 * defaults when it puts the label together.
 */
#include "platform/ui/wordprocessor/codec/RtfListStyles.h"

#include <QTextList>
#include <algorithm>
#include <string>
#include <utility>

#include "platform/ui/wordprocessor/codec/DocFormatProperties.h"

namespace kv::ui::wp {

// Codes 23 and 255 are bullets, for which the character picks the style; an unlisted code counts
// as decimal. U+25A0 gives ListSquare, which LevelCodeOfStyle turns into U+25AA.
QTextListFormat::Style ListStyleOfLevel(int Nfc, char16_t Bullet) {
  switch (Nfc) {
    case 0: return QTextListFormat::ListDecimal;
    case 1: return QTextListFormat::ListUpperRoman;
    case 2: return QTextListFormat::ListLowerRoman;
    case 3: return QTextListFormat::ListUpperAlpha;
    case 4: return QTextListFormat::ListLowerAlpha;
    case 23:
    case 255:
      switch (Bullet) {
        case u'o': case u'\u25E6': case u'\u25CB': return QTextListFormat::ListCircle;
        case u'\u25AA': case u'\u25A0': case u'\u00A7': case u'\uF0A7':
          return QTextListFormat::ListSquare;
        default: return QTextListFormat::ListDisc;
      }
    default: return QTextListFormat::ListDecimal;
  }
}

TListLevelCode LevelCodeOfStyle(QTextListFormat::Style Style) {
  switch (Style) {
    case QTextListFormat::ListCircle: return {23, u'o'};
    case QTextListFormat::ListSquare: return {23, u'\u25AA'};
    case QTextListFormat::ListDecimal: return {0, 0};
    case QTextListFormat::ListUpperRoman: return {1, 0};
    case QTextListFormat::ListLowerRoman: return {2, 0};
    case QTextListFormat::ListUpperAlpha: return {3, 0};
    case QTextListFormat::ListLowerAlpha: return {4, 0};
    default: return {23, u'\u2022'};
  }
}

namespace {

bool IsBulletStyle(QTextListFormat::Style Style) {
  return Style == QTextListFormat::ListDisc || Style == QTextListFormat::ListCircle ||
         Style == QTextListFormat::ListSquare;
}

QString Roman(int N, bool Upper) {
  static const std::pair<int, const char*> Digits[] = {{1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"},
                                                       {100, "c"},  {90, "xc"},  {50, "l"},  {40, "xl"},
                                                       {10, "x"},   {9, "ix"},   {5, "v"},   {4, "iv"},
                                                       {1, "i"}};
  if (N <= 0 || N >= 5000) return QString::number(N);
  QString S;
  // Works greedily from the largest value, with the subtractive pairs as entries of their own, so
  // the table must stay in descending order. 1994 gives m, cm, xc, iv.
  for (const auto& [Value, Text] : Digits)
    for (; N >= Value; N -= Value) S += QLatin1String(Text);
  return Upper ? S.toUpper() : S;
}

// a, b, ..., z, aa, ab, ...
QString Letters(int N, bool Upper) {
  if (N <= 0) return QString::number(N);
  QString S;
  // There is no digit for zero, hence N - 1 in both places. For 28, 27 % 26 = 1 gives b and 27 /
  // 26 = 1 leaves a, so the label is "ab".
  for (; N > 0; N = (N - 1) / 26) S.prepend(QChar((Upper ? u'A' : u'a') + (N - 1) % 26));
  return S;
}

}  // namespace

void SetLabelAffixes(QTextListFormat& Format, std::u16string_view LevelText) {
  size_t First = std::u16string_view::npos, Last = 0;
  // Finds the first and last placeholder; literal text between two of them is not kept. A "(" ,
  // placeholder 0 and ")" give First = Last = 1, prefix "(" and suffix ")".
  for (size_t I = 0; I < LevelText.size(); I++)
    if (LevelText[I] <= 8) First = std::min(First, I), Last = I;
  if (First == std::u16string_view::npos) return;
  const auto Text = [](std::u16string_view S) { return QString::fromStdU16String(std::u16string(S)); };
  const QString Prefix = Text(LevelText.substr(0, First));
  const QString Suffix = Text(LevelText.substr(Last + 1));
  if (!Prefix.isEmpty()) Format.setNumberPrefix(Prefix);
  // An empty suffix differs from "." and is stored, or the label would gain a full stop.
  if (Suffix != QLatin1String(".")) Format.setNumberSuffix(Suffix);
}

char16_t ListBullet(const QTextListFormat& Format) {
  if (!IsBulletStyle(Format.style())) return 0;
  const QString Own = Format.stringProperty(kListBulletProperty);
  // A kept bullet counts only if it is exactly one UTF-16 unit; otherwise the style's character is
  // used.
  return Own.size() == 1 ? Own[0].unicode() : LevelCodeOfStyle(Format.style()).Bullet;
}

int ListStart(const QTextListFormat& Format) {
  // Testing for the property, not for a non-zero value, lets a list start at 0.
  return Format.hasProperty(kListStartProperty) ? Format.intProperty(kListStartProperty) : 1;
}

QString ListItemLabel(const QTextList& List, const QTextBlock& Block) {
  const QTextListFormat Format = List.format();
  if (const char16_t Bullet = ListBullet(Format)) return QString(QChar(Bullet));
  // itemNumber counts from 0: the third item of a list starting at 5 is 2 + 5 = 7.
  const int N = List.itemNumber(Block) + ListStart(Format);
  QString Number;
  switch (Format.style()) {
    case QTextListFormat::ListLowerAlpha: Number = Letters(N, false); break;
    case QTextListFormat::ListUpperAlpha: Number = Letters(N, true); break;
    case QTextListFormat::ListLowerRoman: Number = Roman(N, false); break;
    case QTextListFormat::ListUpperRoman: Number = Roman(N, true); break;
    default: Number = QString::number(N); break;
  }
  // hasProperty tells a suffix stored as empty from one not stored. The prefix needs no such test,
  // as its default is empty.
  const QString Suffix = Format.hasProperty(QTextFormat::ListNumberSuffix) ? Format.numberSuffix() : QStringLiteral(".");
  return Format.numberPrefix() + Number + Suffix;
}

}  // namespace kv::ui::wp
