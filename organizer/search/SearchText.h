// TSearchText: what the find window's text asks for, and the test of one
// text against it. "A" finds texts containing A; "A+B" texts containing both;
// "A-B" texts containing A but not B; further "+C" and "-D" add terms of
// their kind ("Budget+2004-draft"). Letters compare by Unicode simple case
// folding, every other character exactly. An empty text, or an empty term
// that must be contained, finds nothing; an empty term that must be missing
// is left out.
#pragma once

#include <QString>
#include <QStringView>
#include <vector>

namespace kv::organizer::search {

class TSearchText {
 public:
  TSearchText() = default;
  explicit TSearchText(const QString& Text);

  const QString& Text() const { return FText; }
  // False when no text can match (see above).
  bool CanMatch() const { return FCanMatch; }
  bool Matches(QStringView Text) const;
  // For a text already folded with Fold: saves folding it again.
  bool MatchesFolded(QStringView Folded) const;

  // Unicode simple case folding, surrogate pairs included.
  static QString Fold(QStringView Text);

 private:
  QString FText;
  std::vector<QString> FRequired;  // folded terms every matching text contains
  std::vector<QString> FExcluded;  // folded terms no matching text contains
  bool FCanMatch = false;
};

}  // namespace kv::organizer::search
