// TZYRDDLTableManipulation: the base of CREATE, DROP, ALTER and RENAME TABLE.
// It reads the table name, column definitions with their options, table
// primary keys and foreign keys into definition objects, and turns them
// into a table component's definitions for execution.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/definitions/ZYRAdvFieldDefs.h"
#include "engine/sql/definitions/ZYRForeignKeyDefs.h"
#include "engine/sql/statements/ZYRSQLCommand.h"
#include "engine/sql/statements/ddl/SQLFieldDefs.h"

namespace kv::engine::sql {

class TZYRTable;

class TZYRDDLTableManipulation : public TZYRSQLCommand {
 public:
  using TZYRSQLCommand::TZYRSQLCommand;

  // The trailing-token test that ends CREATE TABLE and DROP TABLE.
  void Parse() override;

  const std::string& GetTableName() const { return FTableName; }
  const TSQLFieldDefs& GetColumns() const { return FColumns; }
  const std::vector<TZYRIndexField>& GetPrimaryKeyFields() const { return FPrimaryKeyFields; }
  const std::string& GetPrimaryKeyName() const { return FPrimaryKeyName; }
  const std::vector<std::string>& GetUniqueColumns() const { return FUniqueColumns; }
  // Nil until a foreign key was read.
  const TZYRForeignKeyDefs* GetForeignKeyDefs() const { return FForeignKeyDefs.get(); }
  bool GetCascade() const { return FCascade; }

  // Copies the name and every setting the statement gave.
  static void CopyFieldDef(TZYRAdvFieldDef& Target, const TSQLFieldDef& Source);

 protected:
  // What a column list may hold besides columns.
  enum class TColumnClauses : uint8_t {
    All,         // CREATE TABLE: keys, foreign keys, PRIMARY KEY and UNIQUE columns
    UniqueOnly,  // ALTER TABLE ADD: UNIQUE columns
    None,        // ALTER TABLE ALTER/MODIFY: the column settings alone
  };

  // The current token names the table (after an optional MEMORY); the
  // token after the name becomes current.
  void ParseTableName();
  // From "(" to the matching ")", which stays current.
  void ParseColumnDefs(TColumnClauses Clauses);
  // The current token is the type; the token after it becomes current.
  void ParseFieldType(TSQLFieldDef& Column);
  // From PRIMARY (current) to the token after the closing ")".
  void ParsePrimaryKey();
  // From FOREIGN (current) to the token after the key's last clause.
  void ParseForeignKey();
  // The next token as a signed 64-bit integer (a "-" before it negates it).
  int64_t ParseInteger64();
  // The integer the current token holds (after a sign when Negative).
  int64_t IntegerAtToken(bool Negative);
  // A column's MINVALUE or MAXVALUE: an integer, or a decimal number for the
  // columns that hold fractions (as the script of such a column writes it).
  std::unique_ptr<TZYRVariant> ParseRangeLimit();

  // A table component for the statement's table in the owner query's
  // database and session (in memory when MEMORY was written or the query
  // is in memory), not yet open, without columns.
  std::unique_ptr<TZYRTable> NewTableComponent(TZYRSQLOwnerQuery& Owner) const;
  // The same with one column definition per parsed column.
  std::unique_ptr<TZYRTable> CreateTableComponent(TZYRSQLOwnerQuery& Owner) const;
  // The primary key (written name, else "C_PK$field..." and a number not
  // yet taken) and the UNIQUE columns' indexes ("C_Unique$column" and a
  // number), added to the table's index and restructure index definitions.
  void AddPrimaryKeyIndex(TZYRTable& Table) const;
  void AddUniqueIndexes(TZYRTable& Table) const;

  // The next token; the end of the statement raises 30161.
  void NextToken();
  // 30161 when the statement ended before the current token.
  void RequireToken();

  std::string FTableName;
  TSQLFieldDefs FColumns;
  std::vector<TZYRIndexField> FPrimaryKeyFields;
  std::string FPrimaryKeyName;                       // empty: a generated name
  std::vector<std::string> FUniqueColumns;           // columns marked UNIQUE
  std::unique_ptr<TZYRForeignKeyDefs> FForeignKeyDefs;  // created on the first key
  bool FCascade = false;                             // DROP ... CASCADE

 private:
  void ParseColumnOptions(TSQLFieldDef& Column, TColumnClauses Clauses);
  void ParseDefault(TSQLFieldDef& Column);
  void ParseAutoIncOptions(TSQLFieldDef& Column);
  // ASC, DESC, CASE and NOCASE after a key column; a descending or
  // case-insensitive primary key is refused with Code, as its index
  // would not keep that order.
  void SkipKeyOrder(int32_t Code, std::string_view Message);
};

}  // namespace kv::engine::sql
