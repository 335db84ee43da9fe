// What RTF says about lists and tab stops beyond what QTextDocument's formats
// hold, kept in user properties of those formats so that saving writes it
// back unchanged (Qt's layout does not show it).
#pragma once

#include <QTextFormat>

namespace kv::ui::wp {

// QTextListFormat: the number of a list's first item (int; absent: 1). Qt
// numbers every list from 1; labels we write count from this.
inline constexpr int kListStartProperty = QTextFormat::UserProperty + 0x5760;
// QTextListFormat: a bullet list's own bullet character (QString of one
// character, such as an en dash), shown by Qt as the style's disc, circle or square.
inline constexpr int kListBulletProperty = kListStartProperty + 1;
// QTextBlockFormat: the leaders of the block's tab stops (QVariantMap from a
// stop's position in twips, as decimal text, to its leader character: '.'
// dots, '-' hyphens, '_' underline, '=' double line, 't' thick line, 'm'
// middle dots).
inline constexpr int kTabLeadersProperty = kListStartProperty + 2;

}  // namespace kv::ui::wp
