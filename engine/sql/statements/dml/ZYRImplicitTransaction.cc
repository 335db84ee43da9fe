/*
 * Wraps one statement's row changes in a database transaction tied to a scope. FDatabase links the
 * members: it is set only while the transaction begun here is pending, and while it is null both
 * Commit and the destructor do nothing.
 */
#include "engine/sql/statements/dml/ZYRImplicitTransaction.h"

#include "engine/sql/database/ZYRDatabase.h"
#include "engine/sql/table/ZYRTable.h"

namespace kv::engine::sql {

TZYRImplicitTransaction::TZYRImplicitTransaction(TZYRTable& Target) {
  TZYRDatabase* db = Target.GetDatabase();
  if (db == nullptr || Target.GetInMemory() || Target.GetTemporary() || !db->GetConnected() || db->InTransaction())
    return;
  db->StartTransaction();
  FDatabase = db;
}

TZYRImplicitTransaction::~TZYRImplicitTransaction() {
  if (FDatabase == nullptr) return;
  try {
    if (FDatabase->InTransaction()) FDatabase->Rollback();
  } catch (...) {
    // The failure that ended the statement is what the caller hears of.
  }
}

void TZYRImplicitTransaction::Commit() {
  if (FDatabase == nullptr) return;
  TZYRDatabase* db = FDatabase;
  // Cleared before committing, so a commit that throws is not followed by a rollback from the
  // destructor.
  FDatabase = nullptr;
  db->Commit(true);
}

}  // namespace kv::engine::sql
