#include "platform/ui/wordprocessor/codec/DocPageTexts.h"

#include <QTextDocument>

namespace kv::ui::wp {
namespace {

// Marks a child document as a header or footer (a document may have other
// child documents of its own).
constexpr const char* kPageTextProperty = "kvPageText";

}  // namespace

QList<QTextDocument*> PageTexts(const QTextDocument& Doc) {
  QList<QTextDocument*> Texts;
  for (QTextDocument* Child : Doc.findChildren<QTextDocument*>(Qt::FindDirectChildrenOnly))
    if (Child->property(kPageTextProperty).toBool()) Texts.append(Child);
  return Texts;
}

QTextDocument* AddPageText(QTextDocument& Doc, const QString& Kind) {
  for (const QTextDocument* Text : PageTexts(Doc))
    if (Text->objectName() == Kind) return nullptr;
  auto* Text = new QTextDocument(&Doc);  // owned by Doc
  Text->setObjectName(Kind);
  Text->setProperty(kPageTextProperty, true);
  Text->setDefaultFont(Doc.defaultFont());
  Text->setUndoRedoEnabled(false);
  return Text;
}

void ClearPageTexts(QTextDocument& Doc) {
  for (QTextDocument* Text : PageTexts(Doc)) delete Text;
}

}  // namespace kv::ui::wp
