// The implicit transaction of a statement that changes rows of a disk
// table: started before its first change unless the database is already in
// one (the statement then joins it), committed once at the end, rolled back
// when the statement fails, so the statement is applied wholly or not at all.
#pragma once

namespace kv::engine::sql {

class TZYRDatabase;
class TZYRTable;

class TZYRImplicitTransaction {
 public:
  // Starts one on Target's database when Target is a disk table outside a transaction.
  explicit TZYRImplicitTransaction(TZYRTable& Target);
  TZYRImplicitTransaction(const TZYRImplicitTransaction&) = delete;
  TZYRImplicitTransaction& operator=(const TZYRImplicitTransaction&) = delete;
  // Rolls back a transaction not committed.
  ~TZYRImplicitTransaction();
  void Commit();

 private:
  TZYRDatabase* FDatabase = nullptr;  // set while our own transaction is open; not owned
};

}  // namespace kv::engine::sql
