// TZYRLocalSQLProcessor: runs an SQL script for a query. It cuts the script
// into statements, picks each statement's class by its first tokens
// (ZYRSQLStatementKinds.h), lets it parse itself and run, sums the rows
// affected and returns the last statement's cursor.
//
// One statement object exists at a time: the one run last, kept (with the
// lexer it read from) until the next Execute or the processor's end, so
// the returned cursor stays valid that long. A failure ends the script at
// once; earlier statements keep their effects.
//
// Errors of the dispatch, each at the token named (text, line, column):
//   30146 "Blank SQL command"
//   30151 / 30147 / 30149 "Object type keyword expected, but '%s' found at
//         line %d, column %d" after ALTER / CREATE / DROP
//   30152 / 30148 / 30150 / 30353 "Unexpected end of SQL command found at
//         line %d, column %d" after ALTER / CREATE / DROP / RENAME
//   30153 / 30154 "SQL token expected, but '%s' found at line %d, column %d"
//         for another keyword / any other first token
//   30157 "SQL statement '%s' is not supported yet ..." for a statement
//         whose class this build lacks
#pragma once

#include <memory>

#include "engine/sql/cursor/ZYRLocalCursor.h"
#include "engine/sql/statements/ZYRSQLStatementKinds.h"
#include "engine/storage/cursor/ZYRSQLProcessor.h"

namespace kv::engine::sql {

class TZYRLexer;
class TZYRSQLCommand;
class TZYRSQLOwnerQuery;
class TZYRSQLParams;

class TZYRLocalSQLProcessor : public TZYRSQLProcessor {
 public:
  // Owner (not owned) is the query every statement reads from.
  explicit TZYRLocalSQLProcessor(TZYRSQLOwnerQuery& Owner);
  ~TZYRLocalSQLProcessor() override;

  // Runs the whole script; the last statement's cursor before its first
  // row, or nil when that statement gives none.
  TZYRLocalCursor* Execute() override;

  TZYRSQLOwnerQuery& GetOwner() const { return FOwner; }
  // The statement run last; nil before the first run.
  TZYRSQLCommand* GetCommand() const { return FCommand.get(); }
  // The parameter list as the lexer reads it; nil when the services made another kind.
  TZYRSQLParams* GetSQLParams() const;

  // The classes the statement kinds run with: StatementFactory unless
  // replaced (tests stand in for classes of their own).
  using TZYRStatementTable = TZYRSQLCommandFactory (*)(TZYRSQLStatementKind Kind);
  void SetStatementTable(TZYRStatementTable Table) { FStatementTable = Table; }

 private:
  TZYRSQLOwnerQuery& FOwner;
  TZYRStatementTable FStatementTable = &StatementFactory;
  std::unique_ptr<TZYRLexer> FLexer;        // the script's; goes after the statement
  std::unique_ptr<TZYRSQLCommand> FCommand;  // the statement run last
};

}  // namespace kv::engine::sql
