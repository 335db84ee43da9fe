/*
 * Routes the memo's textChanged, which setPlainText in Show fires as well, to Changed and binds
 * the source.
 */
#include "organizer/binding/MemoLink.h"

namespace kv::organizer::binding {

TMemoLink::TMemoLink(QPlainTextEdit& Memo, TDataSource* Source, std::string FieldName)
    : TFieldLink(Memo, std::move(FieldName)), FMemo(Memo) {
  connect(&FMemo, &QPlainTextEdit::textChanged, this, &TMemoLink::Changed);
  Bind(Source);
}

}  // namespace kv::organizer::binding
