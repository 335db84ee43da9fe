/*
 * Appends column definitions and takes names one per call from a ';' list, with the caller's Pos
 * as the only state between calls.
 */
#include "engine/sql/definitions/FieldDefs.h"

namespace kv::engine::sql {

TFieldDef& TFieldDefs::Add(std::string_view Name, TFieldType DataType, int32_t Size, bool Required) {
  TFieldDef& d = Append();
  d.Name = Name;
  d.DataType = DataType;
  d.Size = Size;
  d.Required = Required;
  return d;
}

std::string_view TrimBlanks(std::string_view Text) {
  while (!Text.empty() && static_cast<unsigned char>(Text.front()) <= ' ') Text.remove_prefix(1);
  while (!Text.empty() && static_cast<unsigned char>(Text.back()) <= ' ') Text.remove_suffix(1);
  return Text;
}

std::string ExtractFieldName(std::string_view Fields, size_t& Pos) {
  if (Pos >= Fields.size()) return {};
  size_t end = Fields.find(';', Pos);
  if (end == std::string_view::npos) end = Fields.size();
  std::string name(TrimBlanks(Fields.substr(Pos, end - Pos)));
  // After the last name Pos is one beyond the size, which ends the caller's loop: "A;B" leaves Pos
  // at 2, then at 4.
  Pos = end + 1;
  return name;
}

}  // namespace kv::engine::sql
