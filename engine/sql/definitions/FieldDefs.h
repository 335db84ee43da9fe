// TFieldDef and TFieldDefs: the data-set framework's description of a
// table's columns (name, field type, size, required), which data sets and
// the application see; ExtractFieldName walks the framework's lists of field
// names ("A;B;C").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/base/values/ZYRDataTypes.h"
#include "engine/sql/definitions/NamedDefList.h"

namespace kv::engine::sql {

class TFieldDef {
 public:
  void Assign(const TFieldDef& Source) { *this = Source; }

  std::string Name;
  TFieldType DataType = ftUnknown;
  int32_t Size = 0;       // characters or bytes for string and bytes types, else 0
  bool Required = false;  // NOT NULL
};

class TFieldDefs : public TNamedDefList<TFieldDef> {
 public:
  TFieldDef& Add(std::string_view Name, TFieldType DataType, int32_t Size = 0, bool Required = false);
};

// The name that starts at Pos in a list of names separated by ';', without
// the blanks (characters up to ' ') around it; Pos moves past the ';'.
// Callers loop while Pos < Fields.size(), so a final ';' gives no empty name.
std::string ExtractFieldName(std::string_view Fields, size_t& Pos);

// Text without the characters up to ' ' at either end, as the framework trims.
std::string_view TrimBlanks(std::string_view Text);

}  // namespace kv::engine::sql
