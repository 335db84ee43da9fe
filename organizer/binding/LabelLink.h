// TLabelLink: a label showing a field as text.
#pragma once

#include <QLabel>

#include "organizer/binding/FieldLink.h"

namespace kv::organizer::binding {

// Shows a field in a label, one way only: ReadField turns the field into text and Show displays
// it. A label takes no typing, so SetEditable does nothing.
class TLabelLink : public TFieldLink {
  Q_OBJECT

 public:
  TLabelLink(QLabel& Label, TDataSource* Source, std::string FieldName);

 protected:
  QVariant ReadField(kv::engine::sql::TZYRField& Field) override { return FieldText(Field); }
  void Show(const QVariant& Value) override { FLabel.setText(Value.toString()); }
  void SetEditable(bool) override {}

 private:
  QLabel& FLabel;
};

}  // namespace kv::organizer::binding
