// Field definitions from a short list (name, type, size), for tests,
// benchmarks and fuzz targets; no test framework needed.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "engine/storage/definitions/ZYRFieldDefs.h"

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

}  // namespace kv::engine::testing
