#include "organizer/binding/RichEditLink.h"

#include <QTextDocument>

namespace kv::organizer::binding {

TRichEditLink::TRichEditLink(kv::ui::wp::TDocEditor& Editor, TDataSource* Source, std::string FieldName)
    : TFieldLink(Editor, std::move(FieldName)), FEditor(Editor) {
  // The editor keeps one document for its whole life.
  connect(FEditor.Document(), &QTextDocument::contentsChanged, this, &TRichEditLink::Changed);
  Bind(Source);
}

}  // namespace kv::organizer::binding
