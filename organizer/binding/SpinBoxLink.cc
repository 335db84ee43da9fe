/*
 * Binds a spin box to an integer field; a null field is read as an invalid QVariant, which keeps
 * it apart from a stored 0.
 */
#include "organizer/binding/SpinBoxLink.h"

namespace kv::organizer::binding {

TSpinBoxLink::TSpinBoxLink(QSpinBox& Spin, TDataSource* Source, std::string FieldName)
    : TFieldLink(Spin, std::move(FieldName)), FSpin(Spin) {
  connect(&FSpin, &QSpinBox::valueChanged, this, &TSpinBoxLink::Changed);
  Bind(Source);
}

QVariant TSpinBoxLink::ReadField(kv::engine::sql::TZYRField& Field) {
  return Field.IsNull() ? QVariant() : QVariant(Field.GetAsInteger());
}

}  // namespace kv::organizer::binding
