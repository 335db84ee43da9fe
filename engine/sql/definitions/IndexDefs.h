// TIndexDef and TIndexDefs: the data-set framework's description of a
// table's indexes: a name, the key's field names ("A;B"), options, and the
// fields that order descending or compare without regard to case.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/sql/definitions/NamedDefList.h"

namespace kv::engine::sql {

// Index options, combined as bits of TIndexOptions.
enum TIndexOption : uint8_t {
  ixPrimary = 1,
  ixUnique = 2,
  ixDescending = 4,       // every field descending
  ixCaseInsensitive = 8,  // every text field without regard to case
  ixExpression = 16,
  ixNonMaintained = 32,
};
using TIndexOptions = uint8_t;

class TIndexDef {
 public:
  void Assign(const TIndexDef& Source) { *this = Source; }

  std::string Name;
  std::string Fields;         // the key's fields, separated by ';'
  TIndexOptions Options = 0;
  std::string DescFields;     // fields that order descending, separated by ';'
  std::string CaseInsFields;  // fields compared without regard to case, separated by ';'
};

class TIndexDefs : public TNamedDefList<TIndexDef> {
 public:
  TIndexDef& Add(std::string_view Name, std::string_view Fields, TIndexOptions Options);
  // The definition whose fields are Fields ("A;B"), else the first whose
  // fields begin with them (names compared without regard to case); nil when none.
  const TIndexDef* FindIndexForFields(std::string_view Fields) const;
};

}  // namespace kv::engine::sql
