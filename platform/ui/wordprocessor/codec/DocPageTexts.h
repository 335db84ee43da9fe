// Headers and footers of a document. The editor shows the body only, yet a
// document keeps what it holds: each header or footer read is a document of
// its own, a child of the body's document named by its kind (the RTF
// destination: "header", "footer", "headerf" for the first page, "headerl"
// and "headerr" for left and right pages, likewise for footers), and the
// writer writes it back.
#pragma once

#include <QList>
#include <QString>

class QTextDocument;

namespace kv::ui::wp {

// The headers and footers of Doc in the order they were added.
QList<QTextDocument*> PageTexts(const QTextDocument& Doc);

// A new empty header or footer of Kind, with Doc's default font; null when
// Doc already has one of that kind (the first is kept).
QTextDocument* AddPageText(QTextDocument& Doc, const QString& Kind);

void ClearPageTexts(QTextDocument& Doc);

}  // namespace kv::ui::wp
