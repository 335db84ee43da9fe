#include "organizer/binding/PictureLink.h"

#include "platform/ui/pictures/imaging/PictureError.h"

namespace kv::organizer::binding {

TPictureLink::TPictureLink(kv::ui::TPictureView& View, TDataSource* Source, std::string FieldName)
    : TFieldLink(View, std::move(FieldName)), FView(View) {
  connect(&FView, &kv::ui::TPictureView::PictureChanged, this, &TPictureLink::Changed);
  Bind(Source);
}

void TPictureLink::Show(const QVariant& Value) {
  try {
    FView.LoadFromData(Value.toByteArray());
  } catch (const kv::ui::EPictureError&) {
    // Bytes no viewer reads show as an empty view (the view emptied itself).
  }
}

}  // namespace kv::organizer::binding
