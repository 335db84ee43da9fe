#include "engine/sql/statements/ZYRSQLStatementKinds.h"

#include "engine/sql/statements/ZYRSQLCommand.h"

// SELECT and set operations.

// INSERT, UPDATE and DELETE.

// Table and index definitions.

// Transactions.
#include "engine/sql/statements/transactions/ZYRTransactionStatements.h"

namespace kv::engine::sql {

// One line per kind, grouped like the includes above, so that each group
// of statements is added without touching another's lines.
TZYRSQLCommandFactory StatementFactory(TZYRSQLStatementKind Kind) {
  using K = TZYRSQLStatementKind;
  switch (Kind) {
    // SELECT and set operations.
    case K::Select: return nullptr;

    // INSERT, UPDATE and DELETE.
    case K::Insert: return nullptr;
    case K::Update: return nullptr;
    case K::Delete: return nullptr;

    // Table and index definitions.
    case K::CreateTable: return nullptr;
    case K::CreateIndex: return nullptr;
    case K::DropTable: return nullptr;
    case K::DropIndex: return nullptr;
    case K::AlterTable: return nullptr;
    case K::RenameTable: return nullptr;

    // Transactions.
    case K::StartTransaction: return &TZYRSQLCommand::Create<TZYRStartTransaction>;
    case K::Commit: return &TZYRSQLCommand::Create<TZYRCommit>;
    case K::Rollback: return &TZYRSQLCommand::Create<TZYRRollback>;
  }
  return nullptr;
}

std::string_view StatementKindName(TZYRSQLStatementKind Kind) {
  using K = TZYRSQLStatementKind;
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
