/*
 * Parses and runs the three transaction statements. Each Parse checks its words and refuses
 * trailing tokens, and each Execute hands over to the database component of the owner query, so
 * that component's own errors reach the caller unchanged. The one thing carried from parsing to
 * execution is the flush choice of COMMIT.
 */
#include "engine/sql/statements/transactions/ZYRTransactionStatements.h"

#include "engine/sql/database/ZYRDatabase.h"
#include "engine/sql/services/DatabaseError.h"
#include "engine/sql/statements/ZYRSQLOwnerQuery.h"

namespace kv::engine::sql {

namespace {
// The component the owner query holds; the component's own error without one.
TZYRDatabase& OwnerDatabase(TZYRSQLOwnerQuery& Owner) {
  TZYRDatabase* database = Owner.GetDatabase();
  if (database == nullptr) DatabaseError("Database is not opened");
  return *database;
}
}  // namespace

void TZYRStartTransaction::Parse() {
  ReadCurrentToken();
  if (!ReadNextToken()) RaiseEnd(10845);
  if (!IsKeyword(FToken, kwTRANSACTION)) RaiseAtToken(10846, SQLTokenExpectedMessage);
  CheckNoTokenAfterCurrent(10851);
}

void TZYRStartTransaction::Execute(TZYRSQLOwnerQuery& Owner, bool, bool, bool&) {
  OwnerDatabase(Owner).StartTransaction();
}

void TZYRCommit::Parse() {
  ReadCurrentToken();
  if (ReadNextToken() && IsKeyword(FToken, kwNOFLUSH)) {
    FFlush = false;
    CheckNoTokenAfterCurrent(10852);
  } else {
    // The token after COMMIT has been read already, so it is checked as the current one; checking
    // the next would let "COMMIT x" through.
    CheckNoCurrentToken(10852);
  }
}

void TZYRCommit::Execute(TZYRSQLOwnerQuery& Owner, bool, bool, bool&) { OwnerDatabase(Owner).Commit(FFlush); }

void TZYRRollback::Parse() {
  ReadCurrentToken();
  CheckNoTokenAfterCurrent(10853);
}

void TZYRRollback::Execute(TZYRSQLOwnerQuery& Owner, bool, bool, bool&) { OwnerDatabase(Owner).Rollback(); }

}  // namespace kv::engine::sql
