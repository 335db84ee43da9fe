// Shows hyperlinks underlined in blue, the one under the mouse in red, and
// misspelt words with a red wavy underline, through the layout's additional
// formats: the document's own formats, its undo history and its modified
// flag stay as they are. (A document takes one highlighter, so links and
// spelling share this one.)
#pragma once

#include <QString>
#include <QSyntaxHighlighter>
#include <memory>

namespace kv::ui::wp {

class TSpellChecker;

class TDocLinkHighlighter : public QSyntaxHighlighter {
  Q_OBJECT
 public:
  explicit TDocLinkHighlighter(QTextDocument* Doc);
  void SetHotLink(const QString& Href);
  const QString& HotLink() const { return FHot; }
  // Marks misspelt words with Checker's answers; nullptr marks none.
  void SetSpellChecker(std::shared_ptr<const TSpellChecker> Checker);
  const TSpellChecker* SpellChecker() const { return FSpell.get(); }

 protected:
  void highlightBlock(const QString& Text) override;

 private:
  void MarkMisspelt(const QString& Text);

  QString FHot;  // href drawn red
  std::shared_ptr<const TSpellChecker> FSpell;  // nullptr: no spell checking
};

}  // namespace kv::ui::wp
