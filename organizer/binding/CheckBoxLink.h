// TCheckBoxLink: a check box showing a logical field (null shows
// unchecked); a click edits the record.
#pragma once

#include <QCheckBox>

#include "organizer/binding/FieldLink.h"

namespace kv::organizer::binding {

class TCheckBoxLink : public TFieldLink {
  Q_OBJECT

 public:
  TCheckBoxLink(QCheckBox& Box, TDataSource* Source, std::string FieldName);

 protected:
  QVariant ReadField(kv::engine::sql::TZYRField& Field) override;
  void Show(const QVariant& Value) override { FBox.setChecked(Value.toBool()); }
  QVariant ControlValue() const override { return FBox.isChecked(); }
  void WriteField(kv::engine::sql::TZYRField& Field, const QVariant& Value) override;

 private:
  QCheckBox& FBox;
};

}  // namespace kv::organizer::binding
