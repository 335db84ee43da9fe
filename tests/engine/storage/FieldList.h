// Field definitions from a short list (name, type, size) and a one-column
// primary key, for tests, benchmarks and fuzz targets; no test framework
// needed.
#pragma once

#include <cstdint>
#include <initializer_list>

#include <string>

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

// A primary index Name on Field with its PRIMARY KEY constraint.
inline void AddPrimaryKey(TZYRIndexDefs& Indexes, TZYRConstraintDefs& Constraints, const std::string& Name,
                          const std::string& Field) {
  TZYRIndexDef* pk = Indexes.AddIndexDef();
  pk->SetName(Name);
  pk->SetUnique(true);
  pk->SetPrimary(true);
  pk->SetColumnCount(1);
  pk->GetColumn(0).SetFieldName(Field);
  TZYRConstraintDefUnique* c = Constraints.AddPrimary();
  c->SetName(Name);
  c->SetIndex(Name);
  c->GetColumns().Add(Field);
}

}  // namespace kv::engine::testing
