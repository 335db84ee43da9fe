#include "organizer/binding/LoadedRow.h"

#include <utility>

namespace kv::organizer::binding {

using kv::engine::sql::TZYRDataSet;

TLoadedRow::TLoadedRow(TZYRDataSet& DataSet, std::string KeyField, TLocate Locate)
    : FDataSet(DataSet), FKeyField(std::move(KeyField)), FLocate(std::move(Locate)) {}

bool TLoadedRow::Load(int64_t Key) {
  FKey.reset();
  if (!FLocate(FDataSet, FKeyField, Key)) return false;
  FKey = Key;
  return true;
}

bool TLoadedRow::Save(const std::function<void(TZYRDataSet&)>& Write) {
  if (!FKey || !FLocate(FDataSet, FKeyField, *FKey)) return false;
  // An edit already under way on the row (typed into its bound controls)
  // is posted with this one; on failure only an edit started here is undone.
  const bool started = FDataSet.GetState() == kv::engine::sql::TZYRDataSetState::Browse;
  FDataSet.Edit();
  try {
    Write(FDataSet);
    FDataSet.Post();
  } catch (...) {
    if (started) FDataSet.Cancel();
    throw;
  }
  return true;
}

}  // namespace kv::organizer::binding
