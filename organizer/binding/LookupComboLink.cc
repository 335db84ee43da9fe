/*
 * Fills a combo box from a list data set and shows the entry whose key equals the bound field's
 * value, compared as text. FList calls FillList when the list opens or changes; clearing the box
 * loses its choice, so FillList ends with Reset.
 */
#include "organizer/binding/LookupComboLink.h"

namespace kv::organizer::binding {

using kv::engine::sql::TZYRBookmark;
using kv::engine::sql::TZYRDataSet;
using kv::engine::sql::TZYRField;

TLookupComboLink::TLookupComboLink(QComboBox& Combo, TDataSource* Source, std::string FieldName,
                                   TDataSource* ListSource, std::string KeyField, std::string ListField)
    : TFieldLink(Combo, std::move(FieldName)), FCombo(Combo), FKeyField(std::move(KeyField)),
      FListField(std::move(ListField)), FList(new TListLink(*this)) {
  // activated fires for the user's choice only, so the index changes made by Show and FillList are
  // not taken as edits.
  connect(&FCombo, &QComboBox::activated, this, &TLookupComboLink::Changed);
  Bind(Source);
  FList->SetDataSource(ListSource);
}

void TLookupComboLink::Show(const QVariant& Value) {
  FCombo.setCurrentIndex(Value.toString().isEmpty() ? -1 : FCombo.findData(Value.toString()));
}

void TLookupComboLink::FillList() {
  // First and Next below can notify this link again, and a nested call would clear the entries
  // halfway.
  if (FFilling) return;
  FFilling = true;
  FCombo.clear();
  TZYRDataSet* list = FList->DataSet();
  TZYRField* key = FList->Active() ? list->FindField(FKeyField) : nullptr;
  TZYRField* text = FList->Active() ? list->FindField(FListField) : nullptr;
  if (key != nullptr && text != nullptr) {
    // The list's current row is put back after the loop, which otherwise leaves it at the end.
    const TZYRBookmark was = list->GetBookmark();
    try {
      for (list->First(); !list->GetEof(); list->Next())
        FCombo.addItem(QString::fromStdString(text->GetAsString()), QString::fromStdString(key->GetAsString()));
      if (!TZYRDataSet::IsNilBookmark(was)) list->GotoBookmark(was);
    } catch (...) {
      FFilling = false;
      throw;
    }
  }
  FFilling = false;
  Reset();
}

}  // namespace kv::organizer::binding
