/*
 * Splits the search text into required and excluded terms and tests other texts against them. The
 * terms are stored folded, so a text must go through the same Fold before the exact comparison in
 * MatchesFolded; Matches does both.
 */
#include "organizer/search/SearchText.h"

#include "common/CaseFolding.h"

namespace kv::organizer::search {

TSearchText::TSearchText(const QString& Text) : FText(Text) {
  // The text up to the first sign is the first required term; each "+" or
  // "-" starts a term of its kind.
  bool required = true;
  qsizetype start = 0;
  // Runs one step past the end so that the last term is closed like the others:
  // "Budget+2004-draft" yields "budget" and "2004" as required and "draft" as excluded.
  for (qsizetype i = 0; i <= Text.size(); ++i) {
    if (i < Text.size() && Text[i] != u'+' && Text[i] != u'-') continue;
    const QString term = Fold(QStringView(Text).mid(start, i - start));
    if (required) {
      // Empty required terms are kept, because the check after the loop turns them into FCanMatch
      // = false.
      FRequired.push_back(term);
    } else if (!term.isEmpty()) {
      FExcluded.push_back(term);
    }
    if (i < Text.size()) required = Text[i] == u'+';
    start = i + 1;
  }
  FCanMatch = true;
  for (const QString& t : FRequired) FCanMatch = FCanMatch && !t.isEmpty();
}

QString TSearchText::Fold(QStringView Text) {
  QString out;
  out.reserve(Text.size());
  const qsizetype n = Text.size();
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t c = Text[i].unicode();
    if (c < 0x80) {
      // The cast wraps characters below 'A' to large values, so one comparison covers A to Z: 'C'
      // gives 2 and becomes 'c', '[' gives 26 and stays.
      out.append(QChar(char16_t(c - u'A') < 26u ? char16_t(c + 32) : c));
      continue;
    }
    // A surrogate without its partner fails this test and is folded as a single unit below.
    if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(Text[i + 1].unicode())) {
      const char32_t folded = FoldCase(QChar::surrogateToUcs4(c, Text[i + 1].unicode()));
      out.append(QChar(QChar::highSurrogate(folded)));
      out.append(QChar(QChar::lowSurrogate(folded)));
      ++i;
      continue;
    }
    const char32_t folded = FoldCase(c);
    if (folded > 0xFFFF) {
      out.append(QChar(QChar::highSurrogate(folded)));
      out.append(QChar(QChar::lowSurrogate(folded)));
    } else {
      out.append(QChar(char16_t(folded)));
    }
  }
  return out;
}

bool TSearchText::MatchesFolded(QStringView Folded) const {
  if (!FCanMatch) return false;
  for (const QString& t : FRequired)
    if (!Folded.contains(t, Qt::CaseSensitive)) return false;
  for (const QString& t : FExcluded)
    if (Folded.contains(t, Qt::CaseSensitive)) return false;
  return true;
}

bool TSearchText::Matches(QStringView Text) const {
  if (!FCanMatch || Text.isEmpty()) return false;
  return MatchesFolded(Fold(Text));
}

}  // namespace kv::organizer::search
