/*
 * Converts between a logical field and a check box, leaving edit and write timing to the base
 * link.
 */
#include "organizer/binding/CheckBoxLink.h"

namespace kv::organizer::binding {

using kv::engine::TZYRVariant;

TCheckBoxLink::TCheckBoxLink(QCheckBox& Box, TDataSource* Source, std::string FieldName)
    : TFieldLink(Box, std::move(FieldName)), FBox(Box) {
  // Also fires when Show sets the box; Changed ignores that while loading.
  connect(&FBox, &QCheckBox::toggled, this, &TCheckBoxLink::Changed);
  Bind(Source);
}

QVariant TCheckBoxLink::ReadField(kv::engine::sql::TZYRField& Field) {
  TZYRVariant v;
  Field.GetValue(v);
  // Null stays an invalid value, so it compares unequal to a stored false.
  return v.IsNull() ? QVariant() : QVariant(v.GetAsBoolean());
}

void TCheckBoxLink::WriteField(kv::engine::sql::TZYRField& Field, const QVariant& Value) {
  TZYRVariant v;
  v.SetAsBoolean(Value.toBool());
  Field.SetValue(v);
}

}  // namespace kv::organizer::binding
