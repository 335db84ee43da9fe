// TZYRMasterDataLink: a detail table's link to its master data set. It
// watches the master and tells the table when the master's link fields may
// have changed (it scrolled, was refreshed or one of those fields was set)
// and when the master closes or is destroyed.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/sql/dataset/ZYRDataSetObserver.h"

namespace kv::engine::sql {

class TZYRMasterDataLink : public TZYRDataSetObserver {
 public:
  // OnMasterChange and OnMasterDisable are called only while Detail is open.
  explicit TZYRMasterDataLink(TZYRDataSet& Detail) : FDetail(Detail) {}
  TZYRMasterDataLink(const TZYRMasterDataLink&) = delete;
  TZYRMasterDataLink& operator=(const TZYRMasterDataLink&) = delete;
  ~TZYRMasterDataLink() override { SetDataSet(nullptr); }

  TZYRDataSet* GetDataSet() const { return FMaster; }
  void SetDataSet(TZYRDataSet* Master);
  const std::string& GetFieldNames() const { return FFieldNames; }
  void SetFieldNames(const std::string& Names);
  // The master is open.
  bool GetActive() const;
  // The master's fields named in FieldNames (empty while it is closed);
  // a name the master lacks raises 20003.
  std::vector<TZYRField*> GetFields() const;

  std::function<void()> OnMasterChange, OnMasterDisable;

  // TZYRDataSetObserver.
  void ActiveChanged(TZYRDataSet&) override;
  void DataSetChanged(TZYRDataSet&) override { Changed(nullptr); }
  void DataSetScrolled(TZYRDataSet&, int32_t) override { Changed(nullptr); }
  void RecordChanged(TZYRDataSet&, TZYRField* Field) override { Changed(Field); }
  // As a closed master: the detail shows every row.
  void DataSetDestroying(TZYRDataSet&) override;

 private:
  // A change of Field (nil: of the record) reaches the detail when Field
  // is one of the link fields.
  void Changed(TZYRField* Field);
  bool DetailActive() const;

  TZYRDataSet& FDetail;
  TZYRDataSet* FMaster = nullptr;  // observed; not owned
  std::string FFieldNames;         // "A;B"
};

}  // namespace kv::engine::sql
