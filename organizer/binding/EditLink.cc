/*
 * Starts the shared edit handling from typing in a line edit.
 */
#include "organizer/binding/EditLink.h"

namespace kv::organizer::binding {

TEditLink::TEditLink(QLineEdit& Edit, TDataSource* Source, std::string FieldName)
    : TFieldLink(Edit, std::move(FieldName)), FEdit(Edit) {
  // textEdited is not emitted by setText, so showing a value starts no edit.
  connect(&FEdit, &QLineEdit::textEdited, this, &TEditLink::Changed);
  Bind(Source);
}

}  // namespace kv::organizer::binding
