// TPictureLink: a picture view showing a picture field by its content (data
// that is no picture shows an empty view). A picture set or edited through
// the view, by the user or by the program, edits the record and is stored
// in the view's store format (BMP or JPEG) before the next post or move.
#pragma once

#include "organizer/binding/FieldLink.h"
#include "platform/ui/pictures/widgets/PictureView.h"

namespace kv::organizer::binding {

class TPictureLink : public TFieldLink {
  Q_OBJECT

 public:
  TPictureLink(kv::ui::TPictureView& View, TDataSource* Source, std::string FieldName);

 protected:
  QVariant ReadField(kv::engine::sql::TZYRField& Field) override { return FieldBytes(Field); }
  void Show(const QVariant& Value) override;
  QVariant ControlValue() const override { return FView.SaveToData(); }
  void WriteField(kv::engine::sql::TZYRField& Field, const QVariant& Value) override {
    SetFieldBytes(Field, Value.toByteArray());
  }
  void SetEditable(bool) override {}

 private:
  kv::ui::TPictureView& FView;
};

}  // namespace kv::organizer::binding
