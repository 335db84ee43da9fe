// TEditLink: a line edit showing a field as text; typing edits the record.
#pragma once

#include <QLineEdit>

#include "organizer/binding/FieldLink.h"

namespace kv::organizer::binding {

// Maps the field to plain text in both directions through the base class helpers, so clearing the
// edit stores null.
class TEditLink : public TFieldLink {
  Q_OBJECT

 public:
  TEditLink(QLineEdit& Edit, TDataSource* Source, std::string FieldName);

 protected:
  QVariant ReadField(kv::engine::sql::TZYRField& Field) override { return FieldText(Field); }
  void Show(const QVariant& Value) override { FEdit.setText(Value.toString()); }
  QVariant ControlValue() const override { return FEdit.text(); }
  void WriteField(kv::engine::sql::TZYRField& Field, const QVariant& Value) override {
    SetFieldText(Field, Value.toString());
  }
  // Read-only rather than disabled: the text can still be selected and copied while the field
  // cannot be changed.
  void SetEditable(bool Editable) override { FEdit.setReadOnly(!Editable); }

 private:
  QLineEdit& FEdit;
};

}  // namespace kv::organizer::binding
