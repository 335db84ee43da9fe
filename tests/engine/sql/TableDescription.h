// What a table of a database keeps, as text a test compares: its columns with
// their types, sizes, values and storage, its indexes and its foreign keys.
#pragma once

#include <regex>
#include <string>
#include <vector>

#include "engine/sql/expressions/parser/ZYRSQLTypeNames.h"
#include "engine/sql/table/ZYRTable.h"

namespace kv::engine::sql::sqltest {

// A column as the table keeps it: type, size, NOT NULL, the values, and the
// AUTOINC sequence or BLOB storage of those types.
inline std::string Describe(const TZYRAdvFieldDef& C) {
  std::string s = C.Name + " " + AdvancedTypeToSQLName(C.DataType);
  if (C.Size != 0) s += "(" + std::to_string(C.Size) + ")";
  if (C.Required) s += " NOT NULL";
  if (!C.DefaultValue.IsNull()) s += " default=" + C.DefaultValue.GetAsString();
  if (!C.MinValue.IsNull()) s += " min=" + C.MinValue.GetAsString();
  if (!C.MaxValue.IsNull()) s += " max=" + C.MaxValue.GetAsString();
  if (IsAutoIncAdvancedType(C.DataType))
    s += " seq=" + std::to_string(C.Increment) + "/" + std::to_string(C.InitialValue) + "/" +
         std::to_string(C.MinAutoIncValue) + "/" + std::to_string(C.MaxAutoIncValue) + (C.Cycled ? "/cycled" : "");
  if (IsBLOBAdvancedType(C.DataType))
    s += " blob=" + std::to_string(C.BlobBlockSize) + "/" + std::to_string(C.BlobCompressionAlgorithm) + "/" +
         std::to_string(C.BlobCompressionMode);
  return s;
}

// A generated name with '#' for its random number.
inline std::string Generic(const std::string& Name) {
  return std::regex_replace(Name, std::regex(R"(^(C_PK\$.*?|C_Unique\$.*?|FOREIGN_KEY_)\d+$)"), "$1#");
}

// "columns | indexes | foreign keys" of a table of Database (a "MEMORY." prefix
// names an in-memory table), or "missing". Generated index names show
// their random number as '#' (Generic).
inline std::string TableState(TZYREngine& Engine, const std::string& Name, const std::string& Database = "db") {
  TZYRTable t(Engine);
  const bool memory = Name.rfind("MEMORY.", 0) == 0;
  t.SetDatabaseName(Database);
  t.SetInMemory(memory);
  t.SetTableName(memory ? Name.substr(7) : Name);
  if (!t.GetExists()) return "missing";
  t.Open();
  std::string s;
  for (int32_t i = 0; i < t.GetAdvFieldDefs().GetCount(); ++i) s += (i ? "," : "") + t.GetAdvFieldDefs().GetItem(i).Name;
  s += " |";
  t.UpdateIndexDefs();
  for (int32_t i = 0; i < t.GetIndexDefs().GetCount(); ++i) {
    const TIndexDef& d = t.GetIndexDefs().GetItem(i);
    s += " " + Generic(d.Name) + "(";
    if (d.Options & ixPrimary) s += "P";
    if (d.Options & ixUnique) s += "U";
    s += ":" + d.Fields;
    if (!d.DescFields.empty()) s += " desc=" + d.DescFields;
    if (!d.CaseInsFields.empty()) s += " ci=" + d.CaseInsFields;
    s += ")";
  }
  s += " |";
  for (int32_t i = 0; i < t.GetForeignKeyDefs().GetCount(); ++i) {
    const TZYRForeignKeyDef& k = *t.GetForeignKeyDefs().GetItem(i);
    s += " " + Generic(k.Name) + "(" + k.FieldNames + ">" + k.ReferencedTable + " d" + std::to_string(k.DeleteAction) + " u" +
         std::to_string(k.UpdateAction) + ")";
  }
  t.Close();
  return s;
}

inline std::vector<std::string> Columns(TZYREngine& Engine, const std::string& Name,
                                        const std::string& Database = "db") {
  TZYRTable t(Engine);
  t.SetDatabaseName(Database);
  t.SetTableName(Name);
  t.Open();
  std::vector<std::string> out;
  for (int32_t i = 0; i < t.GetAdvFieldDefs().GetCount(); ++i) out.push_back(Describe(t.GetAdvFieldDefs().GetItem(i)));
  t.Close();
  return out;
}

}  // namespace kv::engine::sql::sqltest
