/*
 * Maps each statement kind to the function that makes and parses its class, and to the name shown
 * in messages. The processor calls the first map through its statement table and the second only
 * when that table gives no factory. Both are plain switches without shared state, so a new kind
 * needs a line in each, besides a case in ChooseStatement that returns it.
 */
#include "engine/sql/statements/ZYRSQLStatementKinds.h"

#include "engine/sql/statements/ZYRSQLCommand.h"

// SELECT and set operations.
#include "engine/sql/statements/select/ZYRSQLUnion.h"

// INSERT, UPDATE and DELETE.
#include "engine/sql/statements/dml/ZYRSQLDelete.h"
#include "engine/sql/statements/dml/ZYRSQLInsert.h"
#include "engine/sql/statements/dml/ZYRSQLUpdate.h"

// Table and index definitions.
#include "engine/sql/statements/ddl/ZYRDDLAlterTable.h"
#include "engine/sql/statements/ddl/ZYRDDLCreateIndex.h"
#include "engine/sql/statements/ddl/ZYRDDLCreateTable.h"
#include "engine/sql/statements/ddl/ZYRDDLDropIndex.h"
#include "engine/sql/statements/ddl/ZYRDDLDropTable.h"
#include "engine/sql/statements/ddl/ZYRDDLRenameTable.h"

// Transactions.
#include "engine/sql/statements/transactions/ZYRTransactionStatements.h"

namespace kv::engine::sql {

// One line per kind, grouped like the includes above, so that each group
// of statements is added without touching another's lines.
TZYRSQLCommandFactory StatementFactory(TZYRSQLStatementKind Kind) {
  using K = TZYRSQLStatementKind;
  // There is no default case, so a compiler that checks enum switches can warn when a kind is left
  // out. Each address is an instance of the Create template, which calls Parse before it returns
  // the command; a factory therefore throws on a syntax error and never hands back an unparsed
  // statement.
  switch (Kind) {
    // SELECT and set operations.
    case K::Select: return &TZYRSQLCommand::Create<TZYRSQLUnion>;

    // INSERT, UPDATE and DELETE.
    case K::Insert: return &TZYRSQLCommand::Create<TZYRSQLInsert>;
    case K::Update: return &TZYRSQLCommand::Create<TZYRSQLUpdate>;
    case K::Delete: return &TZYRSQLCommand::Create<TZYRSQLDelete>;

    // Table and index definitions.
    case K::CreateTable: return &TZYRSQLCommand::Create<TZYRDDLCreateTable>;
    case K::CreateIndex: return &TZYRSQLCommand::Create<TZYRDDLCreateIndex>;
    case K::DropTable: return &TZYRSQLCommand::Create<TZYRDDLDropTable>;
    case K::DropIndex: return &TZYRSQLCommand::Create<TZYRDDLDropIndex>;
    case K::AlterTable: return &TZYRSQLCommand::Create<TZYRDDLAlterTable>;
    case K::RenameTable: return &TZYRSQLCommand::Create<TZYRDDLRenameTable>;

    // Transactions.
    case K::StartTransaction: return &TZYRSQLCommand::Create<TZYRStartTransaction>;
    case K::Commit: return &TZYRSQLCommand::Create<TZYRCommit>;
    case K::Rollback: return &TZYRSQLCommand::Create<TZYRRollback>;
  }
  // Reached for a kind without a line above. The processor turns the null into error 30157 before
  // it makes a command.
  return nullptr;
}

std::string_view StatementKindName(TZYRSQLStatementKind Kind) {
  using K = TZYRSQLStatementKind;
  // These texts name the kind, not what was typed: "RENAME a" is reported as RENAME TABLE, and
  // "CREATE UNIQUE" as CREATE INDEX.
  switch (Kind) {
    case K::Select: return "SELECT";
    case K::Insert: return "INSERT";
    case K::Update: return "UPDATE";
    case K::Delete: return "DELETE";
    case K::CreateTable: return "CREATE TABLE";
    case K::CreateIndex: return "CREATE INDEX";
    case K::DropTable: return "DROP TABLE";
    case K::DropIndex: return "DROP INDEX";
    case K::AlterTable: return "ALTER TABLE";
    case K::RenameTable: return "RENAME TABLE";
    case K::StartTransaction: return "START TRANSACTION";
    case K::Commit: return "COMMIT";
    case K::Rollback: return "ROLLBACK";
  }
  return {};
}

}  // namespace kv::engine::sql
