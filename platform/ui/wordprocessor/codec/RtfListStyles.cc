#include "platform/ui/wordprocessor/codec/RtfListStyles.h"

namespace kv::ui::wp {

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

}  // namespace kv::ui::wp
