// Shows hyperlinks underlined in blue, and the one under the mouse in red,
// through the layout's additional formats: the document's own formats, its
// undo history and its modified flag stay as they are.
#pragma once

#include <QString>
#include <QSyntaxHighlighter>

namespace kv::ui::wp {

class TDocLinkHighlighter : public QSyntaxHighlighter {
  Q_OBJECT
 public:
  explicit TDocLinkHighlighter(QTextDocument* Doc);
  void SetHotLink(const QString& Href);
  const QString& HotLink() const { return FHot; }

 protected:
  void highlightBlock(const QString& Text) override;

 private:
  QString FHot;  // href drawn red
};

}  // namespace kv::ui::wp
