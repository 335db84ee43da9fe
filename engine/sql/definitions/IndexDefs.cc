/*
 * Appends index definitions and picks the one that best covers a list of fields, comparing the
 * split lists name by name.
 */
#include "engine/sql/definitions/IndexDefs.h"

#include <string>
#include <vector>

#include "engine/sql/definitions/ZYRIndexDefConversions.h"

namespace kv::engine::sql {

TIndexDef& TIndexDefs::Add(std::string_view Name, std::string_view Fields, TIndexOptions Options) {
  TIndexDef& d = Append();
  d.Name = Name;
  d.Fields = Fields;
  d.Options = Options;
  return d;
}

const TIndexDef* TIndexDefs::FindIndexForFields(std::string_view Fields) const {
  std::vector<std::string> wanted;
  SplitFieldNames(&wanted, Fields);
  const TIndexDef* prefix = nullptr;
  for (int32_t i = 0; i < GetCount(); ++i) {
    const TIndexDef& def = GetItem(i);
    std::vector<std::string> have;
    SplitFieldNames(&have, def.Fields);
    // A shorter key can't cover the fields, and the comparison below relies on have being at least
    // as long as wanted.
    if (have.size() < wanted.size()) continue;
    bool same = true;
    for (size_t k = 0; k < wanted.size() && same; ++k) same = SameObjectName(have[k], wanted[k]);
    if (!same) continue;
    // An exact match wins even after a longer one: for "A;B", a later "A;B" beats an earlier
    // "A;B;C".
    if (have.size() == wanted.size()) return &def;
    if (prefix == nullptr) prefix = &def;
  }
  return prefix;
}

}  // namespace kv::engine::sql
