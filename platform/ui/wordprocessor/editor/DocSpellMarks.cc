/*
 * Finds the misspelt words of a text block and paints wavy lines under them. Paint starts at the
 * block at the top of the exposed area, walks down until a block lies below it, and asks Misspelt
 * for the words of those it meets. Misspelt answers from a cache keyed by block number, and an
 * entry counts only while its stored text equals the block's text. A new checker empties that
 * cache.
 */
#include "platform/ui/wordprocessor/editor/DocSpellMarks.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QPainterPath>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QTextLayout>

#include "platform/ui/wordprocessor/spell/SpellChecker.h"

namespace kv::ui::wp {
namespace {

// On reaching this size the whole cache is dropped, and later paints fill it again.
constexpr size_t kMaxCachedBlocks = 20000;

// A wavy line from X1 to X2 at Y.
void Wave(QPainter& P, qreal X1, qreal X2, qreal Y) {
  QPainterPath Path(QPointF(X1, Y));
  bool Up = true;
  // Points are 2 apart and the last is cut to X2, so the wave ends with the word: from 10 to 15 it
  // goes through 12, 14 and 15.
  for (qreal X = X1 + 2; X < X2 + 2; X += 2, Up = !Up) Path.lineTo(std::min(X, X2), Up ? Y - 1.5 : Y);
  P.drawPath(Path);
}

}  // namespace

void TDocSpellMarks::SetChecker(std::shared_ptr<const TSpellChecker> Checker) {
  FChecker = std::move(Checker);
  FBlocks.clear();
}

// The reference points into the cache, so it is good only until the cache is cleared or the entry
// is refilled.
const QList<QPair<int, int>>& TDocSpellMarks::Misspelt(const QTextBlock& Block) {
  static const QList<QPair<int, int>> None;
  if (!FChecker) return None;
  const QString Text = Block.text();
  auto It = FBlocks.find(Block.blockNumber());
  // Adding a paragraph shifts the numbers of those below it; comparing the text keeps them from
  // getting another block's answers.
  if (It != FBlocks.end() && It->second.Text == Text) return It->second.Words;
  if (FBlocks.size() >= kMaxCachedBlocks) FBlocks.clear();
  TBlockMarks& Marks = FBlocks[Block.blockNumber()];
  Marks.Text = Text;
  Marks.Words.clear();
  QTextBoundaryFinder Words(QTextBoundaryFinder::Word, Text);
  int Start = -1;
  for (int At = Words.position(); At >= 0; At = Words.toNextBoundary()) {
    const auto Reasons = Words.boundaryReasons();
    // The end is handled before the start because one boundary can be both, and Start would be
    // overwritten too early. In "no wrod" the words are (0, 2) and (3, 4).
    if (Reasons & QTextBoundaryFinder::EndOfItem && Start >= 0) {
      const QString Word = Text.mid(Start, At - Start);
      // Object characters (pictures) and punctuation are no words.
      if (Word.front().isLetter() && !FChecker->IsCorrect(Word)) Marks.Words.append({Start, At - Start});
      Start = -1;
    }
    if (Reasons & QTextBoundaryFinder::StartOfItem) Start = At;
  }
  return Marks.Words;
}

void TDocSpellMarks::Paint(QPainter& Painter, const QTextDocument& Doc, const QRectF& Exposed) {
  if (!FChecker) return;
  QAbstractTextDocumentLayout* Layout = Doc.documentLayout();
  // The first block at the top of the exposed area; blocks follow in order.
  const int First = Layout->hitTest(QPointF(Exposed.left() + 1, Exposed.top()), Qt::FuzzyHit);
  // hitTest returns -1 when it finds nothing; the walk then starts at the first block.
  QTextBlock Block = Doc.findBlock(std::max(0, First));
  Painter.save();
  Painter.setPen(QPen(Qt::red, 1));
  Painter.setRenderHint(QPainter::Antialiasing);
  for (; Block.isValid(); Block = Block.next()) {
    QTextLayout* Lines = Block.layout();
    if (!Lines || Lines->lineCount() == 0) break;  // not laid out yet: not shown either
    const QRectF Bounds = Layout->blockBoundingRect(Block);
    if (Bounds.top() > Exposed.bottom()) break;
    if (!Bounds.intersects(Exposed)) continue;
    // Line positions count from the layout's origin.
    const QPointF Origin = Bounds.topLeft() - Lines->boundingRect().topLeft();
    for (const auto& [Start, Length] : Misspelt(Block)) {
      for (int L = 0; L < Lines->lineCount(); ++L) {
        const QTextLine Line = Lines->lineAt(L);
        const int From = std::max(Start, Line.textStart());
        // A word may wrap, so it is cut to each line: characters 8 to 14 over lines starting at 0
        // and 10 give waves for 8 to 10 and 10 to 14.
        const int To = std::min(Start + Length, Line.textStart() + Line.textLength());
        if (From >= To) continue;
        const qreal Y = Origin.y() + Line.y() + Line.ascent() + 2;
        Wave(Painter, Origin.x() + Line.cursorToX(From), Origin.x() + Line.cursorToX(To), Y);
      }
    }
  }
  Painter.restore();
}

}  // namespace kv::ui::wp
