// The statement kinds the dispatcher tells apart by their first tokens, and
// the statement class that runs each (ZYRSQLStatementKinds.cc). A kind whose
// class this build lacks has no factory; the dispatcher then refuses it.
#pragma once

#include <memory>
#include <string_view>

namespace kv::engine::sql {

class TZYRLexer;
class TZYRSQLCommand;
class TZYRSQLOwnerQuery;

enum class TZYRSQLStatementKind {
  Select,  // SELECT or "(": a query expression, also for one SELECT
  Insert,
  Update,
  Delete,
  CreateTable,
  CreateIndex,  // CREATE UNIQUE, CREATE INDEX
  DropTable,
  DropIndex,
  AlterTable,
  RenameTable,  // RENAME TABLE, RENAME
  StartTransaction,
  Commit,
  Rollback,
};

// Makes and parses the statement over the lexer's current statement.
using TZYRSQLCommandFactory = std::unique_ptr<TZYRSQLCommand> (*)(TZYRLexer& Lexer, TZYRSQLOwnerQuery& Owner);

// The factory of the kind's class; nil when this build has none.
TZYRSQLCommandFactory StatementFactory(TZYRSQLStatementKind Kind);

// "SELECT", "CREATE TABLE", ... for messages.
std::string_view StatementKindName(TZYRSQLStatementKind Kind);

}  // namespace kv::engine::sql
