// TMemoLink: a plain-text memo showing a text or memo field; typing edits
// the record.
#pragma once

#include <QPlainTextEdit>

#include "organizer/binding/FieldLink.h"

namespace kv::organizer::binding {

class TMemoLink : public TFieldLink {
  Q_OBJECT

 public:
  TMemoLink(QPlainTextEdit& Memo, TDataSource* Source, std::string FieldName);

 protected:
  QVariant ReadField(kv::engine::sql::TZYRField& Field) override { return FieldText(Field); }
  void Show(const QVariant& Value) override { FMemo.setPlainText(Value.toString()); }
  QVariant ControlValue() const override { return FMemo.toPlainText(); }
  void WriteField(kv::engine::sql::TZYRField& Field, const QVariant& Value) override {
    SetFieldText(Field, Value.toString());
  }
  void SetEditable(bool Editable) override { FMemo.setReadOnly(!Editable); }

 private:
  QPlainTextEdit& FMemo;
};

}  // namespace kv::organizer::binding
