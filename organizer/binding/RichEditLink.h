// TRichEditLink: the word processor showing a document field (RTF, or what
// the editor reads); editing the text edits the record, and the editor's
// RTF is stored before the next post or move. Zoom and layout are the
// view's and change nothing stored.
#pragma once

#include "organizer/binding/FieldLink.h"
#include "platform/ui/wordprocessor/editor/DocEditor.h"

namespace kv::organizer::binding {

class TRichEditLink : public TFieldLink {
  Q_OBJECT

 public:
  TRichEditLink(kv::ui::wp::TDocEditor& Editor, TDataSource* Source, std::string FieldName);

 protected:
  QVariant ReadField(kv::engine::sql::TZYRField& Field) override { return FieldBytes(Field); }
  void Show(const QVariant& Value) override { FEditor.LoadFromBytes(Value.toByteArray()); }
  QVariant ControlValue() const override { return FEditor.SaveToRtf(); }
  void WriteField(kv::engine::sql::TZYRField& Field, const QVariant& Value) override {
    SetFieldBytes(Field, Value.toByteArray());
  }
  void SetEditable(bool) override {}

 private:
  kv::ui::wp::TDocEditor& FEditor;
};

}  // namespace kv::organizer::binding
