/*
 * Colours the links block by block as Qt asks for it, and redraws the affected blocks when the hot
 * link changes.
 */
#include "platform/ui/wordprocessor/editor/DocLinkHighlighter.h"

#include <QTextBlock>
#include <QTextDocument>

namespace kv::ui::wp {
namespace {

// An empty Href matches any anchor; SetHotLink checks for empty first, so it never asks that.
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
  // Set before the loop, because highlightBlock reads it. Blocks with neither the old nor the new
  // link are skipped.
  FHot = Href;
  for (QTextBlock B = document()->begin(); B.isValid(); B = B.next())
    if ((!Old.isEmpty() && HasLink(B, Old)) || (!Href.isEmpty() && HasLink(B, Href))) rehighlightBlock(B);
}

void TDocLinkHighlighter::highlightBlock(const QString&) {
  const QTextBlock B = currentBlock();
  for (auto It = B.begin(); !It.atEnd(); ++It) {
    const QTextFragment F = It.fragment();
    const QTextCharFormat Own = F.charFormat();
    if (!Own.isAnchor() || Own.anchorHref().isEmpty() || Own.isImageFormat()) continue;
    QTextCharFormat Shown;
    Shown.setForeground(Own.anchorHref() == FHot ? QColor(Qt::red) : QColor(Qt::blue));
    Shown.setFontUnderline(true);
    // Fragment positions count from the document's start, setFormat's from the block's: 105 in a
    // block at 100 becomes 5.
    setFormat(F.position() - B.position(), F.length(), Shown);
  }
}

}  // namespace kv::ui::wp
