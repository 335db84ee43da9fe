// TZYRForeignKeyDef and TZYRForeignKeyDefs: the access layer's list of a
// table's foreign keys, as the DDL statements fill it and the table
// component creates them.
#pragma once

#include <cstdint>
#include <string>

#include "engine/sql/definitions/NamedDefList.h"

namespace kv::engine::sql {

class TZYRForeignKeyDef {
 public:
  void Assign(const TZYRForeignKeyDef& Source) { *this = Source; }

  std::string Name;             // the constraint's name
  uint8_t MatchType = 0;        // 0 none, 1 MATCH FULL, 2 MATCH PARTIAL
  uint8_t DeleteAction = 0;     // ON DELETE: 0 none, 1 CASCADE, 2 SET NULL, 3 SET DEFAULT, 4 NO ACTION
  uint8_t UpdateAction = 0;     // ON UPDATE, the same codes
  std::string ReferencedTable;  // the table the key refers to
  std::string FieldNames;       // the key's columns in this table, separated by ';'
};

class TZYRForeignKeyDefs : public TNamedDefList<TZYRForeignKeyDef> {
 public:
  // Nil outside 0 .. GetCount() - 1.
  TZYRForeignKeyDef* GetItem(int32_t Index) const { return ItemOrNil(Index); }
  TZYRForeignKeyDef& AddForeignKeyDef() { return Append(); }
};

}  // namespace kv::engine::sql
