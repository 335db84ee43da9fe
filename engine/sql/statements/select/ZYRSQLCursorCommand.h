// TZYRSQLCursorCommand: the base of the statements that give a result
// table (SELECT and set operations). Execute builds the operator tree
// anew, runs it inside one batch, writes SELECT ... INTO, and decides
// whether the result may be edited: only a live request whose root is a
// table leaf that still reads its table directly gives a writable result.
#pragma once

#include <memory>
#include <string>

#include "engine/sql/operators/ZYRAO.h"
#include "engine/sql/statements/ZYRSQLCommand.h"

namespace kv::engine::sql {

class TZYRSQLCursorCommand : public TZYRSQLCommand {
 public:
  using TZYRSQLCommand::TZYRSQLCommand;
  ~TZYRSQLCursorCommand() override;

  void Execute(TZYRSQLOwnerQuery& Owner, bool AsResult, bool RequestLive, bool& ReadOnly) override;
  TZYRLocalCursor* GetCursor() override;
  TZYRTable* GetResultTable() override;

  // Reserved slots; a SELECT does nothing in them.
  virtual void ReservedOperation4() {}
  virtual void ReservedOperation5() {}
  // The operator tree of the statement.
  virtual std::unique_ptr<TZYRAO> CreateOperator(TZYRSQLOwnerQuery& Owner) = 0;

  TZYRAO* GetRoot() const { return FRoot.get(); }
  // The live request the next tree is built for (set by Execute).
  void SetRequestLive(bool V) { FRequestLive = V; }
  const std::string& GetIntoTableName() const { return FIntoTableName; }
  const std::string& GetIntoDatabaseName() const { return FIntoDatabaseName; }

 protected:
  // Nesting of parentheses, and tables or SELECTs combined in one statement,
  // are bounded so that hostile text cannot exhaust the stack of the
  // recursive parser and operator tree: 30139 beyond.
  static constexpr int32_t MaxQueryNesting = 256;
  void CheckNesting(int32_t Count) const;

  std::unique_ptr<TZYRAO> FRoot;   // the operator tree of the last execution
  std::string FIntoTableName;      // SELECT ... INTO; empty when none
  std::string FIntoDatabaseName;
  bool FRequestLive = false;
};

}  // namespace kv::engine::sql
