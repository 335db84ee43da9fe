// TSpinBoxLink: a spin box showing an integer field (null shows the spin
// box's minimum); a change edits the record. The spin box's range is its
// window's.
#pragma once

#include <QSpinBox>

#include "organizer/binding/FieldLink.h"

namespace kv::organizer::binding {

class TSpinBoxLink : public TFieldLink {
  Q_OBJECT

 public:
  TSpinBoxLink(QSpinBox& Spin, TDataSource* Source, std::string FieldName);

 protected:
  QVariant ReadField(kv::engine::sql::TZYRField& Field) override;
  void Show(const QVariant& Value) override { FSpin.setValue(Value.isValid() ? Value.toInt() : FSpin.minimum()); }
  QVariant ControlValue() const override { return FSpin.value(); }
  void WriteField(kv::engine::sql::TZYRField& Field, const QVariant& Value) override {
    Field.SetAsInteger(Value.toInt());
  }
  void SetEditable(bool Editable) override { FSpin.setReadOnly(!Editable); }

 private:
  QSpinBox& FSpin;
};

}  // namespace kv::organizer::binding
