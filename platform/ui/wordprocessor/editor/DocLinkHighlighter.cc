#include "platform/ui/wordprocessor/editor/DocLinkHighlighter.h"

#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextDocument>

#include "platform/ui/wordprocessor/spell/SpellChecker.h"

namespace kv::ui::wp {
namespace {

bool HasLink(const QTextBlock& B, const QString& Href) {
  for (auto It = B.begin(); !It.atEnd(); ++It)
    if (It.fragment().charFormat().isAnchor() && (Href.isEmpty() || It.fragment().charFormat().anchorHref() == Href))
      return true;
  return false;
}

}  // namespace

TDocLinkHighlighter::TDocLinkHighlighter(QTextDocument* Doc) : QSyntaxHighlighter(Doc) {}

void TDocLinkHighlighter::SetHotLink(const QString& Href) {
  if (Href == FHot) return;
  const QString Old = FHot;
  FHot = Href;
  for (QTextBlock B = document()->begin(); B.isValid(); B = B.next())
    if ((!Old.isEmpty() && HasLink(B, Old)) || (!Href.isEmpty() && HasLink(B, Href))) rehighlightBlock(B);
}

void TDocLinkHighlighter::SetSpellChecker(std::shared_ptr<const TSpellChecker> Checker) {
  if (Checker == FSpell) return;
  FSpell = std::move(Checker);
  rehighlight();
}

void TDocLinkHighlighter::MarkMisspelt(const QString& Text) {
  QTextCharFormat Wrong;
  Wrong.setUnderlineStyle(QTextCharFormat::SpellCheckUnderline);
  Wrong.setUnderlineColor(Qt::red);
  QTextBoundaryFinder Words(QTextBoundaryFinder::Word, Text);
  int Start = -1;
  for (int At = Words.position(); At >= 0; At = Words.toNextBoundary()) {
    const auto Reasons = Words.boundaryReasons();
    if (Reasons & QTextBoundaryFinder::EndOfItem && Start >= 0) {
      const QString Word = Text.mid(Start, At - Start);
      // Object characters (pictures) and punctuation are no words.
      if (Word.front().isLetter() && !FSpell->IsCorrect(Word)) setFormat(Start, At - Start, Wrong);
      Start = -1;
    }
    if (Reasons & QTextBoundaryFinder::StartOfItem) Start = At;
  }
}

void TDocLinkHighlighter::highlightBlock(const QString& Text) {
  if (FSpell) MarkMisspelt(Text);
  const QTextBlock B = currentBlock();
  for (auto It = B.begin(); !It.atEnd(); ++It) {
    const QTextFragment F = It.fragment();
    const QTextCharFormat Own = F.charFormat();
    if (!Own.isAnchor() || Own.anchorHref().isEmpty() || Own.isImageFormat()) continue;
    QTextCharFormat Shown;
    Shown.setForeground(Own.anchorHref() == FHot ? QColor(Qt::red) : QColor(Qt::blue));
    Shown.setFontUnderline(true);
    Shown.setUnderlineStyle(QTextCharFormat::SingleUnderline);  // a link is no misspelling
    setFormat(F.position() - B.position(), F.length(), Shown);
  }
}

}  // namespace kv::ui::wp
