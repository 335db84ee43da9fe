// TTransaction: the changes made while it lives are one transaction of the
// database: committed by Commit, rolled back when it goes without one (an
// error on the way out). Inside a transaction that is already running it
// joins it and leaves the outcome to its owner.
#pragma once

#include "engine/sql/database/ZYRDatabase.h"

namespace kv::organizer {

class TTransaction {
 public:
  explicit TTransaction(kv::engine::sql::TZYRDatabase& Database)
      : FDatabase(Database), FOwn(!Database.InTransaction()) {
    if (FOwn) FDatabase.StartTransaction();
  }
  TTransaction(const TTransaction&) = delete;
  TTransaction& operator=(const TTransaction&) = delete;
  ~TTransaction() {
    if (FOwn && !FDone) {
      try {
        FDatabase.Rollback();
      } catch (...) {
      }
    }
  }

  void Commit() {
    if (FOwn && !FDone) FDatabase.Commit();
    FDone = true;
  }

 private:
  kv::engine::sql::TZYRDatabase& FDatabase;
  bool FOwn;          // started here, so ended here
  bool FDone = false;
};

}  // namespace kv::organizer
