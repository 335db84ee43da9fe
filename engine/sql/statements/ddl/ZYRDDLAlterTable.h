// ALTER TABLE name followed by one action: add, drop, change or rename
// columns, rename the table, drop a constraint, add a primary key or
// foreign keys. Column changes rebuild the table from edited definitions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/sql/statements/ddl/ZYRDDLTableManipulation.h"

namespace kv::engine::sql {

enum TZYRAlterAction : uint8_t {
  aaAddColumns = 0,
  aaDropColumns = 1,
  aaChangeColumns = 2,
  aaRenameColumns = 3,
  aaRenameTable = 4,
  aaDropConstraint = 5,
  aaAddPrimaryKey = 6,
  aaAddForeignKeys = 7,
};

class TZYRDDLAlterTable : public TZYRDDLTableManipulation {
 public:
  using TZYRDDLTableManipulation::TZYRDDLTableManipulation;
  void Parse() override;
  void Execute(TZYRSQLOwnerQuery& Owner, bool AsResult, bool RequestLive, bool& ReadOnly) override;

  uint8_t GetAction() const { return FAction; }
  const std::vector<std::string>& GetDropColumns() const { return FDropColumns; }
  const std::vector<std::string>& GetOldColumnNames() const { return FOldColumnNames; }
  const std::vector<std::string>& GetNewColumnNames() const { return FNewColumnNames; }
  const std::string& GetNewTableName() const { return FNewTableName; }
  const std::string& GetConstraintName() const { return FConstraintName; }
  bool GetConstraintCascade() const { return FConstraintCascade; }

 protected:
  uint8_t FAction = aaAddColumns;
  std::vector<std::string> FDropColumns;
  std::vector<std::string> FOldColumnNames;  // paired by position with FNewColumnNames
  std::vector<std::string> FNewColumnNames;
  std::string FNewTableName;
  std::string FConstraintName;
  bool FConstraintCascade = false;

 private:
  // Rebuilds the table from its edited restructure definitions.
  static void Restructure(TZYRTable& Table);
  void ParseDrop();
  void ParseRename();
};

}  // namespace kv::engine::sql
