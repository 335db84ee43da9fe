/*
 * Keeps plain pointer lists of the components placed on one owner and passes an automatic
 * session's name on to them. Components enter and leave by the Insert and Remove calls, and the
 * owner's destructor frees no session or database component.
 */
#include "engine/sql/session/ZYRComponentOwner.h"

#include <algorithm>

#include "engine/sql/database/ZYRDatabase.h"
#include "engine/sql/database/ZYRDatabaseClient.h"
#include "engine/sql/session/ZYRSession.h"

namespace kv::engine::sql {

TZYRComponentOwner::~TZYRComponentOwner() {
  // OwnerGone on a session just clears its owner pointer, so the list being walked does not
  // change.
  for (TZYRSession* s : FSessions) s->OwnerGone();
  for (TZYRDatabase* d : FDatabases) d->OwnerGone();
}

void TZYRComponentOwner::InsertDataSet(TZYRDatabaseClient& DataSet) {
  FDataSets.push_back(&DataSet);
  // This covers a late arrival; components already present get the name from
  // TZYRSession::ApplyAutoName.
  if (TZYRSession* s = FindAutoSession()) DataSet.SetSessionName(s->GetSessionName());
}

void TZYRComponentOwner::RemoveDataSet(TZYRDatabaseClient& DataSet) noexcept { std::erase(FDataSets, &DataSet); }

void TZYRComponentOwner::InsertDatabase(TZYRDatabase& Database) {
  FDatabases.push_back(&Database);
  if (TZYRSession* s = FindAutoSession()) Database.SetSessionName(s->GetSessionName());
}

void TZYRComponentOwner::RemoveDatabase(TZYRDatabase& Database) noexcept { std::erase(FDatabases, &Database); }

void TZYRComponentOwner::InsertSession(TZYRSession& Session) { FSessions.push_back(&Session); }

void TZYRComponentOwner::RemoveSession(TZYRSession& Session) noexcept { std::erase(FSessions, &Session); }

TZYRSession* TZYRComponentOwner::FindAutoSession() const {
  auto it = std::find_if(FSessions.begin(), FSessions.end(), [](TZYRSession* s) { return s->GetAutoSessionName(); });
  return it == FSessions.end() ? nullptr : *it;
}

}  // namespace kv::engine::sql
