/*
 * Hands the label and field name to the base link, then binds the source.
 */
#include "organizer/binding/LabelLink.h"

namespace kv::organizer::binding {

TLabelLink::TLabelLink(QLabel& Label, TDataSource* Source, std::string FieldName)
    : TFieldLink(Label, std::move(FieldName)), FLabel(Label) {
  Bind(Source);
}

}  // namespace kv::organizer::binding
