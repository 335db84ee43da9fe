// The provider operations of every data set: transactions on the database
// component (held through use flag 10 while they run), statements through
// a temporary query, and the framework's defaults that tables and queries
// refine.
#include "engine/base/runtime/ZYRException.h"
#include "engine/sql/cursor/ZYRLocalCursor.h"
#include "engine/sql/database/ZYRDatabase.h"
#include "engine/sql/dataset/ZYRDataSet.h"
#include "engine/sql/dataset/ZYRProviderSQL.h"
#include "engine/sql/query/ZYRQuery.h"
#include "engine/sql/services/DatabaseError.h"
#include "engine/sql/services/ZYREngine.h"
#include "engine/sql/session/ZYRSession.h"
#include "engine/storage/cursor/ZYRBaseSession.h"

namespace kv::engine::sql {

// After a successful start the use flag stays set, and PSEndTransaction clears it. A failed start
// clears it here, because no matching end will follow.
void TZYRDataSet::PSStartTransaction() {
  SetDBFlag(ProviderUseFlag, true);
  try {
    FDatabase->StartTransaction();
  } catch (...) {
    SetDBFlag(ProviderUseFlag, false);
    throw;
  }
}

// The use flag is dropped on both paths, so a commit that raises also ends the hold on the
// database component.
void TZYRDataSet::PSEndTransaction(bool Commit) {
  try {
    if (FDatabase == nullptr) throw EZYRException(10915, "Nil pointer occured");
    Commit ? FDatabase->Commit(true) : FDatabase->Rollback();
  } catch (...) {
    SetDBFlag(ProviderUseFlag, false);
    throw;
  }
  SetDBFlag(ProviderUseFlag, false);
}

// An open cursor's session answers first. Without one, the attached database component is asked,
// or else the one the default session finds under the database name.
bool TZYRDataSet::PSInTransaction() {
  if (FCursor != nullptr && FCursor->GetSession() != nullptr) return FCursor->GetSession()->InTransaction();
  TZYRDatabase* db = FDatabase != nullptr ? FDatabase : FEngine.GetDefaultSession().FindDatabase(FDatabaseName);
  // A component not connected has no transaction to ask about.
  return db != nullptr && db->GetConnected() && db->InTransaction();
}

int32_t TZYRDataSet::PSExecuteStatement(const std::string& SQL, const TZYRParams* Params) {
  // The flag's earlier state is remembered and put back. A statement run between
  // PSStartTransaction and PSEndTransaction thus leaves the flag set, while one run alone releases
  // it again.
  const bool held = HasDBFlag(ProviderUseFlag);
  SetDBFlag(ProviderUseFlag, true);
  try {
    TZYRQuery query(FEngine);
    query.SetInMemory(FInMemory);
    query.SetDatabaseName(FDatabaseName);
    query.SetSessionName(FSessionName);
    query.SetSQLText(BracketQuotedNames(SQL));
    if (Params != nullptr) query.GetParams().Assign(*Params);
    // Numbering follows the assignment because it works on the query's parameters, and it is
    // skipped when there are none.
    if (query.GetParams().GetCount() > 0) NumberParameters(query);
    query.ExecSQL();
    const int32_t rows = query.GetRowsAffected();
    SetDBFlag(ProviderUseFlag, held);
    return rows;
  } catch (...) {
    SetDBFlag(ProviderUseFlag, held);
    throw;
  }
}

void TZYRDataSet::PSReset() {
  // The provider reads from the first record after a change of parameters.
  if (GetActive()) First();
}

// The action starts as uaFail, so a handler that leaves it alone gives false, just as having no
// handler does. Only uaApplied reports the record as handled.
bool TZYRDataSet::PSUpdateRecord(TZYRUpdateKind UpdateKind, TZYRDataSet& Delta) {
  if (!OnUpdateRecord) return false;
  TZYRUpdateAction action = TZYRUpdateAction::uaFail;
  OnUpdateRecord(Delta, UpdateKind, action);
  return action == TZYRUpdateAction::uaApplied;
}

// Joins the names of the key fields in field order with semicolons: key fields A and C give "A;C",
// and no key fields give an empty string.
std::string TZYRDataSet::PSGetKeyFields() {
  std::string keys;
  for (const auto& field : FFields)
    if (field->GetInKey()) keys += (keys.empty() ? "" : ";") + field->GetFieldName();
  return keys;
}

// Zero selects every index; otherwise one shared option bit is enough, so a mask of 3 takes
// options 2 but not 4. Result is cleared before the definitions are read, so it must not be the
// data set's own list.
void TZYRDataSet::PSGetIndexDefs(TIndexOptions IndexTypes, TIndexDefs& Result) {
  Result.Clear();
  const TIndexDefs& defs = FDefs.IndexDefs;
  for (int32_t i = 0; i < defs.GetCount(); ++i)
    if (IndexTypes == 0 || (defs.GetItem(i).Options & IndexTypes) != 0) Result.Append().Assign(defs.GetItem(i));
}

void TZYRDataSet::PSExecute() { DatabaseError("Provider does not support execute"); }

}  // namespace kv::engine::sql
