// The red wavy marks under misspelt words, drawn over the text of the
// blocks being painted: only what is on screen is ever checked, so a long
// document opens as fast with spelling on as off, and nothing of the marks
// reaches the document (its formats, undo history and modified flag). The
// answers for a block are kept while its text stays the same.
#pragma once

#include <QList>
#include <QPair>
#include <QRectF>
#include <QString>
#include <memory>
#include <unordered_map>

class QPainter;
class QTextBlock;
class QTextDocument;

namespace kv::ui::wp {

class TSpellChecker;

class TDocSpellMarks {
 public:
  void SetChecker(std::shared_ptr<const TSpellChecker> Checker);
  const TSpellChecker* Checker() const { return FChecker.get(); }
  // Forgets the answers (a word was added to the dictionary).
  void Reset() { FBlocks.clear(); }

  // The misspelt words of Block: (start, length) within its text.
  const QList<QPair<int, int>>& Misspelt(const QTextBlock& Block);
  // Draws the marks of the blocks of Doc that meet Exposed (item coordinates).
  void Paint(QPainter& Painter, const QTextDocument& Doc, const QRectF& Exposed);

 private:
  struct TBlockMarks {
    QString Text;                 // the text the answers are for
    QList<QPair<int, int>> Words;
  };
  std::shared_ptr<const TSpellChecker> FChecker;   // nullptr: no marks
  std::unordered_map<int, TBlockMarks> FBlocks;    // by block number
};

}  // namespace kv::ui::wp
