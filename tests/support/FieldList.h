// Field definitions from a short list (name, type, size), indexes and their
// key constraints, for tests, benchmarks and fuzz targets; no test framework
// needed.
#pragma once

#include <cstdint>
#include <initializer_list>

#include <string>
#include <vector>

#include "engine/storage/definitions/ZYRConstraintDefUnique.h"
#include "engine/storage/definitions/ZYRConstraintDefs.h"
#include "engine/storage/definitions/ZYRFieldDefs.h"
#include "engine/storage/definitions/ZYRIndexDefs.h"

namespace kv::engine::testing {

struct TFieldItem {
  const char* Name;
  int Type;
  int32_t Size;
};

inline void AddFieldList(TZYRFieldDefs& Defs, std::initializer_list<TFieldItem> Fields) {
  for (const TFieldItem& i : Fields) {
    TZYRFieldDef* f = Defs.AddFieldDef();
    f->SetName(i.Name);
    f->SetFieldType(i.Type, i.Size);
  }
}

inline void AddIndex(TZYRIndexDefs& Defs, const std::string& Name, const std::vector<std::string>& Columns,
                     bool Unique, bool Primary) {
  TZYRIndexDef* d = Defs.AddIndexDef();
  d->SetName(Name);
  d->SetUnique(Unique);
  d->SetPrimary(Primary);
  d->SetColumnCount(int32_t(Columns.size()));
  for (size_t c = 0; c < Columns.size(); ++c) d->GetColumn(int32_t(c)).SetFieldName(Columns[c]);
}

// The PRIMARY KEY or UNIQUE constraint of an index, as the SQL layer adds it.
inline void AddKeyConstraint(TZYRConstraintDefs& Defs, const std::string& Index, const std::vector<std::string>& Columns,
                             bool Primary) {
  TZYRConstraintDefUnique* c = Primary ? Defs.AddPrimary() : Defs.AddUnique();
  c->SetName(Index);
  c->SetIndex(Index);
  for (const std::string& col : Columns) c->GetColumns().Add(col);
}

// A primary index Name on Field with its PRIMARY KEY constraint.
inline void AddPrimaryKey(TZYRIndexDefs& Indexes, TZYRConstraintDefs& Constraints, const std::string& Name,
                          const std::string& Field) {
  AddIndex(Indexes, Name, {Field}, true, true);
  AddKeyConstraint(Constraints, Name, {Field}, true);
}

}  // namespace kv::engine::testing
