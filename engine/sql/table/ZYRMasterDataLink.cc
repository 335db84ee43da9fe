/*
 * Turns the events of an observed master data set into two callbacks for the detail table. Events
 * about closing or opening go through ActiveChanged, those about records or fields through
 * Changed, and both stay silent while the detail is closed. The link fields are looked up by name
 * at each event, so no field pointers are held between them.
 */
#include "engine/sql/table/ZYRMasterDataLink.h"

#include <algorithm>

#include "engine/sql/dataset/ZYRDataSet.h"
#include "engine/sql/definitions/FieldDefs.h"

namespace kv::engine::sql {

void TZYRMasterDataLink::SetDataSet(TZYRDataSet* Master) {
  if (Master == FMaster) return;
  if (FMaster != nullptr) FMaster->RemoveObserver(*this);
  FMaster = Master;
  if (FMaster != nullptr) FMaster->AddObserver(*this);
  // A new master is reported at once, while detaching with nil calls neither callback.
  if (FMaster != nullptr) ActiveChanged(*FMaster);
}

void TZYRMasterDataLink::SetFieldNames(const std::string& Names) {
  if (Names == FFieldNames) return;
  FFieldNames = Names;
  if (FMaster != nullptr) ActiveChanged(*FMaster);
}

bool TZYRMasterDataLink::GetActive() const { return FMaster != nullptr && FMaster->GetActive(); }

bool TZYRMasterDataLink::DetailActive() const { return FDetail.GetActive(); }

std::vector<TZYRField*> TZYRMasterDataLink::GetFields() const {
  std::vector<TZYRField*> out;
  if (!GetActive()) return out;
  for (size_t pos = 0; pos < FFieldNames.size();) {
    // ExtractFieldName moves pos past the name it returns, which is what ends this loop.
    const std::string name = ExtractFieldName(FFieldNames, pos);
    if (!name.empty()) out.push_back(&FMaster->FieldByName(name));
  }
  return out;
}

void TZYRMasterDataLink::ActiveChanged(TZYRDataSet&) {
  if (!DetailActive()) return;
  if (GetActive() && !GetFields().empty()) {
    if (OnMasterChange) OnMasterChange();
  } else if (OnMasterDisable) {
    OnMasterDisable();
  }
}

void TZYRMasterDataLink::DataSetDestroying(TZYRDataSet&) {
  // Cleared first, so the callback already sees a link without a master.
  FMaster = nullptr;
  if (DetailActive() && OnMasterDisable) OnMasterDisable();
}

void TZYRMasterDataLink::Changed(TZYRField* Field) {
  // In the set-key state the master's edits belong to a search key, not to its record, so the
  // detail stays where it is.
  if (!DetailActive() || !GetActive() || FMaster->GetState() == TZYRDataSetState::SetKey) return;
  const std::vector<TZYRField*> fields = GetFields();
  if (fields.empty()) return;
  // With link fields "A;B", setting C stops here; nil stands for the whole record and goes on.
  if (Field != nullptr && std::find(fields.begin(), fields.end(), Field) == fields.end()) return;
  if (OnMasterChange) OnMasterChange();
}

}  // namespace kv::engine::sql
