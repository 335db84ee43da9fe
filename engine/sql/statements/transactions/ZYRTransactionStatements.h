// START TRANSACTION, COMMIT [NOFLUSH] and ROLLBACK: the transaction of the
// database component the owner query holds, exactly as the component's own
// StartTransaction, Commit and Rollback. They give no cursor and affect no
// rows. Errors (at the token named):
//   10845 "Unexpected end of SQL command ..." START alone
//   10846 "SQL token expected, but '%s' found ..." START not followed by TRANSACTION
//   10851 / 10852 / 10853 "Unexpected token '%s' found ..." a token after
//         the statement of START / COMMIT / ROLLBACK
// and the component's own: "Database is not opened", "Transaction already
// started ...", "Cannot start transaction. Only disk databases ...",
// "Transaction is not started ...".
#pragma once

#include "engine/sql/statements/ZYRSQLCommand.h"

namespace kv::engine::sql {

class TZYRStartTransaction : public TZYRSQLCommand {
 public:
  using TZYRSQLCommand::TZYRSQLCommand;
  void Parse() override;
  void Execute(TZYRSQLOwnerQuery& Owner, bool AsResult, bool RequestLive, bool& ReadOnly) override;
};

class TZYRCommit : public TZYRSQLCommand {
 public:
  using TZYRSQLCommand::TZYRSQLCommand;
  void Parse() override;
  void Execute(TZYRSQLOwnerQuery& Owner, bool AsResult, bool RequestLive, bool& ReadOnly) override;
  // False when NOFLUSH was written: the pages are committed, not flushed to the file.
  bool GetFlush() const { return FFlush; }

 private:
  bool FFlush = true;
};

class TZYRRollback : public TZYRSQLCommand {
 public:
  using TZYRSQLCommand::TZYRSQLCommand;
  void Parse() override;
  void Execute(TZYRSQLOwnerQuery& Owner, bool AsResult, bool RequestLive, bool& ReadOnly) override;
};

}  // namespace kv::engine::sql
