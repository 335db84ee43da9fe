#include "engine/sql/definitions/IndexDefs.h"

namespace kv::engine::sql {

TIndexDef& TIndexDefs::Add(std::string_view Name, std::string_view Fields, TIndexOptions Options) {
  TIndexDef& d = Append();
  d.Name = Name;
  d.Fields = Fields;
  d.Options = Options;
  return d;
}

}  // namespace kv::engine::sql
