// TLookupComboLink: a combo box whose entries are the rows of a list data
// set (each shows ListField and stands for its KeyField value) and whose
// choice is the key stored in the bound field. The entries are read again
// whenever the list data set opens or changes; a stored key that no entry
// holds shows no choice.
#pragma once

#include <QComboBox>

#include "organizer/binding/FieldLink.h"

namespace kv::organizer::binding {

class TLookupComboLink : public TFieldLink {
  Q_OBJECT

 public:
  TLookupComboLink(QComboBox& Combo, TDataSource* Source, std::string FieldName, TDataSource* ListSource,
                   std::string KeyField, std::string ListField);

 protected:
  QVariant ReadField(kv::engine::sql::TZYRField& Field) override { return FieldText(Field); }
  void Show(const QVariant& Value) override;
  QVariant ControlValue() const override { return FCombo.currentData(); }
  void WriteField(kv::engine::sql::TZYRField& Field, const QVariant& Value) override {
    SetFieldText(Field, Value.toString());
  }

 private:
  // The list data set's side: fills the entries when its rows change.
  class TListLink : public TDataLink {
   public:
    explicit TListLink(TLookupComboLink& Owner) : TDataLink(&Owner), FOwner(Owner) {}

   protected:
    void ActiveChanged() override { FOwner.FillList(); }
    void DataSetChanged() override { FOwner.FillList(); }
    void DataSetScrolled(int32_t) override {}

   private:
    TLookupComboLink& FOwner;
  };

  void FillList();

  QComboBox& FCombo;
  std::string FKeyField;
  std::string FListField;
  TListLink* FList;      // owned as a child
  bool FFilling = false; // reading the list moves its data set
};

}  // namespace kv::organizer::binding
